// Checking the languages of the library's books: each book's text is read
// once (its entry's `langChecked` then is 2) and its language guessed; a
// book that reads as another language than it says is changed, with a
// message that offers to put the old language back.
//
// checkLibraryLanguages(env): env = { call, entries(), saveMarks(marks),
//   change(id, fields) → whether the book changed, say(text, action),
//   languageName(code), changed() }

// The words of a book's elements, tags replaced by spaces.
export function bookText(book) {
  return (Array.isArray(book.elements) ? book.elements : []).map((e) => String((e && e.html) || '').replace(/<[^>]*>/g, ' ')).join(' ');
}

export function languageMessage(title, name) {
  return `“${String(title || '').trim() || 'Untitled'}” reads as ${name}, so its language is now ${name}`;
}

// A book's language may name its region ("en-GB", "pt-BR") where the guess
// only knows the language: British English that reads as English is left as it
// is, or its spelling dictionary, quotes and hyphenation would change. Bokmål
// and Nynorsk read as Norwegian.
export function primaryLanguage(code) {
  const primary = String(code || '').toLowerCase().split(/[-_]/)[0];
  return primary === 'nb' || primary === 'nn' ? 'no' : primary;
}

let running = null;
export function checkLibraryLanguages(env) {
  if (!running) running = run(env).finally(() => (running = null));
  return running;
}

async function run(env) {
  const marks = {};
  let changedAny = false;
  for (const entry of env.entries().filter((e) => !e.deleted && !(Number(e.langChecked) >= 2))) {
    let book = null;
    try {
      book = await env.call('ov_store_load_book', { id: entry.id });
    } catch {}
    if (!book) continue;
    marks[entry.id] = { langChecked: 2 };
    let guess = '';
    try {
      guess = await env.call('ov_guess_language', { text: bookText(book) });
    } catch {}
    const was = book.language || 'en';
    if (!guess || primaryLanguage(guess) === primaryLanguage(was)) continue;
    if (!(await env.change(entry.id, { language: guess, langChecked: 2 }))) continue;
    delete marks[entry.id];
    changedAny = true;
    const name = env.languageName(guess);
    env.say(languageMessage(book.title, name), { label: 'Undo', run: () => env.change(entry.id, { language: was, langChecked: 2 }).then(() => env.changed()) });
  }
  if (Object.keys(marks).length) await env.saveMarks(marks);
  if (changedAny || Object.keys(marks).length) env.changed();
}
