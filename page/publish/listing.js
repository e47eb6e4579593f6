// Publish › Store Listing (Description, Keywords)…: the store description in
// KDP's subset of HTML, the seven keywords, three categories and the prices,
// kept in the book's `listing`; and the Amazon fetch box, which reads a book's
// live listing and copies in only the rows the author ticks.
//
//   openListingDialog({ doc, call, book, change, say }) → Promise<void>
//   mountAmazonFetch(parent, { doc, call, book, change, say, state }) → element
//   `change(fn, undoName)` changes the open book as one undo step.

import { makeButton, makeEl, makeSelect } from '../workspace/dom.js';
import { openDialog } from '../workspace/dialog.js';
import { addStylesheet } from '../workspace/stylesheets.js';

export const KW_LIMIT = 50;

// Suggested store categories, offered as completions in the category boxes.
export const CATEGORY_IDEAS = [
  'Mystery › Cozy › Culinary', 'Mystery › Cozy › Animals', 'Mystery › Cozy › Crafts & Hobbies',
  'Mystery › Cozy › Paranormal', 'Mystery › Historical', 'Mystery › Police Procedurals', 'Mystery › Private Investigators',
  'Mystery › Women Sleuths', 'Mystery › Traditional Detectives', 'Thriller & Suspense › Psychological',
  'Thriller & Suspense › Crime › Serial Killers', 'Thriller & Suspense › Legal', 'Thriller & Suspense › Domestic',
  'Thriller & Suspense › Espionage', 'Thriller & Suspense › Technothrillers', 'Romance › Small Town',
  'Romance › Contemporary', 'Romance › Historical › Regency', 'Romance › Romantic Comedy', 'Romance › Paranormal',
  'Romance › Fantasy', 'Romance › Romantic Suspense', 'Romance › Sports', 'Romance › Clean & Wholesome',
  'Science Fiction › Space Opera', 'Science Fiction › Military', 'Science Fiction › Dystopian',
  'Science Fiction › Post-Apocalyptic', 'Science Fiction › Cyberpunk', 'Science Fiction › Time Travel',
  'Fantasy › Epic', 'Fantasy › Urban', 'Fantasy › Paranormal & Urban', 'Fantasy › Sword & Sorcery',
  'Fantasy › Historical', 'Fantasy › Dragons & Mythical Creatures', 'Literary Fiction › Family Life',
  'Literary Fiction › Coming of Age', 'Historical Fiction › World War II', 'Historical Fiction › Sagas',
  'Horror › Gothic', 'Horror › Occult', "Women's Fiction › Friendship", "Children's eBooks › Animals",
  'Teen & Young Adult › Fantasy', 'Teen & Young Adult › Romance', 'Nonfiction › Biographies & Memoirs',
  'Nonfiction › Self-Help', 'Nonfiction › Business & Money', 'Nonfiction › Cookbooks, Food & Wine',
];

const ROBOT = 'Amazon answered with a robot check instead of the book page. Try again in a few minutes, or copy the details from the listing by hand.';
const NOTHING = 'Orvelle couldn’t find the book’s details on that page. Amazon may have changed its pages, or the ASIN isn’t a live book in this store.';
export const FETCH_HINT =
  'Already on Amazon? Type its ASIN and Orvelle reads the live listing: title, subtitle, series, author, description, cover, language, publisher, price and the categories it ranks in. Amazon doesn’t offer this officially, so it sometimes asks for a robot check or changes its pages, and some details may not be found. Your keywords and the categories you chose in KDP are private, so they can’t be fetched. Nothing changes until you tick it.';

const LANGUAGE_NAMES = [
  ['en', 'English'], ['sv', 'Swedish'], ['da', 'Danish'], ['no', 'Norwegian'], ['fi', 'Finnish'], ['de', 'German'],
  ['nl', 'Dutch'], ['fr', 'French'], ['es', 'Spanish'], ['it', 'Italian'], ['pt', 'Portuguese'], ['pl', 'Polish'],
];
const NATIVE_NAMES = {
  deutsch: 'de', français: 'fr', español: 'es', italiano: 'it', nederlands: 'nl', svenska: 'sv', dansk: 'da',
  norsk: 'no', suomi: 'fi', polski: 'pl', português: 'pt',
};

export function amzClean(text) {
  return String(text ?? '')
    .replace(/[\u200e\u200f\u202a-\u202e]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

// `langCodeOf`: a language's code from its English or native name.
export function langCodeOf(name) {
  const wanted = amzClean(name).toLowerCase();
  for (const [code, english] of LANGUAGE_NAMES) if (english.toLowerCase() === wanted) return code;
  return NATIVE_NAMES[wanted] || null;
}

function languageName(code) {
  const base = String(code || 'en').split('-')[0];
  const found = LANGUAGE_NAMES.find(([c]) => c === base);
  return found ? found[1] : String(code);
}

function stripTags(html) {
  return amzClean(String(html ?? '').replace(/<[^>]*>/g, ''));
}

function plural(n, noun) {
  return n.toLocaleString('en-US') + ' ' + noun + (n === 1 ? '' : 's');
}

function cut(text) {
  const t = String(text);
  return t.length > 160 ? t.slice(0, 159) + '…' : t;
}

// Puts text (and optionally HTML) on the clipboard; says `done` or why not.
export async function copyText(text, html, say, done) {
  try {
    if (html && globalThis.ClipboardItem && navigator.clipboard.write) {
      await navigator.clipboard.write([
        new ClipboardItem({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([text], { type: 'text/plain' }),
        }),
      ]);
    } else await navigator.clipboard.writeText(text);
    say(done);
  } catch {
    say('Orvelle couldn’t reach the clipboard. Select the text and copy it by hand.');
  }
}

// `amazonRows`: each row with the Amazon value, the book's current value and
// whether it starts ticked.
export function amazonRows(found, book) {
  const listing = book.listing || {};
  const cats = (listing.categories || []).filter((c) => c && c.trim());
  const rows = [
    ['title', 'Book Title', found.title, book.title],
    ['subtitle', 'Subtitle', found.subtitle, book.subtitle],
    ['seriesName', 'Series', found.seriesName, book.seriesName],
    ['seriesNumber', 'Series number', found.seriesNumber, book.seriesNumber],
    ['author', 'Author', found.people && found.people[0] && found.people[0].name, book.author],
    ['description', 'Description', found.description, listing.description],
    ['language', 'Language', found.language, languageName(book.language)],
    ['publisher', 'Publisher', found.publisher, book.publisher],
    ['price', 'Ebook price on the page', found.price, listing.ebookPrice == null ? '' : String(listing.ebookPrice)],
    ['categories', 'Ranking categories', (found.categories || []).join(' · '), cats.join(' · ')],
    ['cover', 'Cover image', found.cover, book.cover],
  ];
  return rows.map(([key, label, amazon, current]) => {
    const has = amazon != null && String(amazon) !== '';
    const now = current == null ? '' : String(current);
    const differ = stripTags(amazon) !== stripTags(now);
    const ticked = has && (now === '' || (!['cover', 'price', 'categories'].includes(key) && differ));
    return { key, label, amazon: has ? String(amazon) : '', current: now, ticked, differ: has && now !== '' && differ };
  });
}

// What reading the fetched page gives, with the cover picture as a data URL.
async function readListing(call, page) {
  const found = await call('ov_parse_amazon_listing', { html: page });
  return found;
}

async function fetchCover(call, found, onStep) {
  if (!found.coverUrl) return;
  onStep('Fetching cover…');
  try {
    const bytes = await call('ov_fetch_image', { url: found.coverUrl });
    const type = /\.png$/i.test(found.coverUrl) ? 'image/png' : 'image/jpeg';
    const data = new Uint8Array(bytes);
    if (!data.length) throw new Error('The cover couldn’t be read.');
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    found.cover = 'data:' + type + ';base64,' + btoa(text);
  } catch (error) {
    found.coverError = (error && error.message) || 'The cover couldn’t be read.';
  }
}

function bringIn(book, asin, rows, found, readPrice) {
  let n = 0;
  for (const row of rows) {
    if (!row.ticked) continue;
    n += 1;
    const v = row.amazon;
    if (['title', 'subtitle', 'seriesName', 'seriesNumber', 'publisher'].includes(row.key)) book[row.key] = v;
    else if (row.key === 'author') {
      // First word, the words between, the last word.
      const words = v.split(/\s+/).filter(Boolean);
      book.author = v;
      book.authorParts = {
        first: words.length >= 2 ? words[0] : '',
        middle: words.slice(1, -1).join(' '),
        last: words.length ? words[words.length - 1] : '',
      };
    }
    else if (row.key === 'description') book.listing.description = v;
    else if (row.key === 'cover') book.cover = found.cover;
    else if (row.key === 'language') {
      const code = langCodeOf(v);
      if (code) book.language = code;
    } else if (row.key === 'price') {
      if (typeof readPrice === 'number') book.listing.ebookPrice = readPrice;
    } else if (row.key === 'categories') {
      const cats = found.categories || [];
      for (let i = 0; i < 3 && i < cats.length; i++) book.listing.categories[i] = cats[i];
    }
  }
  book.storeIds = book.storeIds && typeof book.storeIds === 'object' ? book.storeIds : {};
  book.storeIds.kindle = { ...(book.storeIds.kindle || {}), id: asin };
  return n;
}

// `renderAmazonFetch`: the fetch box.
export function mountAmazonFetch(parent, { doc = globalThis.document, call, book, change, say, state, redraw }) {
  const box = makeEl(doc, 'section', 'pub-fetch');
  box.setAttribute('aria-labelledby', 'pub-fetch-title');
  const head = makeEl(doc, 'h3', 'pub-section-title', 'Fetch from Amazon');
  head.id = 'pub-fetch-title';
  box.append(head, makeEl(doc, 'p', 'pub-hint', FETCH_HINT));
  const row = makeEl(doc, 'div', 'pub-fetch-row');
  const input = makeEl(doc, 'input', 'ov-input pub-fetch-asin');
  input.maxLength = 60;
  input.placeholder = 'ASIN, e.g. B0D1QZ8Z2Y';
  input.setAttribute('aria-label', 'ASIN or Amazon link');
  const kindle = book().storeIds && book().storeIds.kindle;
  input.value = (kindle && kindle.id) || '';
  const domain = makeEl(doc, 'span', 'pub-fetch-domain', state.amazonDomain);
  const button = makeButton(doc, 'Fetch', 'ov-button pub-fetch-go', () => run());
  row.append(input, domain, button);
  const result = makeEl(doc, 'div', 'pub-fetch-result');
  result.setAttribute('aria-live', 'polite');
  box.append(row, result);
  parent.append(box);

  const warn = (text) => {
    result.replaceChildren(makeEl(doc, 'p', 'pub-warning', text));
  };

  async function run() {
    let asin;
    try {
      asin = await call('ov_asin_from_input', { text: input.value });
    } catch (error) {
      warn(error.message);
      return;
    }
    button.disabled = true;
    button.textContent = 'Fetching…';
    try {
      const page = await call('ov_fetch_listing', { asin, store: state.amazonStore });
      const found = await readListing(call, page);
      if (found.robot) {
        warn(ROBOT);
        return;
      }
      await fetchCover(call, found, (text) => (button.textContent = text));
      show(asin, found);
    } catch (error) {
      warn(error.message);
    } finally {
      button.disabled = false;
      button.textContent = 'Fetch';
    }
  }

  // `showAmazonFound`.
  function show(asin, found) {
    const rows = amazonRows(found, book());
    result.replaceChildren();
    if (!rows.some((r) => r.amazon)) {
      warn(NOTHING);
      return;
    }
    const table = makeEl(doc, 'table', 'pub-found');
    const headRow = makeEl(doc, 'tr');
    const corner = makeEl(doc, 'th', '', '');
    corner.append(makeEl(doc, 'span', 'pub-visually-hidden', 'Bring in'));
    headRow.append(corner, makeEl(doc, 'th', '', 'On Amazon'), makeEl(doc, 'th', '', 'In Orvelle now'));
    table.append(makeEl(doc, 'thead'));
    table.firstChild.append(headRow);
    const tbody = makeEl(doc, 'tbody');
    for (const r of rows) {
      const tr = makeEl(doc, 'tr');
      tr.dataset.row = r.key;
      const tickCell = makeEl(doc, 'td');
      const tick = makeEl(doc, 'input');
      tick.type = 'checkbox';
      tick.checked = r.ticked;
      tick.disabled = !r.amazon;
      tick.id = 'pub-found-' + r.key;
      tick.addEventListener('change', () => (r.ticked = tick.checked));
      const label = makeEl(doc, 'label', 'pub-found-label', r.label);
      label.htmlFor = tick.id;
      tickCell.append(tick, ' ', label);
      if (r.differ && r.key !== 'cover') tickCell.append(makeEl(doc, 'span', 'pub-different', ' different'));
      const amazonCell = makeEl(doc, 'td', 'pub-found-amazon');
      const currentCell = makeEl(doc, 'td', 'pub-found-current');
      if (r.key === 'cover') {
        if (found.cover) amazonCell.append(picture(found.cover));
        else amazonCell.append(makeEl(doc, 'span', 'pub-empty', found.coverError ? 'couldn’t be fetched' : 'not found'));
        if (r.current) currentCell.append(picture(r.current));
        else currentCell.append(makeEl(doc, 'span', 'pub-empty', 'empty'));
      } else {
        if (!r.amazon) amazonCell.append(makeEl(doc, 'span', 'pub-empty', 'not found'));
        else if (r.key === 'description') {
          const shown = makeEl(doc, 'div', 'pub-found-description');
          // The engine reduced it to b, i, u, h4, p, lists and line breaks,
          // with every text escaped.
          shown.innerHTML = r.amazon;
          amazonCell.append(shown);
        } else amazonCell.append(cut(r.amazon));
        if (!r.current) currentCell.append(makeEl(doc, 'span', 'pub-empty', 'empty'));
        else if (r.key === 'description') currentCell.append(r.current.length.toLocaleString('en-US') + ' characters');
        else currentCell.append(cut(r.current));
      }
      tr.append(tickCell, amazonCell, currentCell);
      tbody.append(tr);
    }
    table.append(tbody);
    result.append(table);
    const also = [];
    if (found.published) also.push('published ' + found.published);
    if (found.pages) also.push(found.pages);
    if (also.length) result.append(makeEl(doc, 'p', 'pub-hint', 'Also on the listing: ' + also.join(' · ') + '.'));
    result.append(
      makeButton(doc, 'Bring In Ticked', 'ov-button primary pub-bring-in', async () => {
        let price = null;
        if (found.price) {
          try {
            price = await call('ov_read_price', { text: found.price });
          } catch {}
        }
        let n = 0;
        change((b) => {
          b.listing = { ...state.listing, ...(b.listing || {}) };
          b.listing.categories = [...(b.listing.categories || ['', '', ''])];
          n = bringIn(b, asin, rows, found, price);
        }, 'Fetch from Amazon');
        say(n ? 'Brought in ' + plural(n, 'detail') + ' from Amazon.' : 'Nothing was ticked.');
        if (redraw) redraw();
      }),
    );
  }

  function picture(src) {
    const fig = makeEl(doc, 'figure', 'pub-found-cover');
    const img = makeEl(doc, 'img');
    img.alt = 'Cover';
    const size = makeEl(doc, 'figcaption', 'pub-hint', '');
    img.addEventListener('load', () => (size.textContent = img.naturalWidth + ' × ' + img.naturalHeight + ' px'));
    img.src = src;
    fig.append(img, size);
    return fig;
  }
  return box;
}

function field(doc, labelText, control, id) {
  const row = makeEl(doc, 'div', 'pub-field');
  const label = makeEl(doc, 'label', 'pub-label', labelText);
  control.id = id;
  label.htmlFor = id;
  row.append(label, control);
  return row;
}

export async function openListingDialog({ doc = globalThis.document, call, book, change, say }) {
  addStylesheet(doc, 'publish.css');
  let state = await call('ov_listing_state', { book: book() });
  const body = makeEl(doc, 'div', 'pub-listing');
  // Every edit stores the whole listing with its defaults, as one undo step.
  const edit = (fn) =>
    change((b) => {
      b.listing = { ...state.listing, ...(b.listing || {}) };
      fn(b.listing);
    }, 'Store Listing');

  // Description.
  const descSection = makeEl(doc, 'section', 'pub-desc');
  descSection.append(makeEl(doc, 'h3', 'pub-section-title', 'Description'));
  const tools = makeEl(doc, 'div', 'pub-desc-tools');
  tools.setAttribute('role', 'toolbar');
  tools.setAttribute('aria-label', 'Description formatting');
  const editor = makeEl(doc, 'div', 'pub-desc-editor');
  editor.contentEditable = 'true';
  editor.setAttribute('role', 'textbox');
  editor.setAttribute('aria-multiline', 'true');
  editor.setAttribute('aria-label', 'Store description');
  editor.innerHTML = state.listing.description || '';
  const counter = makeEl(doc, 'p', 'pub-counter', state.counter);
  counter.classList.toggle('over', !!state.over);
  const command = (name, value) => () => {
    editor.focus();
    doc.execCommand(name, false, value);
    stored();
  };
  for (const [label, name, value] of [
    ['Bold', 'bold'], ['Italic', 'italic'], ['Underline', 'underline'], ['Heading', 'formatBlock', 'h4'],
    ['Bulleted List', 'insertUnorderedList'], ['Numbered List', 'insertOrderedList'],
  ]) {
    // The selection stays in the description while a tool is pressed.
    const b = makeButton(doc, label, 'ov-button pub-tool', () => {
      if (name === 'formatBlock') {
        const inHeading = doc.getSelection()?.anchorNode?.parentElement?.closest('h4');
        command('formatBlock', inHeading ? 'p' : value)();
      } else command(name, value)();
    });
    b.addEventListener('mousedown', (e) => e.preventDefault());
    tools.append(b);
  }
  let storing = Promise.resolve();
  async function stored() {
    storing = storing.then(async () => {
      const out = await call('ov_kdp_html', { html: editor.innerHTML });
      edit((l) => (l.description = out.html));
      counter.textContent = out.counter;
      counter.classList.toggle('over', !!out.over);
    });
    return storing;
  }
  editor.addEventListener('input', () => stored());
  editor.addEventListener('paste', async (e) => {
    const html = e.clipboardData && e.clipboardData.getData('text/html');
    if (!html) return;
    e.preventDefault();
    const out = await call('ov_kdp_html', { html });
    doc.execCommand('insertHTML', false, out.html);
    stored();
  });
  const copies = makeEl(doc, 'div', 'pub-copy-row');
  copies.append(
    makeButton(doc, 'Copy for Amazon (HTML)', 'ov-button', () =>
      copyText(book().listing?.description || '', null, say, 'Description copied with its formatting codes. Paste it into KDP.'),
    ),
    makeButton(doc, 'Copy Text', 'ov-button', () =>
      copyText(editor.innerText.trim(), null, say, 'Description copied as plain text.'),
    ),
  );
  descSection.append(tools, editor, counter, copies);

  // Keywords.
  const kwSection = makeEl(doc, 'section', 'pub-keywords');
  kwSection.append(makeEl(doc, 'h3', 'pub-section-title', 'Keywords'));
  const inTitle = makeEl(doc, 'p', 'pub-hint pub-in-title');
  const showInTitle = (words) => {
    inTitle.textContent = words.length
      ? 'Already in your title or series (you can leave these out to make room): ' + words.join(', ') + '.'
      : '';
    inTitle.hidden = !words.length;
  };
  showInTitle(state.keywordsInTitle);
  const kwList = makeEl(doc, 'div', 'pub-kw-list');
  state.listing.keywords.slice(0, 7).forEach((kw, i) => {
    const input = makeEl(doc, 'input', 'ov-input pub-kw');
    input.maxLength = 80;
    input.value = kw;
    const count = makeEl(doc, 'span', 'pub-kw-count');
    const recount = () => {
      count.textContent = input.value.length + '/' + KW_LIMIT;
      count.classList.toggle('over', input.value.length > KW_LIMIT);
    };
    recount();
    input.addEventListener('input', async () => {
      recount();
      edit((l) => {
        l.keywords = [...(l.keywords || state.listing.keywords)];
        l.keywords[i] = input.value;
      });
      try {
        state = await call('ov_listing_state', { book: book() });
        showInTitle(state.keywordsInTitle);
      } catch {}
    });
    const row = field(doc, 'Keyword ' + (i + 1), input, 'pub-kw-' + i);
    row.append(count);
    kwList.append(row);
  });
  kwSection.append(kwList, inTitle);

  // Categories.
  const ideas = makeEl(doc, 'datalist');
  ideas.id = 'pub-category-ideas';
  for (const idea of CATEGORY_IDEAS) {
    const o = makeEl(doc, 'option');
    o.value = idea;
    ideas.append(o);
  }
  const catSection = makeEl(doc, 'section', 'pub-categories');
  catSection.append(makeEl(doc, 'h3', 'pub-section-title', 'Categories'), ideas);
  state.listing.categories.slice(0, 3).forEach((cat, i) => {
    const input = makeEl(doc, 'input', 'ov-input pub-cat');
    input.value = cat;
    input.setAttribute('list', ideas.id);
    input.addEventListener('input', () =>
      edit((l) => {
        l.categories = [...(l.categories || state.listing.categories)];
        l.categories[i] = input.value;
      }),
    );
    catSection.append(field(doc, 'Category ' + (i + 1), input, 'pub-cat-' + i));
  });
  const lines = (key) => (book().listing?.[key] || []).map((x) => String(x).trim()).filter(Boolean).join('\n');
  const catCopies = makeEl(doc, 'div', 'pub-copy-row');
  catCopies.append(
    makeButton(doc, 'Copy Keywords', 'ov-button', () => copyText(lines('keywords'), null, say, 'Keywords copied, one per line.')),
    makeButton(doc, 'Copy Categories', 'ov-button', () =>
      copyText(lines('categories'), null, say, 'Categories copied, one per line.'),
    ),
  );
  catSection.append(catCopies);

  // Prices.
  const priceSection = makeEl(doc, 'section', 'pub-prices');
  priceSection.append(makeEl(doc, 'h3', 'pub-section-title', 'Prices'));
  for (const [key, label] of [['ebookPrice', 'Ebook price'], ['printPrice', 'Paperback price']]) {
    const input = makeEl(doc, 'input', 'ov-input pub-price');
    input.inputMode = 'decimal';
    input.value = Number(state.listing[key]).toFixed(2);
    input.addEventListener('change', async () => {
      const value = await call('ov_read_price', { text: input.value });
      input.setAttribute('aria-invalid', value == null ? 'true' : 'false');
      if (value != null) edit((l) => (l[key] = value));
    });
    priceSection.append(field(doc, label, input, 'pub-' + key));
  }
  const ink = makeSelect(doc, [['black', 'Black & white'], ['color', 'Premium color']], state.listing.ink, (v) =>
    edit((l) => (l.ink = v)),
  );
  priceSection.append(field(doc, 'Interior ink', ink, 'pub-ink'));
  priceSection.append(makeEl(doc, 'p', 'pub-hint', '0 means free. Prices are only kept here for you to copy; they never go into the book files.'));

  const fetchHolder = makeEl(doc, 'div', 'pub-fetch-holder');
  mountAmazonFetch(fetchHolder, {
    doc,
    call,
    book,
    change,
    say,
    state,
    redraw: async () => {
      state = await call('ov_listing_state', { book: book() });
      editor.innerHTML = state.listing.description || '';
      counter.textContent = state.counter;
      kwList.querySelectorAll('.pub-kw').forEach((input, i) => (input.value = state.listing.keywords[i] || ''));
      catSection.querySelectorAll('.pub-cat').forEach((input, i) => (input.value = state.listing.categories[i] || ''));
      priceSection.querySelector('#pub-ebookPrice').value = Number(state.listing.ebookPrice).toFixed(2);
    },
  });

  body.append(descSection, kwSection, catSection, priceSection, fetchHolder);
  const dialog = openDialog({
    doc,
    title: 'Store Listing',
    body,
    className: 'pub-listing-dialog',
    buttons: [{ label: 'Done', value: null, cancel: true, default: true }],
  });
  await dialog.answer;
  await storing;
}
