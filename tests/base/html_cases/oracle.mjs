// Reads a JSON array of HTML fragments and prints, as a JSON array, what a
// browser's innerHTML getter returns after body.innerHTML = fragment. The
// doctype keeps the document out of quirks mode, as the app's own page is.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

const fragments = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const { document } = new JSDOM('<!DOCTYPE html><body>').window;
const written = fragments.map((html) => {
  document.body.innerHTML = html;
  return document.body.innerHTML;
});
process.stdout.write(JSON.stringify(written));
