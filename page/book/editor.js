// The editor: one element's content in a structured editing surface whose
// document model is exactly the content contract (content_schema.js). The
// engine turns the stored HTML into canonical blocks when an element opens;
// every change writes the canonical HTML back into the element and reports
// the change with its kind, which text undo uses to group typing. The book's
// text undo (model/undo.js) is the editor's only history, so Edit › Undo
// picks between text and book steps on one time line.
//
// mountEditor(root, env): env = {
//   call(name, args)            the engine (ov_to_blocks, ov_blocks_to_editor_html,
//                               ov_plain_text_blocks)
//   history                     text undo history (undo.js createTextHistory)
//   now()                       milliseconds
//   changed(element)            after the element's html changed (saves, counts)
//   kit                         the ProseMirror toolkit (editor_kit.js loads it when absent)
//   paste({ html, text })       optional: pasted or dropped content to canonical
//                               HTML (or null to insert nothing); contractPaste
//                               when absent
//   selectionChanged()          optional: after the selection or the text changed
//   openNote(id)                optional: a note marker was clicked
// }

import { endsSentence } from '../model/undo.js';
import { loadKit } from './editor_kit.js';
import { canonicalHTML, contractFragment, isCodeBlock, makeSchema, parseContract } from './content_schema.js';
import { featurePlugins, watchPlugins } from './editor_plugins.js';

// The kind of an edit for undo grouping, from an input event's type.
export function editKind(inputType, data) {
  switch (inputType) {
    case 'insertText':
      return data === ' ' ? 'space' : 'type';
    case 'deleteContentBackward':
      return 'back';
    case 'deleteContentForward':
      return 'del';
    default:
      return null;
  }
}

// The blocks to edit: a link marked to print as a QR code makes the reader
// give a QR picture after its paragraph each time the text is read; that
// picture is the renderers', not the author's, so the editor leaves it out
// (storing it would add another picture at every opening).
export function withoutMadeQr(blocks) {
  const out = [];
  let links = new Set();
  for (const b of Array.isArray(blocks) ? blocks : []) {
    if (b && b.type === 'image' && b.qr && b.kind === 'qr' && links.has(b.qr)) continue;
    links = new Set();
    if (b && b.type === 'p' && typeof b.html === 'string' && b.html.includes('data-print="qr"')) {
      for (const m of b.html.matchAll(/<a href="([^"]*)" data-print="qr"/g)) links.add(m[1].replace(/&amp;/g, '&'));
    }
    out.push(b);
  }
  return out;
}

// Pasted or dropped content through the content contract: the engine reads
// whatever markup came in as blocks and writes them back canonically, so
// foreign styles, fonts and headings never reach the book. The clipboard
// work replaces this hook for the richer cases (pictures, whole elements).
export async function contractPaste(call, { html = '', text = '' }) {
  let blocks;
  if (html && html.trim()) blocks = await call('ov_to_blocks', { html });
  else if (text) blocks = await call('ov_plain_text_blocks', { text });
  else return null;
  blocks = withoutMadeQr(blocks);
  if (!blocks.length) return null;
  const out = await call('ov_blocks_to_editor_html', { blocks });
  return typeof out === 'string' && out ? out : null;
}

// Container blocks whose lines an empty last line leaves (Enter twice ends a
// quote, a note, aligned lines, a callout or a conversation).
const LINE_CONTAINERS = ['quote', 'note', 'center', 'callout', 'texts'];

export function mountEditor(root, env) {
  const doc = root.ownerDocument;
  let kit = null;
  let schema = null;
  let view = null;
  let element = null;
  let opening = null;
  let lastHtml = '';
  let pendingKind = null;
  let readOnly = false; // a page reused from another book is shown, not edited
  const blockCache = new WeakMap(); // block node → its canonical markup
  const listeners = new Set();

  root.classList.add('editor');

  const ready = (env.kit ? Promise.resolve(env.kit) : loadKit()).then((k) => {
    kit = k;
    schema = makeSchema(k);
    view = new k.view.EditorView(
      { mount: root },
      {
        state: makeState(schema.node('doc', null, [schema.node('paragraph')])),
        editable: () => !!element && !readOnly,
        dispatchTransaction,
        handlePaste: (v, event) => takePaste(event.clipboardData, null, event),
        handleDrop: (v, event, slice, moved) => {
          if (moved) return false; // a drag inside the text moves what is already canonical
          const at = v.posAtCoords({ left: event.clientX, top: event.clientY });
          return takePaste(event.dataTransfer, at ? at.pos : null, event);
        },
        handleDOMEvents: {
          beforeinput: (v, event) => {
            pendingKind = editKind(event.inputType, event.data);
            return false;
          },
          keydown: (v, event) => {
            // Bold, italic, undo and redo belong to the window's menus (the
            // book's undo, the contract's marks): the toolkit would otherwise
            // swallow these keys, and the browser must not act on them.
            if ((event.ctrlKey || event.metaKey) && !event.altKey && /^[biyz]$/i.test(event.key)) {
              if (event.key.toLowerCase() === 'y') event.preventDefault();
              return true;
            }
            if (/^(Arrow|Home|End|Page)/.test(event.key)) env.history.caretMoved();
            pendingKind = event.key === 'Backspace' ? 'back' : event.key === 'Delete' ? 'del' : null;
            return false;
          },
          // A note marker opens its note.
          click: (v, event) => {
            const ref = event.target && event.target.closest ? event.target.closest('sup.noteref') : null;
            if (!ref || !env.openNote || !v.dom.contains(ref)) return false;
            event.preventDefault();
            env.openNote(ref.getAttribute('data-note'));
            return true;
          },
          mousedown: (v, event) => {
            env.history.caretMoved();
            pendingKind = null;
            return clickBelowText(v, event);
          },
        },
      },
    );
    return view;
  });
  ready.catch(() => {});
  // A feature that adds its plugin after the editor mounted reaches the open
  // text too, not only the next element opened.
  watchPlugins(() => {
    if (view) view.updateState(view.state.reconfigure({ plugins: plugins() }));
  });

  function plugins() {
    const { keymap } = kit.keymap;
    const c = kit.commands;
    const lists = kit.schemaList;
    const item = schema.nodes.list_item;
    const keys = {
      Enter: c.chainCommands(leaveContainer, lists.splitListItem(item), leaveList, c.baseKeymap.Enter),
      'Shift-Enter': insertBreak,
      Tab: c.chainCommands(kit.tables.goToNextCell(1), lists.sinkListItem(item)),
      'Shift-Tab': c.chainCommands(kit.tables.goToNextCell(-1), lists.liftListItem(item)),
    };
    return [
      keymap(keys),
      keymap(c.baseKeymap),
      kit.dropcursor.dropCursor(),
      kit.gapcursor.gapCursor(),
      kit.tables.tableEditing({ allowTableNodeSelection: false }),
      ...featurePlugins(kit, schema),
    ];
  }

  function makeState(docNode, sel = null) {
    const { EditorState, TextSelection, Selection } = kit.state;
    let selection;
    if (sel && typeof sel.anchor === 'number') {
      const max = docNode.content.size;
      try {
        selection = TextSelection.create(docNode, Math.min(sel.anchor, max), Math.min(sel.head, max));
        if (!selection.$anchor.parent.inlineContent) selection = Selection.near(selection.$anchor);
      } catch {
        selection = Selection.atStart(docNode);
      }
    }
    return EditorState.create({ doc: docNode, selection, plugins: plugins() });
  }

  // Enter on an empty last line of a quote, note, aligned lines, callout or
  // conversation ends it with a new paragraph after it.
  function leaveContainer(state, dispatch) {
    const { $from, empty } = state.selection;
    if (!empty || $from.depth < 2 || $from.parent.content.size) return false;
    const container = $from.node(-1);
    if (!LINE_CONTAINERS.includes(container.type.name) || $from.index(-1) !== container.childCount - 1) return false;
    if (container.childCount < 2) return false;
    if (dispatch) {
      const { TextSelection } = kit.state;
      const lineStart = $from.before();
      const after = $from.after(-1);
      const tr = state.tr.delete(lineStart, $from.after());
      const at = tr.mapping.map(after);
      tr.insert(at, schema.nodes.paragraph.create());
      tr.setSelection(TextSelection.create(tr.doc, at + 1));
      dispatch(tr.scrollIntoView());
    }
    return true;
  }

  // A click in the empty part of the sheet below the text puts the caret at
  // the end of the text, where the author means to go on writing.
  function clickBelowText(v, event) {
    if (event.button !== 0 || event.target !== v.dom || !element) return false;
    const last = v.dom.lastElementChild;
    if (!last || event.clientY <= last.getBoundingClientRect().bottom) return false;
    event.preventDefault();
    const { Selection } = kit.state;
    v.focus();
    v.dispatch(v.state.tr.setSelection(Selection.atEnd(v.state.doc)).scrollIntoView());
    return true;
  }

  // Enter on an empty last item: a nested item moves out one level, an item
  // of a top-level list ends the list with a paragraph after it.
  function leaveList(state, dispatch) {
    const { $from, empty } = state.selection;
    if (!empty || $from.parent.type !== schema.nodes.list_text || $from.parent.content.size) return false;
    const itemNode = $from.node(-1);
    if (itemNode.childCount > 1) return false;
    if ($from.depth > 3) return kit.schemaList.liftListItem(schema.nodes.list_item)(state, dispatch);
    const list = $from.node(-2);
    if ($from.index(-2) !== list.childCount - 1) return false;
    if (dispatch) {
      const { TextSelection } = kit.state;
      const tr = state.tr;
      let at;
      if (list.childCount === 1) {
        const start = $from.before(-2);
        tr.replaceWith(start, $from.after(-2), schema.nodes.paragraph.create());
        at = start + 1;
      } else {
        const after = $from.after(-2);
        tr.delete($from.before(-1), $from.after(-1));
        const pos = tr.mapping.map(after);
        tr.insert(pos, schema.nodes.paragraph.create());
        at = pos + 1;
      }
      tr.setSelection(TextSelection.create(tr.doc, at));
      dispatch(tr.scrollIntoView());
    }
    return true;
  }

  function insertBreak(state, dispatch) {
    if (isCodeBlock(state.selection.$from.parent.type)) return false;
    if (dispatch) dispatch(state.tr.replaceSelectionWith(schema.nodes.hard_break.create()).scrollIntoView());
    return true;
  }

  const selJSON = (state) => ({ anchor: state.selection.anchor, head: state.selection.head });

  function textBeforeCaret(state) {
    const { $head } = state.selection;
    return $head.parent.textBetween(0, $head.parentOffset, '\n', '\n');
  }

  function dispatchTransaction(tr) {
    // An update of decorations alone (spelling marks, find matches, names)
    // arrives a moment after the work it waited for: a caret the browser moved
    // meanwhile is taken first, or drawing the update would put it back.
    if (!tr.docChanged && !tr.selectionSet && element) {
      const was = view.state;
      takeDomSelection();
      if (view.state !== was) {
        const fresh = view.state.tr;
        for (const key of Object.keys(tr.meta || {})) fresh.setMeta(key, tr.meta[key]);
        tr = fresh;
      }
    }
    const before = view.state;
    const next = before.apply(tr);
    view.updateState(next);
    if (tr.docChanged && element && !tr.getMeta('ovRestore')) {
      const html = canonicalHTML(next.doc, blockCache);
      const kind = tr.getMeta('uiEvent') ? null : pendingKind;
      pendingKind = null;
      const sentenceEnd = kind === 'space' && endsSentence(textBeforeCaret(next).replace(/ $/, ''));
      env.history.change(
        element.id,
        { html: lastHtml, sel: selJSON(before), doc: before.doc },
        { html, sel: selJSON(next), doc: next.doc },
        kind,
        env.now(),
        sentenceEnd,
      );
      lastHtml = html;
      if (element.html !== html) {
        element.html = html;
        env.changed(element);
      }
    }
    for (const fn of listeners) fn();
    if (env.selectionChanged) env.selectionChanged();
  }

  // Paste and drop: foreign content goes through the contract first; inside
  // code the plain text goes in as it is.
  function takePaste(data, at, event) {
    if (!data || !element) return false;
    const html = data.getData('text/html');
    const text = data.getData('text/plain');
    if (!html && !text) return false;
    event.preventDefault();
    const target = element;
    const { $from } = view.state.selection;
    if (at === null && isCodeBlock($from.parent.type)) {
      view.dispatch(view.state.tr.insertText(text || '').setMeta('uiEvent', 'paste').scrollIntoView());
      return true;
    }
    Promise.resolve((env.paste || ((p) => contractPaste(env.call, p)))({ html, text }))
      .then((canonical) => {
        if (!canonical || element !== target) return;
        insertCanonical(canonical, at, 'paste');
      })
      .catch(() => {});
    return true;
  }

  // Canonical markup into the text at `at` (or over the selection), opened at
  // both ends so a single paragraph joins the line it lands in.
  function insertCanonical(html, at = null, uiEvent = null) {
    const { Slice } = kit.model;
    const parsed = kit.model.DOMParser.fromSchema(schema).parseSlice(contractFragment(doc, html));
    const slice = Slice.maxOpen(parsed.content, true);
    let tr = view.state.tr;
    if (at !== null) {
      const { TextSelection } = kit.state;
      tr = tr.setSelection(TextSelection.create(tr.doc, Math.min(at, tr.doc.content.size)));
    }
    tr.replaceSelection(slice);
    if (uiEvent) tr.setMeta('uiEvent', uiEvent);
    view.dispatch(tr.scrollIntoView());
  }

  async function open(el) {
    // Until the new element's text is shown, nothing typed lands anywhere.
    element = null;
    const mine = (opening = {});
    await ready;
    if (opening !== mine) return;
    if (!el) {
      lastHtml = '';
      view.updateState(makeState(schema.node('doc', null, [schema.node('paragraph')])));
      view.setProps({ editable: () => false });
      return;
    }
    // The stored HTML becomes the content contract's blocks, and those the
    // editor's canonical document; review marks stay so they can be shown.
    const blocks = withoutMadeQr(await env.call('ov_to_blocks', { html: el.html || '', reviewPreserving: true }));
    const html = await env.call('ov_blocks_to_editor_html', { blocks });
    if (opening !== mine) return;
    // An empty element still offers one paragraph to type in.
    const docNode = parseContract(kit, schema, doc, typeof html === 'string' ? html : '');
    element = el;
    view.updateState(makeState(docNode));
    view.setProps({ editable: () => !!element && !readOnly });
    lastHtml = el.html || '';
    env.history.open(el.id, lastHtml);
    for (const fn of listeners) fn();
  }

  // Edit › Undo / Redo inside the open element; answers whether it did anything.
  function step(redoing) {
    if (!element || !view) return false;
    const current = { html: lastHtml, sel: selJSON(view.state), doc: view.state.doc };
    const target = redoing ? env.history.redo(element.id, current) : env.history.undo(element.id, current);
    if (!target) return false;
    const docNode = target.doc || parseContract(kit, schema, doc, target.html);
    view.updateState(makeState(docNode, target.sel));
    lastHtml = target.html;
    element.html = target.html;
    env.changed(element);
    for (const fn of listeners) fn();
    return true;
  }

  // A selection the author just made may not have reached the editor's state
  // yet (the browser reports it a moment later); a command takes it first.
  function takeDomSelection() {
    const sel = doc.getSelection && doc.getSelection();
    if (!sel || !sel.anchorNode || !view.hasFocus() || !view.dom.contains(sel.anchorNode) || !view.dom.contains(sel.focusNode)) return;
    let anchor;
    let head;
    try {
      anchor = view.posAtDOM(sel.anchorNode, sel.anchorOffset);
      head = view.posAtDOM(sel.focusNode, sel.focusOffset);
    } catch {
      return;
    }
    const now = view.state.selection;
    if (now.anchor === anchor && now.head === head) return;
    try {
      const { TextSelection } = kit.state;
      const d = view.state.doc;
      // The browser may report a place between blocks (the editor's own edge
      // after Ctrl+Home): the nearest place in text stands for it.
      const next = TextSelection.between(d.resolve(anchor), d.resolve(head));
      if (next.anchor !== now.anchor || next.head !== now.head) view.dispatch(view.state.tr.setSelection(next));
    } catch {}
  }

  // A command of the toolkit's kind (state, dispatch, view) run on the text.
  function run(command) {
    if (!view || !element) return false;
    takeDomSelection();
    const done = command(view.state, view.dispatch, view);
    view.focus();
    return done;
  }

  return {
    open,
    ready,
    undo: () => step(false),
    redo: () => step(true),
    run,
    insertCanonical: (html) => element && view && insertCanonical(html),
    onUpdate(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    get element() {
      return element;
    },
    get view() {
      return view;
    },
    get schema() {
      return schema;
    },
    get kit() {
      return kit;
    },
    // The browser's newest selection, taken before a key's command reads it
    // (the browser reports a moved caret a moment after the key).
    syncSelection() {
      if (view && element) takeDomSelection();
    },
    setReadOnly(on) {
      readOnly = !!on;
      if (view) view.setProps({ editable: () => !!element && !readOnly });
    },
    focusStart() {
      if (!view) return;
      view.focus();
      const { Selection } = kit.state;
      view.dispatch(view.state.tr.setSelection(Selection.atStart(view.state.doc)));
    },
  };
}
