// The oracle for the HTML safety check: the real DOMPurify in jsdom, set up
// the way the page sets it up (HTML profile, our forbidden tags and
// attributes, extra attributes, and the attribute hook written from the
// content rules), run over the sanitiser corpus.
//
//   node sanitize_oracle.mjs cases DIR    JSON object: case id -> DOMPurify output
//   node sanitize_oracle.mjs dom-names    JSON list: names `in` document or a form
//
// The corpus is every *.cases file (cases separated by lines "@@@ name") and
// every *.json file (a list of {"id", "html"}) in DIR; a case's id is the file
// name, a colon and its name. sanitize_oracle_test.cpp reads it the same way.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import createDOMPurify from 'dompurify';

const SAFE_IMG = /^data:image\/(png|jpeg|jpg|gif|webp|bmp|avif|svg\+xml)(;[a-z0-9=.+-]+)*,[^"'<>\s\\`]*$/i;

const tame = (v) => v.replace(/'/g, '\u2019').replace(/"/g, '\u201D').replace(/[<>;{}()\\`]/g, '');
const unsafeKey = (k) => k === '__proto__' || k === 'constructor' || k === 'prototype' || /[<>"'`;{}()\\]/.test(k);
const isWebAddress = (v) => /^https?:\/\//i.test(v) && !/["'<>`\\\s]/.test(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function cleanStoreIds(raw) {
  let parsed;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return '{}';
  }
  const out = {};
  if (isObject(parsed)) {
    for (const [platform, entry] of Object.entries(parsed)) {
      if (unsafeKey(platform) || !isObject(entry)) continue;
      const clean = {};
      for (const [field, value] of Object.entries(entry)) {
        if (unsafeKey(field) || typeof value !== 'string') continue;
        if (field === 'custom') {
          if (isWebAddress(value)) clean[field] = value;
        } else {
          clean[field] = tame(value);
        }
      }
      out[platform] = clean;
    }
  }
  return JSON.stringify(out);
}

// CSS as its reader sees it: escapes decoded, comments dropped.
function decodeEscapes(s) {
  let out = '';
  let i = 0;
  const isHex = (c) => /^[0-9a-fA-F]$/.test(c);
  const isNewline = (c) => c === '\n' || c === '\r' || c === '\f';
  while (i < s.length) {
    const c = s[i];
    if (c !== '\\') {
      out += c;
      i += 1;
      continue;
    }
    if (i + 1 >= s.length || isNewline(s[i + 1])) {
      out += c;
      i += 1;
      continue;
    }
    if (isHex(s[i + 1])) {
      let j = i + 1;
      let hex = '';
      while (hex.length < 6 && j < s.length && isHex(s[j])) hex += s[j++];
      if (j < s.length && (s[j] === ' ' || s[j] === '\t' || isNewline(s[j]))) {
        j += s[j] === '\r' && s[j + 1] === '\n' ? 2 : 1;
      }
      let cp = parseInt(hex, 16);
      if (cp === 0 || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) cp = 0xfffd;
      out += String.fromCodePoint(cp);
      i = j;
      continue;
    }
    const next = String.fromCodePoint(s.codePointAt(i + 1));
    out += next;
    i += 1 + next.length;
  }
  return out;
}

function stripComments(s) {
  let out = '';
  let i = 0;
  const isNewline = (c) => c === '\n' || c === '\r' || c === '\f';
  while (i < s.length) {
    const c = s[i];
    if (c === '\\') {
      out += s.slice(i, i + 2);
      i += 2;
    } else if (c === '"' || c === "'") {
      out += s[i++];
      while (i < s.length) {
        if (s[i] === '\\') {
          out += s.slice(i, i + 2);
          i += 2;
          continue;
        }
        const d = s[i++];
        out += d;
        if (d === c || isNewline(d)) break;
      }
    } else if (c === '/' && s[i + 1] === '*') {
      const end = s.indexOf('*/', i + 2);
      if (end < 0) break;
      i = end + 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

const hasForbiddenWord = (lower) => /@import|image-set|-moz-binding|(url|expression)\s*\(|behavior\s*:/.test(lower);
const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

function isSafeStyle(css) {
  const decoded = decodeEscapes(stripComments(css));
  if (decoded.includes('\\')) return false;
  return !hasForbiddenWord(asciiLower(decoded)) && !hasForbiddenWord(asciiLower(stripComments(decoded)));
}

function contentRules(node, data) {
  const name = data.attrName;
  const value = data.attrValue;
  if (name === 'src') {
    if (!SAFE_IMG.test(value)) data.keepAttr = false;
  } else if (name === 'href' || name === 'xlink:href') {
    if (!/^(https?:|mailto:|#)/i.test(value.trim())) data.keepAttr = false;
  } else if (name === 'data-ids') {
    data.attrValue = cleanStoreIds(value);
  } else if (name.startsWith('data-')) {
    if (/[<>"'`;{}()\\]/.test(value)) data.keepAttr = false;
  } else if (name === 'style') {
    if (!isSafeStyle(value)) data.keepAttr = false;
  }
}

const CONFIG = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'dialog', 'template', 'slot',
    'video', 'audio', 'source', 'track', 'picture'],
  FORBID_ATTR: ['srcset', 'action', 'formaction', 'ping', 'background', 'poster', 'target', 'usemap'],
  ADD_ATTR: ['contenteditable', 'colspan', 'rowspan', 'spellcheck'],
};

function readCorpus(dir) {
  const cases = [];
  for (const file of readdirSync(dir).sort()) {
    const text = readFileSync(join(dir, file), 'utf8');
    if (file.endsWith('.json')) {
      for (const c of JSON.parse(text)) cases.push({ id: `${file}:${c.id}`, html: c.html });
    } else if (file.endsWith('.cases')) {
      const lines = text.split('\n');
      if (lines.length && lines[lines.length - 1] === '') lines.pop();
      let current = null;
      for (const line of lines) {
        if (line.startsWith('@@@ ')) {
          current = { id: `${file}:${line.slice(4).trim()}`, lines: [] };
          cases.push(current);
        } else if (current) {
          current.lines.push(line);
        }
      }
    }
  }
  return cases.map((c) => ({ id: c.id, html: c.html ?? c.lines.join('\n') }));
}

const { window } = new JSDOM('');
const mode = process.argv[2];
if (mode === 'cases') {
  const DOMPurify = createDOMPurify(window);
  DOMPurify.addHook('uponSanitizeAttribute', contentRules);
  const out = {};
  for (const c of readCorpus(process.argv[3])) out[c.id] = DOMPurify.sanitize(c.html, CONFIG);
  process.stdout.write(JSON.stringify(out));
} else if (mode === 'dom-names') {
  // DOMPurify tests `value in document || value in formElement` on an inert
  // document; list every name for which that holds.
  const doc = window.document.createElement('template').content.ownerDocument;
  const form = doc.createElement('form');
  const names = new Set();
  for (const start of [doc, form]) {
    for (let p = start; p; p = Object.getPrototypeOf(p)) {
      for (const n of Object.getOwnPropertyNames(p)) names.add(n);
    }
  }
  process.stdout.write(JSON.stringify([...names].filter((n) => n in doc || n in form).sort()));
} else {
  process.stderr.write('usage: sanitize_oracle.mjs cases DIR | dom-names\n');
  process.exit(2);
}
