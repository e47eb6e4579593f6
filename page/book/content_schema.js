// The editor's document model is the content contract and nothing more: one
// node type per block kind (with the attributes and classes that kind may
// carry), the inline marks of the inline vocabulary, hard line breaks and
// note anchors. What the editor holds can therefore always be written back as
// the canonical markup.
//
// makeSchema(kit) builds the schema from the ProseMirror toolkit;
// canonicalHTML(doc) writes a document the way the engine's
// blocksToEditorHTML writes the same blocks, serialised as the page stores
// element HTML (what the sanitiser writes back unchanged: `<br>` without a
// slash, only &, <, > and no-break spaces escaped in text). Everything the
// engine's reader would drop or merge on reopening (empty lines of a quote,
// leading empty lines, a paragraph that is only a scene-break mark) is
// dropped or merged here too, so the stored text reads back as what was
// stored.

export const ONLY_TARGETS = ['ebook', 'print', 'kindle', 'apple', 'kobo', 'nook', 'google'];

// The include list as the engine cleans it: known targets, first of each.
export function cleanInclude(text) {
  const out = [];
  for (const part of String(text || '').split(',')) {
    const t = part.trim();
    if (ONLY_TARGETS.includes(t) && !out.includes(t)) out.push(t);
  }
  return out.join(',');
}

// A scene-break mark: one to five of the marks, each optionally followed by
// white space, with optional white space in front.
export const isBreakText = (text) => /^\s*(?:[*#~•·⁂❦]\s*){1,5}$/u.test(text);

// The picture addresses the sanitiser keeps.
export const SAFE_IMG = /^data:image\/(?:png|jpeg|jpg|gif|webp|bmp|avif|svg\+xml)(?:;[a-z0-9=.+-]+)*,[^"'<>\s\\`]*$/i;
const WEB_LINK = /^(?:https?|mailto):/i;

const LTYPES = ['bullet', '1', 'a', 'A'];
const CALLOUT_KINDS = ['note', 'tip', 'warning', 'plain'];
const MESSAGE_KINDS = ['me', 'them', 'contact', 'status', 'time'];
const NOTE_ALIGNS = ['left', 'center', 'right', 'deep'];

const attr = (dom, name) => dom.getAttribute(name) || '';
const includeOf = (dom) => cleanInclude(attr(dom, 'data-include'));
const keepOf = (dom) => ({ keep: attr(dom, 'data-keep') === '1', next: attr(dom, 'data-next') === 'cont' });
const hasClass = (dom, name) => dom.classList && dom.classList.contains(name);

// Attributes every block may carry, and those of the blocks that keep.
const INCLUDE = { include: { default: '' } };
const KEEP = { keep: { default: false }, next: { default: false } };

// DOM attributes for the editor's own rendering (and its clipboard), in the
// contract's names.
function domAttrs(node, extra = {}) {
  const a = { ...extra };
  if (node.attrs.keep) a['data-keep'] = '1';
  if (node.attrs.next) a['data-next'] = 'cont';
  if (node.attrs.include) a['data-include'] = node.attrs.include;
  return a;
}

// The marks in the order the canonical markup nests them, outermost first:
// links around formatting, and formatting in the reverse of the order in
// which the engine wraps one element's own styles (so `em` sits innermost).
const MARK_ORDER = ['link', 'internal_link', 'store_link', 'comment', 'tc_ins', 'tc_del', 'sub', 'sup', 'nohyph', 'sans', 'mono', 'smallcaps', 'strike', 'underline', 'strong', 'em'];
// The one block whose lines are kept as typed: Enter adds a line inside it.
export const isCodeBlock = (type) => type.name === 'code';

export const SPAN_MARKS = { underline: 'underline', strike: 'strike', smallcaps: 'smallcaps', mono: 'mono', sans: 'sans', nohyph: 'nohyph' };

export function makeSchema(kit) {
  const { Schema } = kit.model;
  const lines = (name, ctx, extraAttrs = {}, getAttrs = () => ({})) => ({
    content: 'inline*',
    attrs: extraAttrs,
    defining: true,
    parseDOM: [{ tag: 'p', context: ctx + '/', priority: 60, getAttrs }],
  });

  const nodes = {
    doc: { content: 'block+' },
    paragraph: {
      group: 'block',
      content: 'inline*',
      attrs: { ...INCLUDE },
      parseDOM: [{ tag: 'p', getAttrs: (dom) => ({ include: includeOf(dom) }) }],
      toDOM: (node) => ['p', domAttrs(node), 0],
    },
    subhead: {
      group: 'block',
      content: 'inline*',
      defining: true,
      attrs: { level: { default: 1 }, ...INCLUDE },
      parseDOM: [1, 2, 3, 4, 5, 6].map((n) => ({
        tag: 'h' + n,
        getAttrs: (dom) => ({ level: Math.min(5, Math.max(1, n - 1)), include: includeOf(dom) }),
      })),
      toDOM: (node) => ['h' + (node.attrs.level + 1), domAttrs(node, { class: 'subhead' }), 0],
    },
    scene_break: {
      group: 'block',
      attrs: { ...INCLUDE },
      parseDOM: [{ tag: 'hr', getAttrs: (dom) => (hasClass(dom, 'page-break') ? false : { include: includeOf(dom) }) }],
      toDOM: (node) => ['hr', domAttrs(node)],
    },
    page_break: {
      group: 'block',
      attrs: { ...INCLUDE },
      parseDOM: [{ tag: 'hr.page-break', priority: 60, getAttrs: (dom) => ({ include: includeOf(dom) }) }],
      toDOM: (node) => ['hr', domAttrs(node, { class: 'page-break' })],
    },
    quote: {
      group: 'block',
      content: 'quote_line+',
      defining: true,
      attrs: { verse: { default: false }, ...KEEP, ...INCLUDE },
      parseDOM: [{ tag: 'blockquote', getAttrs: (dom) => ({ verse: hasClass(dom, 'verse'), ...keepOf(dom), include: includeOf(dom) }) }],
      toDOM: (node) => ['blockquote', domAttrs(node, node.attrs.verse ? { class: 'verse' } : {}), 0],
    },
    // The attribution is a line of its own kind wherever it stands; it is
    // written after the other lines, as the engine reads it from any place.
    quote_line: {
      content: 'inline*',
      attrs: { attribution: { default: false } },
      parseDOM: [
        { tag: 'p.attribution', context: 'quote/', priority: 70, attrs: { attribution: true } },
        { tag: 'p', context: 'quote/', priority: 60 },
      ],
      toDOM: (node) => ['p', node.attrs.attribution ? { class: 'attribution' } : {}, 0],
    },
    note: {
      group: 'block',
      content: 'note_line+',
      defining: true,
      attrs: { variant: { default: 1 }, ...KEEP, ...INCLUDE },
      parseDOM: [
        {
          tag: 'div.note',
          getAttrs: (dom) => {
            const v = Number(attr(dom, 'data-variant'));
            return { variant: v === 2 || v === 3 ? v : 1, ...keepOf(dom), include: includeOf(dom) };
          },
        },
      ],
      toDOM: (node) => ['div', domAttrs(node, { class: 'note', ...(node.attrs.variant !== 1 ? { 'data-variant': String(node.attrs.variant) } : {}) }), 0],
    },
    note_line: {
      ...lines('note_line', 'note', { nal: { default: '' } }, (dom) => ({ nal: NOTE_ALIGNS.includes(attr(dom, 'data-nal')) ? attr(dom, 'data-nal') : '' })),
      toDOM: (node) => ['p', node.attrs.nal ? { 'data-nal': node.attrs.nal } : {}, 0],
    },
    center: {
      group: 'block',
      content: 'center_line+',
      defining: true,
      attrs: { align: { default: 'center' }, inset: { default: false }, keepNext: { default: false }, ...KEEP, ...INCLUDE },
      parseDOM: [
        {
          tag: 'div.center',
          getAttrs: (dom) => ({
            align: hasClass(dom, 'left') ? 'left' : hasClass(dom, 'right') ? 'right' : 'center',
            inset: attr(dom, 'data-inset') === '1',
            keepNext: attr(dom, 'data-keepnext') === '1',
            ...keepOf(dom),
            include: includeOf(dom),
          }),
        },
      ],
      toDOM: (node) => {
        const extra = { class: node.attrs.align === 'center' ? 'center' : 'center ' + node.attrs.align };
        if (node.attrs.inset) extra['data-inset'] = '1';
        if (node.attrs.keepNext) extra['data-keepnext'] = '1';
        return ['div', domAttrs(node, extra), 0];
      },
    },
    center_line: { ...lines('center_line', 'center'), toDOM: () => ['p', 0] },
    bullet_list: listSpec('ul', false),
    ordered_list: listSpec('ol', true),
    list_item: {
      content: 'list_text (bullet_list | ordered_list)*',
      defining: true,
      parseDOM: [{ tag: 'li' }],
      toDOM: () => ['li', 0],
    },
    list_text: {
      content: 'inline*',
      parseDOM: [{ tag: 'p', context: 'list_item/', priority: 60 }],
      toDOM: () => ['p', 0],
    },
    table: {
      group: 'block',
      content: 'table_row+',
      tableRole: 'table',
      isolating: true,
      attrs: { header: { default: false }, ...KEEP, ...INCLUDE },
      parseDOM: [{ tag: 'table', getAttrs: (dom) => ({ header: attr(dom, 'data-header') === '1', ...keepOf(dom), include: includeOf(dom) }) }],
      toDOM: (node) => ['table', domAttrs(node, { class: 'qtable', ...(node.attrs.header ? { 'data-header': '1' } : {}) }), ['tbody', 0]],
    },
    table_row: { content: 'table_cell+', tableRole: 'row', parseDOM: [{ tag: 'tr' }], toDOM: () => ['tr', 0] },
    table_cell: {
      content: 'cell_text',
      tableRole: 'cell',
      isolating: true,
      // The table editing commands expect these; the contract has no spans,
      // so they stay 1 and are never written.
      attrs: { colspan: { default: 1 }, rowspan: { default: 1 }, colwidth: { default: null } },
      parseDOM: [{ tag: 'td' }, { tag: 'th' }],
      toDOM: () => ['td', 0],
    },
    cell_text: {
      content: 'inline*',
      parseDOM: [{ tag: 'p', context: 'table_cell/', priority: 60 }],
      toDOM: () => ['p', 0],
    },
    code: {
      group: 'block',
      content: 'text*',
      marks: '',
      code: true,
      defining: true,
      attrs: { ...KEEP, ...INCLUDE },
      parseDOM: [{ tag: 'pre', preserveWhitespace: 'full', getAttrs: (dom) => ({ ...keepOf(dom), include: includeOf(dom) }) }],
      toDOM: (node) => ['pre', domAttrs(node, { class: 'code' }), 0],
    },
    callout: {
      group: 'block',
      content: 'callout_line+',
      defining: true,
      attrs: { kind: { default: 'note' }, ...KEEP, ...INCLUDE },
      parseDOM: [
        {
          tag: 'div.callout',
          getAttrs: (dom) => ({ kind: CALLOUT_KINDS.includes(attr(dom, 'data-kind')) ? attr(dom, 'data-kind') : 'note', ...keepOf(dom), include: includeOf(dom) }),
        },
      ],
      toDOM: (node) => ['div', domAttrs(node, { class: 'callout', 'data-kind': node.attrs.kind }), 0],
    },
    // The title is a line of its own kind, written first.
    callout_line: {
      content: 'inline*',
      attrs: { title: { default: false } },
      parseDOM: [
        { tag: 'p.callout-title', context: 'callout/', priority: 70, attrs: { title: true } },
        { tag: 'p', context: 'callout/', priority: 60 },
      ],
      toDOM: (node) => ['p', node.attrs.title ? { class: 'callout-title' } : {}, 0],
    },
    texts: {
      group: 'block',
      content: 'message+',
      defining: true,
      attrs: { ...KEEP, ...INCLUDE },
      parseDOM: [{ tag: 'div.texts', getAttrs: (dom) => ({ ...keepOf(dom), include: includeOf(dom) }) }],
      toDOM: (node) => ['div', domAttrs(node, { class: 'texts' }), 0],
    },
    message: {
      ...lines('message', 'texts', { kind: { default: 'them' } }, (dom) => ({
        kind: MESSAGE_KINDS.find((k) => k !== 'them' && hasClass(dom, k)) || 'them',
      })),
      toDOM: (node) => ['p', { class: node.attrs.kind }, 0],
    },
    figure: {
      group: 'block',
      content: 'caption?',
      draggable: true,
      isolating: true,
      attrs: {
        src: { default: '' },
        alt: { default: '' },
        kind: { default: '' },
        size: { default: 0 },
        flow: { default: '' },
        page: { default: false },
        qr: { default: '' },
        ...KEEP,
        ...INCLUDE,
      },
      parseDOM: [
        {
          tag: 'figure',
          getAttrs: (dom) => {
            const img = dom.querySelector('img');
            const src = img ? attr(img, 'src') : '';
            if (!SAFE_IMG.test(src)) return false;
            const size = Number(attr(dom, 'data-size'));
            const qr = attr(dom, 'data-qr');
            return {
              src,
              alt: attr(img, 'alt'),
              kind: attr(dom, 'data-kind'),
              size: size >= 1 && size <= 4 ? size : 0,
              flow: attr(dom, 'data-flow'),
              page: attr(dom, 'data-page') === '1',
              qr: /^https?:/i.test(qr) ? qr : '',
              ...keepOf(dom),
              include: includeOf(dom),
            };
          },
        },
      ],
      toDOM: (node) => {
        const a = node.attrs;
        const extra = { class: 'image', contenteditable: 'false' };
        if (a.kind) extra['data-kind'] = a.kind;
        if (a.size) extra['data-size'] = String(a.size);
        if (a.flow) extra['data-flow'] = a.flow;
        if (a.page) extra['data-page'] = '1';
        if (a.qr) extra['data-qr'] = a.qr;
        return ['figure', domAttrs(node, extra), ['img', { src: a.src, alt: a.alt }], ['div', { class: 'figure-caption' }, 0]];
      },
    },
    caption: {
      content: 'inline*',
      parseDOM: [{ tag: 'figcaption' }],
      toDOM: () => ['figcaption', { contenteditable: 'true' }, 0],
    },
    text: { group: 'inline' },
    hard_break: {
      group: 'inline',
      inline: true,
      selectable: false,
      parseDOM: [{ tag: 'br' }],
      toDOM: () => ['br'],
    },
    note_ref: {
      group: 'inline',
      inline: true,
      atom: true,
      attrs: { note: { default: '' } },
      parseDOM: [{ tag: 'sup.noteref', priority: 60, getAttrs: (dom) => (attr(dom, 'data-note') ? { note: attr(dom, 'data-note') } : false) }],
      toDOM: (node) => ['sup', { class: 'noteref', 'data-note': node.attrs.note }],
    },
  };

  function listSpec(tag, ordered) {
    return {
      group: 'block',
      content: 'list_item+',
      attrs: { ltype: { default: ordered ? '1' : 'bullet' }, cont: { default: false }, ...KEEP, ...INCLUDE },
      parseDOM: [
        {
          tag,
          getAttrs: (dom) => {
            const t = attr(dom, 'data-ltype');
            return { ltype: LTYPES.includes(t) ? t : ordered ? '1' : 'bullet', cont: attr(dom, 'data-cont') === '1', ...keepOf(dom), include: includeOf(dom) };
          },
        },
      ],
      toDOM: (node) => {
        const extra = {};
        if (node.attrs.ltype !== (ordered ? '1' : 'bullet')) extra['data-ltype'] = node.attrs.ltype;
        if (node.attrs.cont) extra['data-cont'] = '1';
        return [tag, domAttrs(node, extra), 0];
      },
    };
  }

  const span = (cls) => ({ parseDOM: [{ tag: 'span.' + cls }], toDOM: () => ['span', { class: cls }, 0] });
  const marks = {
    link: {
      attrs: { href: {}, print: { default: '' } },
      inclusive: false,
      parseDOM: [
        {
          tag: 'a[href]',
          getAttrs: (dom) => {
            if (hasClass(dom, 'internal-link') || hasClass(dom, 'store-link')) return false;
            const href = attr(dom, 'href').trim();
            if (!WEB_LINK.test(href)) return false;
            const print = attr(dom, 'data-print');
            return { href, print: print === 'address' || print === 'qr' ? print : '' };
          },
        },
      ],
      toDOM: (mark) => ['a', mark.attrs.print ? { href: mark.attrs.href, 'data-print': mark.attrs.print } : { href: mark.attrs.href }, 0],
    },
    internal_link: {
      attrs: { target: {} },
      inclusive: false,
      parseDOM: [{ tag: 'a.internal-link', getAttrs: (dom) => ({ target: attr(dom, 'data-target') }) }],
      toDOM: (mark) => ['a', { class: 'internal-link', 'data-target': mark.attrs.target }, 0],
    },
    store_link: {
      attrs: { ids: { default: '{}' } },
      inclusive: false,
      parseDOM: [{ tag: 'a.store-link', getAttrs: (dom) => ({ ids: attr(dom, 'data-ids') || '{}' }) }],
      toDOM: (mark) => ['a', { class: 'store-link', 'data-ids': mark.attrs.ids }, 0],
    },
    comment: {
      attrs: { id: {} },
      inclusive: false,
      parseDOM: [{ tag: 'span.cmt[data-cmt]', getAttrs: (dom) => ({ id: attr(dom, 'data-cmt') }) }],
      toDOM: (mark) => ['span', { class: 'cmt', 'data-cmt': mark.attrs.id }, 0],
    },
    tc_ins: {
      attrs: { tc: { default: '' }, at: { default: '' } },
      parseDOM: [{ tag: 'ins.tc', getAttrs: (dom) => ({ tc: attr(dom, 'data-tc'), at: attr(dom, 'data-at') }) }],
      toDOM: (mark) => ['ins', { class: 'tc', 'data-tc': mark.attrs.tc, 'data-at': mark.attrs.at }, 0],
    },
    tc_del: {
      attrs: { tc: { default: '' }, at: { default: '' } },
      parseDOM: [{ tag: 'del.tc', priority: 60, getAttrs: (dom) => ({ tc: attr(dom, 'data-tc'), at: attr(dom, 'data-at') }) }],
      toDOM: (mark) => ['del', { class: 'tc', 'data-tc': mark.attrs.tc, 'data-at': mark.attrs.at }, 0],
    },
    sub: { excludes: 'sup', parseDOM: [{ tag: 'sub' }], toDOM: () => ['sub', 0] },
    sup: { excludes: 'sub', parseDOM: [{ tag: 'sup' }], toDOM: () => ['sup', 0] },
    nohyph: span('nohyph'),
    sans: span('sans'),
    mono: span('mono'),
    smallcaps: span('smallcaps'),
    strike: { parseDOM: [{ tag: 'span.strike' }, { tag: 's' }, { tag: 'strike' }], toDOM: () => ['span', { class: 'strike' }, 0] },
    underline: { parseDOM: [{ tag: 'span.underline' }, { tag: 'u' }], toDOM: () => ['span', { class: 'underline' }, 0] },
    strong: { parseDOM: [{ tag: 'strong' }, { tag: 'b' }], toDOM: () => ['strong', 0] },
    em: { parseDOM: [{ tag: 'em' }, { tag: 'i' }], toDOM: () => ['em', 0] },
  };
  const ordered = {};
  for (const name of MARK_ORDER) ordered[name] = marks[name];
  return new Schema({ nodes, marks: ordered });
}

// --- Writing canonical HTML ---------------------------------------------

const escText = (s) => s.replace(/[&<>\u00a0]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;'));
const escAttr = (s) => String(s).replace(/[&"\u00a0]/g, (c) => (c === '&' ? '&amp;' : c === '"' ? '&quot;' : '&nbsp;'));
const attrText = (name, value) => ' ' + name + '="' + escAttr(value) + '"';
// The engine trims inline markup as text: only white space at the very ends
// of the string goes, never inside a tag.
const trimHTML = (s) => s.replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, '');
// Lines of quotes, notes and aligned text are trimmed of no-break spaces too.
const trimItem = (s) => s.replace(/^(?:[ \t\n\r\f\u00a0]|&nbsp;)+|(?:[ \t\n\r\f\u00a0]|&nbsp;)+$/g, '');

function markOpen(mark) {
  const a = mark.attrs;
  switch (mark.type.name) {
    case 'link':
      return '<a' + attrText('href', a.href) + (a.print ? attrText('data-print', a.print) : '') + '>';
    case 'internal_link':
      return '<a class="internal-link"' + attrText('data-target', a.target) + '>';
    case 'store_link':
      return '<a class="store-link"' + attrText('data-ids', a.ids) + '>';
    case 'comment':
      return '<span class="cmt"' + attrText('data-cmt', a.id) + '>';
    case 'tc_ins':
    case 'tc_del':
      return '<' + (mark.type.name === 'tc_ins' ? 'ins' : 'del') + ' class="tc"' + attrText('data-tc', a.tc) + attrText('data-at', a.at) + '>';
    case 'strong':
    case 'em':
    case 'sup':
    case 'sub':
      return '<' + mark.type.name + '>';
    default:
      return '<span class="' + SPAN_MARKS[mark.type.name] + '">';
  }
}

function markClose(mark) {
  switch (mark.type.name) {
    case 'link':
    case 'internal_link':
    case 'store_link':
      return '</a>';
    case 'tc_ins':
      return '</ins>';
    case 'tc_del':
      return '</del>';
    case 'strong':
    case 'em':
    case 'sup':
    case 'sub':
      return '</' + mark.type.name + '>';
    default:
      return '</span>';
  }
}

// The inline content of a text block, its marks nested in schema order and
// runs of white space collapsed as the engine reads them.
export function inlineHTML(block) {
  let out = '';
  let active = [];
  block.forEach((child) => {
    const marks = child.marks;
    let keep = 0;
    while (keep < active.length && keep < marks.length && marks[keep].eq(active[keep])) keep++;
    for (let i = active.length - 1; i >= keep; i--) out += markClose(active[i]);
    for (let i = keep; i < marks.length; i++) out += markOpen(marks[i]);
    active = marks.slice();
    if (child.isText) out += escText(child.text.replace(/[ \t\n\r]+/g, ' '));
    else if (child.type.name === 'hard_break') out += '<br>';
    else if (child.type.name === 'note_ref') out += '<sup class="noteref"' + attrText('data-note', child.attrs.note) + '></sup>';
  });
  for (let i = active.length - 1; i >= 0; i--) out += markClose(active[i]);
  return out;
}

const keepText = (a) => (a.keep ? ' data-keep="1"' : '') + (a.next ? ' data-next="cont"' : '');
const includeText = (a) => {
  const list = cleanInclude(a.include);
  return list ? attrText('data-include', list) : '';
};
const textOf = (node) => node.textContent;
// A line with no text, or nothing but a line break, is an empty line.
const emptyLine = (html) => html === '' || html === '<br>';

// One block, as { kind: 'space' | 'break' | 'block', html }, or null when
// the engine would drop it.
function writeBlock(node) {
  const a = node.attrs;
  switch (node.type.name) {
    case 'paragraph': {
      const html = trimHTML(inlineHTML(node));
      const text = textOf(node).replace(/[\s\u00a0]/g, '');
      if (!text || emptyLine(html)) return { kind: 'space', html: '<p' + includeText(a) + '><br></p>' };
      if (isBreakText(textOf(node))) return { kind: 'break', html: '<hr' + includeText(a) + '>' };
      return { kind: 'block', html: '<p' + includeText(a) + '>' + html + '</p>' };
    }
    case 'subhead': {
      const html = trimHTML(inlineHTML(node));
      if (!html) return null;
      const tag = 'h' + (Math.min(5, Math.max(1, a.level)) + 1);
      return { kind: 'block', html: '<' + tag + ' class="subhead"' + includeText(a) + '>' + html + '</' + tag + '>' };
    }
    case 'scene_break':
      return { kind: 'break', html: '<hr' + includeText(a) + '>' };
    case 'page_break':
      return { kind: 'break', html: '<hr class="page-break"' + includeText(a) + '>' };
    case 'quote': {
      let items = '';
      let attribution = '';
      node.forEach((child) => {
        const html = trimItem(inlineHTML(child));
        if (child.attrs.attribution) {
          if (!attribution) attribution = html.replace(/^(?:—|–|--?)\s*/, '');
        } else if (html) items += '<p>' + html + '</p>';
      });
      if (!items) return null;
      if (attribution) items += '<p class="attribution">' + attribution + '</p>';
      return { kind: 'block', html: '<blockquote' + (a.verse ? ' class="verse"' : '') + keepText(a) + includeText(a) + '>' + items + '</blockquote>' };
    }
    case 'note': {
      let items = '';
      node.forEach((child) => {
        const html = trimItem(inlineHTML(child));
        if (html) items += '<p' + (child.attrs.nal ? attrText('data-nal', child.attrs.nal) : '') + '>' + html + '</p>';
      });
      if (!items) return null;
      const variant = a.variant === 2 || a.variant === 3 ? ' data-variant="' + a.variant + '"' : '';
      return { kind: 'block', html: '<div class="note"' + variant + keepText(a) + includeText(a) + '>' + items + '</div>' };
    }
    case 'center': {
      const items = linesOf(node);
      if (!items) return null;
      const cls = a.align === 'left' || a.align === 'right' ? 'center ' + a.align : 'center';
      const extra = (a.inset ? ' data-inset="1"' : '') + (a.keepNext ? ' data-keepnext="1"' : '');
      return { kind: 'block', html: '<div class="' + cls + '"' + keepText(a) + extra + includeText(a) + '>' + items + '</div>' };
    }
    case 'bullet_list':
    case 'ordered_list': {
      const html = listHTML([node], 0);
      return html ? { kind: 'block', html } : null;
    }
    case 'table': {
      let rows = '';
      node.forEach((row) => {
        let cells = '';
        row.forEach((cell) => {
          const html = trimHTML(inlineHTML(cell.firstChild));
          cells += '<td>' + (emptyLine(html) ? '<br>' : html) + '</td>';
        });
        if (cells) rows += '<tr>' + cells + '</tr>';
      });
      if (!rows) return null;
      return {
        kind: 'block',
        html: '<table class="qtable"' + (a.header ? ' data-header="1"' : '') + keepText(a) + includeText(a) + '><tbody>' + rows + '</tbody></table>',
      };
    }
    case 'code': {
      // Leading line feeds do not survive a round of the HTML parser inside
      // a pre, so they are not kept; a trailing one is doubled, as the
      // engine writes it, since reading drops one.
      const text = textOf(node).replace(/^\n+/, '');
      const body = text ? escText(text) + (text.endsWith('\n') ? '\n' : '') : '<br>';
      return { kind: 'block', html: '<pre class="code"' + keepText(a) + includeText(a) + '>' + body + '</pre>' };
    }
    case 'callout': {
      let title = '';
      let items = '';
      node.forEach((child) => {
        const html = trimItem(inlineHTML(child));
        if (child.attrs.title) {
          if (!title) title = html;
        } else if (html) items += '<p>' + html + '</p>';
      });
      if (!items) return null;
      const kind = CALLOUT_KINDS.includes(a.kind) ? a.kind : 'note';
      return {
        kind: 'block',
        html: '<div class="callout" data-kind="' + kind + '"' + keepText(a) + includeText(a) + '>' + (title ? '<p class="callout-title">' + title + '</p>' : '') + items + '</div>',
      };
    }
    case 'texts': {
      let items = '';
      node.forEach((child) => {
        const html = trimItem(inlineHTML(child));
        if (html.replace(/<br>/g, '')) items += '<p class="' + (MESSAGE_KINDS.includes(child.attrs.kind) ? child.attrs.kind : 'them') + '">' + html + '</p>';
      });
      if (!items) return null;
      return { kind: 'block', html: '<div class="texts"' + keepText(a) + includeText(a) + '>' + items + '</div>' };
    }
    case 'figure': {
      if (!SAFE_IMG.test(a.src)) return null;
      let html = '<figure class="image" contenteditable="false"';
      if (a.kind) html += attrText('data-kind', a.kind);
      if (a.size >= 1 && a.size <= 4) html += ' data-size="' + a.size + '"';
      if (a.flow) html += attrText('data-flow', a.flow);
      if (a.page) html += ' data-page="1"';
      html += includeText(a);
      if (a.qr) html += attrText('data-qr', a.qr);
      html += keepText(a);
      html += '><img' + attrText('src', a.src) + attrText('alt', a.alt) + '>';
      if (node.firstChild) html += '<figcaption contenteditable="true">' + trimHTML(inlineHTML(node.firstChild)) + '</figcaption>';
      return { kind: 'block', html: html + '</figure>' };
    }
    default:
      return null;
  }
}

function linesOf(node) {
  let items = '';
  node.forEach((child) => {
    const html = trimItem(inlineHTML(child));
    if (html) items += '<p>' + html + '</p>';
  });
  return items;
}

// A list and the lists nested in its items. Nested lists under one item are
// one list, as the engine reads them; an item with neither text nor a nested
// list is dropped.
function listHTML(lists, depth) {
  const first = lists[0];
  const ordered = first.type.name === 'ordered_list';
  const a = first.attrs;
  let items = '';
  for (const list of lists)
    list.forEach((item) => {
      const text = trimHTML(inlineHTML(item.firstChild));
      const nested = [];
      item.forEach((child, _, i) => {
        if (i > 0) nested.push(child);
      });
      const sub = nested.length ? listHTML(nested, depth + 1) : '';
      const own = emptyLine(text) ? '' : text;
      if (!own && !sub) return;
      items += '<li>' + (own || (sub ? '' : '<br>')) + sub + '</li>';
    });
  if (!items) return '';
  const tag = ordered ? 'ol' : 'ul';
  let open = '<' + tag;
  if (LTYPES.includes(a.ltype) && a.ltype !== (ordered ? '1' : 'bullet')) open += attrText('data-ltype', a.ltype);
  if (a.cont) open += ' data-cont="1"';
  open += keepText(a);
  if (depth === 0) open += includeText(a);
  return open + '>' + items + '</' + tag + '>';
}

// The whole document as stored: blocks in order, with the engine's tidying
// of empty lines (none first, none after another or a break, a break
// replaces the empty line before it, none last).
export function canonicalHTML(doc, cache = null) {
  const out = [];
  doc.forEach((node) => {
    let block = cache ? cache.get(node) : undefined;
    if (block === undefined) {
      block = writeBlock(node);
      if (cache) cache.set(node, block);
    }
    if (!block) return;
    const last = out[out.length - 1];
    if (block.kind === 'space') {
      if (!last || last.kind === 'space' || last.kind === 'break') return;
    } else if (block.kind === 'break' && last && last.kind === 'space') {
      out.pop();
    }
    out.push(block);
  });
  while (out.length && out[out.length - 1].kind === 'space') out.pop();
  return out.map((b) => b.html).join('');
}

// --- Reading ------------------------------------------------------------

// Canonical markup as a DOM fragment ready for the schema's parser: a `br`
// that is the only child of a line stands for an empty line, not for a
// line break the author typed.
export function contractFragment(doc, html) {
  const box = doc.createElement('div');
  box.innerHTML = html;
  for (const br of box.querySelectorAll('br')) {
    const parent = br.parentNode;
    if (parent.childNodes.length === 1 && /^(P|LI|TD|TH|PRE|FIGCAPTION)$/.test(parent.nodeName)) br.remove();
  }
  // Code reads as the engine reads it: one line break at either end is the
  // markup's, not the text's.
  for (const pre of box.querySelectorAll('pre')) {
    const first = pre.firstChild;
    if (first && first.nodeType === 3 && first.data.startsWith('\n')) first.data = first.data.slice(1);
    const last = pre.lastChild;
    if (last && last.nodeType === 3 && last.data.endsWith('\n')) last.data = last.data.slice(0, -1);
  }
  // An item holding only a nested list still has its own (empty) line.
  for (const li of box.querySelectorAll('li')) {
    const first = li.firstChild;
    if (first && (first.nodeName === 'UL' || first.nodeName === 'OL')) li.insertBefore(doc.createElement('p'), first);
  }
  return box;
}

export function parseContract(kit, schema, doc, html) {
  const box = contractFragment(doc, html || '');
  const parsed = kit.model.DOMParser.fromSchema(schema).parse(box);
  return parsed.childCount ? parsed : schema.node('doc', null, [schema.node('paragraph')]);
}
