// Chapter snapshots: copies of one element's text the author takes and later
// compares with the text now (the engine's paragraph and word comparison) or
// puts back. They live in the element's `snapshots` list, newest first.

export const SNAP_MAX = 25;
export const TAKEN = 'Snapshot taken. Chapter › Snapshots… compares it with later versions.';
export const NOT_TEXT = 'Snapshots are for chapters and other text elements.';

const uid = () => Date.now().toString(36) + Math.random().toString(36).slice(2, 8);

// Puts a snapshot of the element's text first in its list (at most 25 kept).
// Answers the message to show; the element is changed only for text elements.
export function takeSnapshot(element, kind, name = '', at = Date.now(), id = 's' + uid()) {
  if (kind !== 'text') return { ok: false, message: NOT_TEXT };
  const list = Array.isArray(element.snapshots) ? element.snapshots : [];
  element.snapshots = [{ id, at, name, html: element.html || '' }, ...list].slice(0, SNAP_MAX);
  return { ok: true, message: TAKEN };
}

// The dialog. env = { call, doc, element(), kind(), edit(fn, undoName),
//   whenText(at), words(html), say(text) }
export async function openSnapshots(env) {
  const doc = env.doc;
  const box = doc.createElement('dialog');
  box.className = 'snapshots';
  const head = doc.createElement('h2');
  head.textContent = 'Snapshots';
  const list = doc.createElement('div');
  list.className = 'snapshot-list';
  const compare = doc.createElement('div');
  compare.className = 'snapshot-compare';
  const foot = doc.createElement('div');
  const button = (label, run, parent) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', run);
    parent.append(b);
    return b;
  };
  box.append(head, list, compare, foot);
  doc.body.append(box);
  const close = () => {
    box.close();
    box.remove();
  };

  async function show(snap) {
    const element = env.element();
    try {
      const diff = await env.call('ov_snap_diff', { old: snap.html || '', new: element.html || '' });
      const summary = doc.createElement('p');
      summary.className = 'snapshot-summary';
      summary.textContent = diff.summary;
      const body = doc.createElement('div');
      body.className = 'snapshot-diff';
      // The comparison is the engine's own markup (p, ins, del) with every
      // text escaped; a message stands in when there is nothing to compare.
      if (diff.message) body.textContent = diff.message;
      else body.innerHTML = diff.html;
      compare.replaceChildren(summary, body);
    } catch (error) {
      compare.replaceChildren(doc.createTextNode(error.message));
    }
  }

  function draw() {
    const element = env.element();
    const snaps = (element && element.snapshots) || [];
    list.replaceChildren();
    for (const snap of snaps) {
      const row = doc.createElement('div');
      row.className = 'snapshot-row';
      const label = doc.createElement('span');
      label.textContent = `${snap.name || 'Snapshot'} · ${env.whenText(snap.at)} · ${env.words(snap.html)} words`;
      row.append(label);
      button('Compare', () => show(snap), row);
      button('Restore', () => {
        env.edit((el) => {
          takeSnapshot(el, env.kind(), 'Before restoring');
          el.html = snap.html;
        }, 'Restore Snapshot');
        close();
      }, row);
      list.append(row);
    }
    if (snaps.length) show(snaps[0]);
  }

  const name = doc.createElement('input');
  name.type = 'text';
  name.placeholder = 'Name (optional)';
  foot.append(name);
  button('Take Snapshot', () => {
    let message = '';
    env.edit((el) => (message = takeSnapshot(el, env.kind(), name.value.trim()).message), 'Take Snapshot');
    env.say(message);
    name.value = '';
    draw();
  }, foot);
  button('Close', close, foot);
  draw();
  box.showModal();
  return box;
}
