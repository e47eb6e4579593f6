// What the author does to the text from the menus, the format bar and the
// block picker: inline styles, paragraph kinds and alignment, and inserting
// every block kind of the content contract. Each is a command on the
// editor's document, so every result is something the contract can hold.
//
// editorActions(editor, env): env = {
//   doc, call (ov_pick_open, ov_read, ov_to_blocks, ov_blocks_to_editor_html),
//   say(text)      a passing message
// }
// answers { actions, textStyles(), blockKind(), run(name, ...args) }.

import { promptDialog } from '../workspace/dialog.js';
import { isCodeBlock, SAFE_IMG } from './content_schema.js';

// Inline styles beyond bold, italic and underline (Text › More Styles).
export const TEXT_STYLES = [
  ['smallcaps', 'Small Caps'],
  ['strike', 'Strikethrough'],
  ['sup', 'Superscript'],
  ['sub', 'Subscript'],
  ['mono', 'Monospaced'],
  ['sans', 'Sans Serif'],
  ['nohyph', 'Never Hyphenate'],
];

// The block kinds the author can make, in the Insert menu's order, with the
// format bar's icon. "-" separates groups.
export const BLOCK_KINDS = [
  ['paragraph', 'Paragraph', 'pilcrow'],
  ['subhead', 'Subhead', 'h-2'],
  ['subhead2', 'Smaller Subhead', 'h-2'],
  ['scene_break', 'Scene Break', 'separator'],
  ['page_break', 'Page Break', 'page-break'],
  '-',
  ['quote', 'Block Quote', 'blockquote'],
  ['verse', 'Verse', 'feather'],
  ['note', 'Letter or Written Note', 'writing'],
  ['callout', 'Callout', 'alert-square-rounded'],
  ['texts', 'Text Conversation', 'message-2'],
  ['code', 'Code', 'code'],
  '-',
  ['bullet_list', 'Bulleted List', 'list'],
  ['ordered_list', 'Numbered List', 'list-numbers'],
  ['table', 'Table', 'table'],
  '-',
  ['picture', 'Picture…', 'photo'],
  ['link', 'Link…', 'link'],
  ['qr', 'QR Code…', 'qrcode'],
];

export const ALIGNMENTS = [
  ['left', 'Align Left', 'align-left'],
  ['center', 'Center', 'align-center'],
  ['right', 'Align Right', 'align-right'],
];

// Kinds made by turning the chosen lines into the block.
const LINE_KINDS = ['paragraph', 'subhead', 'subhead2', 'code', 'quote', 'verse', 'note', 'callout', 'texts', 'bullet_list', 'ordered_list'];

const WEB_OR_MAIL = /^(?:https?:\/\/[^\s"'<>`\\]+|mailto:[^\s"'<>`\\]+)$/i;
export const LINK_REFUSED = 'A link can go to a web address (starting with http:// or https://) or an email address (starting with mailto:).';

// Picture files the text can hold, by their first bytes.
const PICTURES = [
  ['image/png', (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47],
  ['image/jpeg', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['image/gif', (b) => b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46],
  ['image/webp', (b) => b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b[8] === 0x57 && b[9] === 0x45],
];

export function pictureAddress(bytes, name = '') {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
  const found = PICTURES.find(([, test]) => b.length > 12 && test(b));
  if (!found) throw new Error(`${name || 'That file'} isn’t a picture Orvelle can put in the text. Choose a JPEG, PNG, GIF or WebP file.`);
  let binary = '';
  for (let i = 0; i < b.length; i += 0x8000) binary += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
  return `data:${found[0]};base64,${btoa(binary)}`;
}

// The lines (inline content) of a block, in order: a text block is one line,
// a code block one line per line of text, a container its lines, a table its
// cells. Pictures and breaks have none.
export function linesOf(node, schema) {
  if (isCodeBlock(node.type)) return node.textContent.split('\n').map((t) => (t ? schema.text(t) : null));
  if (node.isTextblock) return [node.content];
  const out = [];
  node.descendants((child) => {
    if (child.isTextblock) {
      if (isCodeBlock(child.type)) out.push(...linesOf(child, schema));
      else out.push(child.content);
      return false;
    }
    return true;
  });
  return out;
}

// The block of `kind` made from `lines` (fragments or null for empty lines).
export function blockFromLines(schema, kind, lines, attrs = {}) {
  const n = schema.nodes;
  const list = lines.length ? lines : [null];
  const textblocks = (type) => list.map((content) => type.create(null, content || null));
  switch (kind) {
    case 'paragraph':
      return textblocks(n.paragraph);
    case 'subhead':
    case 'subhead2':
      return list.map((content) => n.subhead.create({ level: kind === 'subhead2' ? 2 : 1 }, content || null));
    case 'code': {
      const text = list.map((content) => (content ? plainText(content) : '')).join('\n');
      return [n.code.create(null, text ? schema.text(text) : null)];
    }
    case 'quote':
    case 'verse':
      return [n.quote.create({ verse: kind === 'verse' }, textblocks(n.quote_line))];
    case 'note':
      return [n.note.create(null, textblocks(n.note_line))];
    case 'center':
      return [n.center.create({ align: attrs.align || 'center' }, textblocks(n.center_line))];
    case 'callout':
      return [n.callout.create({ kind: 'note' }, textblocks(n.callout_line))];
    case 'texts':
      return [n.texts.create(null, list.map((content, i) => n.message.create({ kind: i % 2 ? 'me' : 'them' }, content || null)))];
    case 'bullet_list':
    case 'ordered_list':
      return [n[kind].create(null, list.map((content) => n.list_item.create(null, n.list_text.create(null, content || null))))];
    default:
      return textblocks(n.paragraph);
  }
}

const plainText = (fragment) => {
  let s = '';
  fragment.forEach((node) => {
    if (node.isText) s += node.text;
    else if (node.type.name === 'hard_break') s += '\n';
  });
  return s;
};

// The kind of the block around the selection, as the format bar names it.
export function kindAt(state) {
  const { $from } = state.selection;
  if ($from.depth === 0) return '';
  const top = $from.node(1);
  switch (top.type.name) {
    case 'subhead':
      return top.attrs.level === 1 ? 'subhead' : 'subhead2';
    case 'quote':
      return top.attrs.verse ? 'verse' : 'quote';
    default:
      return top.type.name;
  }
}

export function editorActions(editor, env) {
  const kit = () => editor.kit;
  const schema = () => editor.schema;
  const state = () => editor.view.state;
  const say = env.say || (() => {});

  const toggle = (name) => editor.run(kit().commands.toggleMark(schema().marks[name]));

  function markActive(name) {
    if (!editor.view) return false;
    const type = schema().marks[name];
    const { from, $from, to, empty } = state().selection;
    if (empty) return !!type.isInSet(state().storedMarks || $from.marks());
    return state().doc.rangeHasMark(from, to, type);
  }

  // The top-level blocks the selection touches, as a document range.
  function topRange(s) {
    const { $from, $to } = s.selection;
    const first = $from.index(0);
    const last = Math.max(first, $to.index(0) - ($to.depth === 0 && $to.pos > $from.pos ? 1 : 0));
    let start = 0;
    for (let i = 0; i < first; i++) start += s.doc.child(i).nodeSize;
    let end = start;
    for (let i = first; i <= last && i < s.doc.childCount; i++) end += s.doc.child(i).nodeSize;
    return { first, last, start, end };
  }

  // Turns the chosen blocks into `kind` (or back into paragraphs when they
  // already are that kind); pictures, breaks and tables stay as they are.
  function convert(kind, attrs = {}) {
    return editor.run((s, dispatch) => {
      const { TextSelection } = kit().state;
      const range = topRange(s);
      const lines = [];
      const kept = [];
      let same = true;
      for (let i = range.first; i <= range.last; i++) {
        const node = s.doc.child(i);
        if (node.isAtom || node.type.name === 'table') {
          kept.push(node);
          continue;
        }
        lines.push(...linesOf(node, schema()));
        const current = node.type.name === 'subhead' ? (node.attrs.level === 1 ? 'subhead' : 'subhead2') : node.type.name === 'quote' ? (node.attrs.verse ? 'verse' : 'quote') : node.type.name;
        if (current !== kind || (kind === 'center' && node.attrs.align !== (attrs.align || 'center'))) same = false;
      }
      if (!lines.length && !kept.length) return false;
      const target = same && kind !== 'paragraph' ? 'paragraph' : kind;
      const made = lines.length ? blockFromLines(schema(), target, lines, attrs) : [];
      if (dispatch) {
        const tr = s.tr.replaceWith(range.start, range.end, [...made, ...kept]);
        const caret = Math.min(range.start + 1 + (s.selection.empty ? 0 : 0), tr.doc.content.size);
        let sel;
        try {
          sel = TextSelection.near(tr.doc.resolve(caret));
        } catch {
          sel = null;
        }
        if (sel) tr.setSelection(sel);
        dispatch(tr.scrollIntoView());
      }
      return true;
    });
  }

  // Puts new blocks after the block the caret is in; an empty paragraph the
  // caret is in gives way to them. The caret goes to the first text after.
  function insertBlocks(nodes, caretInside = true) {
    return editor.run((s, dispatch) => {
      const { TextSelection, Selection } = kit().state;
      const range = topRange(s);
      const here = s.doc.child(range.last);
      const emptyHere = here.type.name === 'paragraph' && here.content.size === 0;
      let tr = s.tr;
      let at;
      if (emptyHere) {
        const start = range.end - here.nodeSize;
        tr = tr.replaceWith(start, range.end, nodes);
        at = start;
      } else {
        tr = tr.insert(range.end, nodes);
        at = range.end;
      }
      let size = 0;
      for (const n of nodes) size += n.nodeSize;
      // Something to type in after a break or a picture at the end.
      if (at + size >= tr.doc.content.size && !nodes[nodes.length - 1].isTextblock)
        tr = tr.insert(tr.doc.content.size, schema().nodes.paragraph.create());
      const sel = caretInside ? Selection.findFrom(tr.doc.resolve(at), 1, true) : TextSelection.near(tr.doc.resolve(Math.min(at + size, tr.doc.content.size)), 1);
      if (sel) tr.setSelection(sel);
      if (dispatch) dispatch(tr.scrollIntoView());
      return true;
    });
  }

  function insertTable() {
    const n = schema().nodes;
    const cell = () => n.table_cell.create(null, n.cell_text.create());
    const row = () => n.table_row.create(null, [cell(), cell()]);
    return insertBlocks([n.table.create(null, [row(), row()])]);
  }

  async function insertPicture() {
    let paths;
    try {
      paths = await env.call('ov_pick_open', {});
    } catch (e) {
      say(e.message);
      return;
    }
    const path = Array.isArray(paths) ? paths[0] : null;
    if (!path) return;
    const name = String(path).split('/').pop();
    let src;
    try {
      src = pictureAddress(await env.call('ov_read', { path }), name);
    } catch (e) {
      say(e.message);
      return;
    }
    if (!SAFE_IMG.test(src)) return;
    const n = schema().nodes;
    insertBlocks([n.figure.create({ src, alt: name.replace(/\.[^.]+$/, ''), size: 3 }, n.caption.create())]);
  }

  async function askAddress(title, label) {
    const answer = await promptDialog({ doc: env.doc, title, label, okLabel: 'OK' });
    if (answer === null || answer === undefined) return null;
    const href = String(answer).trim();
    if (!href) return null;
    if (!WEB_OR_MAIL.test(href)) {
      say(LINK_REFUSED);
      return null;
    }
    return href;
  }

  async function insertLink() {
    const href = await askAddress('Link', 'Web or email address');
    if (!href || !editor.view) return;
    editor.run((s, dispatch) => {
      const mark = schema().marks.link.create({ href });
      const { from, to, empty } = s.selection;
      const tr = empty ? s.tr.insert(from, schema().text(href.replace(/^mailto:/i, ''), [mark])) : s.tr.addMark(from, to, mark);
      dispatch(tr.scrollIntoView());
      return true;
    });
  }

  // A QR code prints after its paragraph; the engine makes the picture from
  // the link whenever the book is rendered, so only the link is stored.
  async function insertQr() {
    const href = await askAddress('QR Code', 'Web address the code opens');
    if (!href || !editor.view) return;
    if (!/^https?:/i.test(href)) {
      say('A QR code can only open a web address (starting with http:// or https://).');
      return;
    }
    const mark = schema().marks.link.create({ href, print: 'qr' });
    const text = href.replace(/^https?:\/\/(www\.)?/i, '').replace(/\/$/, '');
    insertBlocks([schema().nodes.paragraph.create(null, schema().text(text, [mark]))], false);
  }

  function insertBlock(kind) {
    if (!editor.view || !editor.element) return false;
    if (LINE_KINDS.includes(kind)) return convert(kind);
    const n = schema().nodes;
    switch (kind) {
      case 'scene_break':
        return insertBlocks([n.scene_break.create()], false);
      case 'page_break':
        return insertBlocks([n.page_break.create()], false);
      case 'table':
        return insertTable();
      case 'picture':
        return insertPicture();
      case 'link':
        return insertLink();
      case 'qr':
        return insertQr();
      default:
        return false;
    }
  }

  function align(where) {
    // Lines aligned the default way (left in a book's body) are plain
    // paragraphs; aligned lines are the contract's aligned block.
    if (where === 'left' && kindAt(state()) !== 'center') return convert('paragraph');
    return convert('center', { align: where });
  }

  const actions = {
    bold: () => toggle('strong'),
    italic: () => toggle('em'),
    underline: () => toggle('underline'),
    textStyle: (id) => toggle(id),
    insertBlock,
    insertPageBreak: () => insertBlock('page_break'),
    insertQrCode: () => insertBlock('qr'),
    alignText: align,
  };

  return {
    actions,
    markActive,
    kindAt: () => (editor.view ? kindAt(state()) : ''),
    alignAt: () => {
      if (!editor.view) return '';
      const { $from } = state().selection;
      return $from.depth && $from.node(1).type.name === 'center' ? $from.node(1).attrs.align : 'left';
    },
    textStyles: () => TEXT_STYLES.map(([id, label]) => ({ id, label, current: markActive(id) })),
  };
}
