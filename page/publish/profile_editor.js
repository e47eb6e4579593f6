// The author profile editor: pen name, colour, languages, bios by language,
// photo, website, newsletter and social profiles. Saving goes through the
// engine (ov_save_profiles), which renames the author in every book and
// refreshes their linked pages; the window bus then tells the other windows.
//
//   openProfileEditor({ doc, call, profile, book, post }) → Promise<{ profiles, book, message } | null>
//     call(name, args)   the bridge's command call
//     profile            the profile to edit, or { isNew: true } for a new one
//     book               the open book (it comes back renamed and refreshed), or null
//     post(t)            the window-bus message sender

import { makeButton, makeEl } from '../workspace/dom.js';
import { askDialog, openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const PROFILE_COLORS = ['#1f5a46', '#8a3b2e', '#2f4f7a', '#6b4a8a', '#9a6b1f', '#2e6e74', '#7a2f55', '#4a5a2a', '#3d3d46'];
export const LANGUAGES = [
  ['en', 'English'], ['sv', 'Swedish'], ['da', 'Danish'], ['no', 'Norwegian'], ['fi', 'Finnish'], ['de', 'German'],
  ['nl', 'Dutch'], ['fr', 'French'], ['es', 'Spanish'], ['it', 'Italian'], ['pt', 'Portuguese'], ['pl', 'Polish'],
];
export const PHOTO_WIDTH = 800;
export const PHOTO_QUALITY = 0.86;

let nextField = 0;

function field(doc, label, control) {
  const id = 'pf-' + ++nextField;
  const row = makeEl(doc, 'div', 'pub-field');
  const l = makeEl(doc, 'label', 'pub-label', label);
  l.htmlFor = id;
  control.id = id;
  row.append(l, control);
  return row;
}

function input(doc, value, type = 'text') {
  const i = makeEl(doc, 'input', 'ov-input');
  i.type = type;
  i.value = value || '';
  return i;
}

// Enough of a picture's first bytes for the engine to read its size from.
const PHOTO_HEAD_BYTES = 64 * 1024;

// A chosen picture drawn on white at most PHOTO_WIDTH wide and encoded as a
// JPEG data address; rejects with "That picture couldn’t be read.", or
// "That picture is too large to use." when its header claims more pixels
// than the engine takes (judged before the browser decodes any of it).
export async function photoFromFile(doc, file, call) {
  const unreadable = new Error('That picture couldn’t be read.');
  const size = await call('ov_picture_size', await file.slice(0, PHOTO_HEAD_BYTES).arrayBuffer());
  if (size && size.tooLarge) throw new Error('That picture is too large to use.');
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw unreadable;
  }
  if (!bitmap.width || !bitmap.height) throw unreadable;
  const width = Math.min(PHOTO_WIDTH, bitmap.width);
  const height = Math.max(1, Math.round((bitmap.height * width) / bitmap.width));
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, width, height);
  g.drawImage(bitmap, 0, 0, width, height);
  const data = canvas.toDataURL('image/jpeg', PHOTO_QUALITY);
  if (!data.startsWith('data:image/jpeg')) throw unreadable;
  return data;
}

export async function openProfileEditor({ doc = globalThis.document, call, profile = { isNew: true }, book = null, post = () => {}, profiles = [] } = {}) {
  addStylesheet(doc, 'publish.css');
  const socials = await call('ov_socials', {});
  const draft = structuredClone(profile);
  const isNew = !draft.id || draft.isNew;
  if (!draft.color) draft.color = PROFILE_COLORS[profiles.length % PROFILE_COLORS.length];
  if (!Array.isArray(draft.languages) || !draft.languages.length) draft.languages = ['en'];
  draft.bios = { ...(draft.bios || {}) };
  draft.socials = Array.isArray(draft.socials) ? draft.socials.map((s) => ({ ...s })) : [];

  const body = makeEl(doc, 'div', 'pub-profile');
  const name = input(doc, draft.name);
  name.autocomplete = 'off';
  body.append(field(doc, 'Pen name', name));

  const colours = makeEl(doc, 'div', 'pub-colors');
  colours.setAttribute('role', 'radiogroup');
  colours.setAttribute('aria-label', 'Colour');
  for (const c of PROFILE_COLORS) {
    const swatch = makeButton(doc, '', 'pub-swatch', () => {
      draft.color = c;
      for (const s of colours.children) s.setAttribute('aria-checked', String(s.dataset.color === c));
    });
    swatch.dataset.color = c;
    swatch.style.background = c;
    swatch.setAttribute('role', 'radio');
    swatch.setAttribute('aria-label', 'Colour ' + c);
    swatch.setAttribute('aria-checked', String(draft.color === c));
    colours.append(swatch);
  }
  const colourRow = makeEl(doc, 'div', 'pub-field');
  colourRow.append(makeEl(doc, 'span', 'pub-label', 'Colour'), colours);
  body.append(colourRow);

  const langs = makeEl(doc, 'fieldset', 'pub-langs');
  langs.append(makeEl(doc, 'legend', 'pub-label', 'Languages'));
  const bioBox = makeEl(doc, 'div', 'pub-bios');
  const drawBios = () => {
    bioBox.replaceChildren();
    const main = draft.languages[0] || 'en';
    const bio = makeEl(doc, 'textarea', 'ov-input pub-bio');
    bio.rows = 4;
    bio.value = draft.bio || '';
    bio.addEventListener('input', () => (draft.bio = bio.value));
    bioBox.append(field(doc, `Short bio (${LANGUAGES.find((l) => l[0] === main)?.[1] || main})`, bio));
    for (const code of draft.languages.slice(1)) {
      const other = makeEl(doc, 'textarea', 'ov-input pub-bio');
      other.rows = 3;
      other.dataset.lang = code;
      other.value = draft.bios[code] || '';
      other.addEventListener('input', () => (draft.bios[code] = other.value));
      bioBox.append(field(doc, `Short bio (${LANGUAGES.find((l) => l[0] === code)?.[1] || code})`, other));
    }
  };
  for (const [code, label] of LANGUAGES) {
    const l = makeEl(doc, 'label', 'pub-lang');
    const box = makeEl(doc, 'input');
    box.type = 'checkbox';
    box.value = code;
    box.checked = draft.languages.includes(code);
    box.addEventListener('change', () => {
      draft.languages = box.checked ? [...draft.languages, code] : draft.languages.filter((x) => x !== code);
      drawBios();
    });
    l.append(box, ' ' + label);
    langs.append(l);
  }
  body.append(langs, bioBox);
  drawBios();

  const photoRow = makeEl(doc, 'div', 'pub-field pub-photo-row');
  const preview = makeEl(doc, 'img', 'pub-photo');
  preview.alt = 'Author photo';
  const setPhoto = (src) => {
    draft.photo = src || '';
    preview.hidden = !draft.photo;
    if (draft.photo) preview.src = draft.photo;
    else preview.removeAttribute('src');
  };
  setPhoto(draft.photo);
  const picker = makeEl(doc, 'input');
  picker.type = 'file';
  picker.accept = 'image/*';
  picker.hidden = true;
  const photoError = makeEl(doc, 'p', 'pub-error');
  photoError.setAttribute('role', 'alert');
  picker.addEventListener('change', async () => {
    const file = picker.files && picker.files[0];
    if (!file) return;
    photoError.textContent = '';
    try {
      setPhoto(await photoFromFile(doc, file, call));
    } catch (e) {
      photoError.textContent = e.message;
    }
    picker.value = '';
  });
  photoRow.append(
    makeEl(doc, 'span', 'pub-label', 'Photo'),
    preview,
    makeButton(doc, 'Choose Photo…', 'ov-button pub-choose-photo', () => picker.click()),
    makeButton(doc, 'Remove', 'ov-button', () => setPhoto('')),
    picker,
    photoError,
  );
  body.append(photoRow);

  const web = input(doc, draft.web, 'url');
  const news = input(doc, draft.news, 'url');
  body.append(field(doc, 'Website', web), field(doc, 'Newsletter sign-up link', news));

  const socialBox = makeEl(doc, 'div', 'pub-socials');
  const drawSocials = () => {
    socialBox.replaceChildren(makeEl(doc, 'span', 'pub-label', 'Social profiles'));
    draft.socials.forEach((entry, i) => {
      const row = makeEl(doc, 'div', 'pub-social');
      const service = makeEl(doc, 'select', 'ov-input');
      service.setAttribute('aria-label', 'Service');
      for (const s of socials) {
        const o = makeEl(doc, 'option', null, s.label);
        o.value = s.key;
        o.selected = s.key === entry.service;
        service.append(o);
      }
      service.addEventListener('change', () => (entry.service = service.value));
      const value = input(doc, entry.value);
      value.setAttribute('aria-label', 'Handle or link');
      value.placeholder = '@name or https://…';
      value.addEventListener('input', () => (entry.value = value.value));
      const remove = makeButton(doc, '×', 'ov-button pub-remove', () => {
        draft.socials.splice(i, 1);
        drawSocials();
      });
      remove.setAttribute('aria-label', 'Remove this profile');
      row.append(service, value, remove);
      socialBox.append(row);
    });
    socialBox.append(
      makeButton(doc, 'Add Social Profile', 'ov-button pub-add-social', () => {
        draft.socials.push({ service: socials[0]?.key || 'website', value: '' });
        drawSocials();
        socialBox.querySelector('.pub-social:last-of-type input')?.focus();
      }),
    );
  };
  drawSocials();
  body.append(socialBox);

  const error = makeEl(doc, 'p', 'pub-error pub-save-error');
  error.setAttribute('role', 'alert');
  body.append(error);

  const buttons = [{ label: 'Cancel', value: null, cancel: true }];
  if (!isNew) buttons.unshift({ label: 'Delete Author', value: 'delete', danger: true, name: 'delete' });
  buttons.push({ label: isNew ? 'Add Author' : 'Save', value: 'save', default: true, name: 'save' });
  const dialog = openDialog({ doc, title: isNew ? 'New Author' : 'Edit ' + (draft.name || 'Author'), body, buttons: [], className: 'pub-profile-dialog' });
  const row = dialog.box.querySelector('.ov-dialog-buttons');
  let busy = false;
  const run = async (value) => {
    if (busy) return;
    if (value === null) return dialog.close(null);
    busy = true;
    error.textContent = '';
    try {
      if (value === 'delete') {
        const q = await call('ov_delete_profile_question', { name: draft.name });
        const sure = await askDialog({ doc, title: 'Delete Author', text: q.question, buttons: [
          { label: 'Cancel', value: false, cancel: true }, { label: q.button, value: true, danger: true, default: true }] });
        if (!sure) return;
        const out = await call('ov_delete_profile', { id: draft.id, ...(book ? { book } : {}) });
        post('profiles');
        dialog.close(out);
        return;
      }
      const saved = { ...draft, name: name.value, web: web.value.trim(), news: news.value.trim() };
      delete saved.isNew;
      const out = await call('ov_save_profiles', { profile: saved, ...(book ? { book } : {}) });
      post('profiles');
      dialog.close(out);
    } catch (e) {
      error.textContent = e && e.message ? e.message : String(e);
    } finally {
      busy = false;
    }
  };
  // The buttons answer through `run`, so a refused save keeps the dialog open
  // with the sentence under the fields.
  for (const b of buttons) {
    const node = makeButton(doc, b.label, 'ov-button' + (b.default ? ' primary' : '') + (b.danger ? ' danger' : ''), () => run(b.value));
    if (b.name) node.dataset.name = b.name;
    row.append(node);
  }
  dialog.box.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target && e.target.tagName === 'INPUT' && e.target.type !== 'file') {
      e.preventDefault();
      run('save');
    }
  });
  name.focus();
  return dialog.answer;
}
