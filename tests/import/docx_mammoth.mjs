// Test oracle: converts a Word file with the mammoth library and the book
// style map, then prints the blocks of that HTML and of the engine's HTML
// (read from a file) in one comparable form, one block a line:
//
//   node docx_mammoth.mjs FILE.docx ENGINE.html
//
// prints "mammoth" lines, a line "---", then "engine" lines. What the library
// does not do by design is taken out of both: bookmarks, note back-links, the
// note numbers' brackets, tracked deletions and comment anchors (the library
// drops deletions and comments), and the finer conversation classes that the
// engine's own pre-pass adds.
import fs from "node:fs";
import mammoth from "mammoth";
import { JSDOM } from "jsdom";

const STYLE_MAP = [
  "p[style-name='Vellum Block Quote'] => blockquote > p:fresh",
  "p[style-name='Orvelle Block Quote'] => blockquote > p:fresh",
  "p[style-name='Quote'] => blockquote > p:fresh",
  "p[style-name='Block Text'] => blockquote > p:fresh",
  "p[style-name='Intense Quote'] => blockquote > p:fresh",
  "p[style-name='Title'] => p.doc-title:fresh",
  "p[style-name='Subtitle'] => p.doc-subtitle:fresh",
  "p[style-name='Author'] => p.doc-author:fresh",
  "p[style-name='Date'] => p.doc-date:fresh",
  "p[style-name='Vellum Verse'] => blockquote.verse > p:fresh",
  "p[style-name='Orvelle Verse'] => blockquote.verse > p:fresh",
  "p[style-name='Vellum Attribution'] => p.attribution:fresh",
  "p[style-name='Orvelle Attribution'] => p.attribution:fresh",
  "p[style-name='Vellum Flush Left'] => div.center.left > p:fresh",
  "p[style-name='Orvelle Flush Left'] => div.center.left > p:fresh",
  "p[style-name='Vellum Centered Text'] => div.center > p:fresh",
  "p[style-name='Orvelle Centered Text'] => div.center > p:fresh",
  "p[style-name='Orvelle Direct Centered'] => div.center > p:fresh",
  "p[style-name='Vellum Text Conversation'] => div.texts > p.them:fresh",
  "p[style-name='Orvelle Text Conversation'] => div.texts > p.them:fresh",
  "p[style-name='Vamel Sent Message'] => div.texts > p.me:fresh",
  "p[style-name='Vamel Contact Name'] => div.texts > p.contact:fresh",
  "p[style-name='Orvelle Code'] => pre.code:separator('\\n')",
  "p[style-name='Vamel Code'] => pre.code:separator('\\n')",
  "p[style-name='Vamel Callout Title'] => div.callout > p.callout-title:fresh",
  "p[style-name='Orvelle Callout Title'] => div.callout > p.callout-title:fresh",
  "p[style-name='Vamel Callout'] => div.callout > p:fresh",
  "p[style-name='Orvelle Callout'] => div.callout > p:fresh",
  "p[style-name='Vamel Note Deep'] => div.note > p.nal-deep:fresh",
  "p[style-name='Vamel Note Left'] => div.note > p.nal-left:fresh",
  "p[style-name='Vamel Note Center'] => div.note > p.nal-center:fresh",
  "p[style-name='Vamel Note Right'] => div.note > p.nal-right:fresh",
  "p[style-name='Vellum Written Note'] => div.note > p:fresh",
  "p[style-name='Orvelle Written Note'] => div.note > p:fresh",
  "p[style-name='Vellum Inline Image'] => p.inline-image:fresh",
  "p[style-name='Orvelle Inline Image'] => p.inline-image:fresh",
  "p[style-name='Vellum Element Subtitle'] => p.el-subtitle:fresh",
  "p[style-name='Orvelle Element Subtitle'] => p.el-subtitle:fresh",
  "p[style-name='Vellum Element Author'] => p.el-author:fresh",
  "p[style-name='Orvelle Element Author'] => p.el-author:fresh",
  "p[style-name='Vellum Hidden Heading'] => h1.hidden-heading:fresh",
  "p[style-name='Orvelle Hidden Heading'] => h1.hidden-heading:fresh",
  "r[style-name='Vellum Small Caps'] => span.smallcaps",
  "r[style-name='Orvelle Small Caps'] => span.smallcaps",
  "small-caps => span.smallcaps",
  "r[style-name='Vellum Monospace'] => span.mono",
  "r[style-name='Orvelle Monospace'] => span.mono",
  "r[style-name='Vellum Sans Serif'] => span.sans",
  "r[style-name='Orvelle Sans Serif'] => span.sans",
  "u => span.underline",
];

function isBreakText(text) {
  return /^\s*(?:[*#~•·⁂❦]\s*){1,5}$/.test(text);
}

// Directly centred plain paragraphs, as the engine reads them.
function wordCentered(element) {
  if (element.type !== "paragraph" || element.alignment !== "center") return element;
  const name = (element.styleName || "").replace(/ /g, "").toLowerCase();
  if (name && name !== "normal" && name !== "bodytext" && name !== "firstparagraph") return element;
  const text = [];
  (function walk(e) {
    if (e.type === "text") text.push(e.value);
    (e.children || []).forEach(walk);
  })(element);
  const t = text.join("").trim();
  if (!t || isBreakText(t)) return element;
  return { ...element, styleName: "Orvelle Direct Centered", styleId: "OrvelleDirectCentered" };
}

// Stanzas, as the engine reads them: a quotation whose lines are broken by
// hand, or a body paragraph of three or more short hand-broken lines.
const QUOTE_STYLES = ["quote", "blocktext", "intensequote", "vellumblockquote", "orvelleblockquote"];
function wordVerse(element) {
  if (element.type !== "paragraph") return element;
  const name = (element.styleName || "").replace(/ /g, "").toLowerCase();
  const lines = [""];
  let breaks = 0;
  (function walk(e) {
    if (e.type === "text") lines[lines.length - 1] += e.value;
    if (e.type === "break" && e.breakType === "line") {
      lines.push("");
      breaks++;
    }
    (e.children || []).forEach(walk);
  })(element);
  if (!breaks) return element;
  const plain = !name || name === "normal" || name === "bodytext" || name === "firstparagraph";
  const short = lines.length >= 3 && lines.every((l) => l.trim() && [...l.trim()].length <= 80);
  if (QUOTE_STYLES.includes(name) || (plain && short && !element.numbering)) {
    return { ...element, styleName: "Orvelle Verse", styleId: "OrvelleVerse" };
  }
  return element;
}

function normalise(html) {
  const doc = new JSDOM(`<body>${html}</body>`).window.document;
  const body = doc.body;
  const drop = (sel) => body.querySelectorAll(sel).forEach((e) => e.remove());
  const unwrap = (sel) =>
    body.querySelectorAll(sel).forEach((e) => e.replaceWith(...e.childNodes));
  drop("a[id]:not([href])");
  body.querySelectorAll('a[href^="#footnote-ref"], a[href^="#endnote-ref"]').forEach((a) => {
    // After a note that ends in a quote the library starts a paragraph of its own for the back-link.
    const p = a.parentElement;
    a.remove();
    if (p && p.tagName === "P" && !p.textContent.trim() && !p.querySelector("img")) p.remove();
  });
  // The engine reads a horizontal line as a scene break; the library gives
  // the empty paragraph that holds it.
  body.querySelectorAll("hr").forEach((e) => e.replaceWith(doc.createElement("p")));
  // The library's paragraph transform does not reach notes, so verse read in
  // a note is compared as the quotation it was.
  body.querySelectorAll("li blockquote.verse").forEach((e) => e.removeAttribute("class"));
  drop("del.tc");
  unwrap("ins.tc");
  unwrap("span.cmt");
  body.querySelectorAll('sup > a[href^="#footnote-"], sup > a[href^="#endnote-"]').forEach((a) => {
    a.textContent = a.textContent.replace(/^\[|\]$/g, "");
    a.removeAttribute("href");  // the library numbers by the note's id in the file, the engine in order
  });
  body.querySelectorAll("div.texts > p").forEach((p) => p.removeAttribute("class"));
  // The engine writes note line placements as data-nal straight away.
  body.querySelectorAll("div.note > p").forEach((p) => p.removeAttribute("class"));
  body.querySelectorAll("*").forEach((e) => {
    const kept = [...e.attributes]
      .filter((a) => ["href", "src", "class", "colspan", "rowspan", "alt"].includes(a.name))
      .map((a) => [a.name, a.value])
      .sort();
    for (const attr of [...e.attributes]) e.removeAttribute(attr.name);
    for (const [name, value] of kept) e.setAttribute(name, value);
  });
  body.normalize();
  const lines = [];
  for (const child of body.children) {
    // The library puts a space before each note back-link it writes.
    const inner = child.innerHTML.replace(/\s+/g, " ").replace(/ <\/p>/g, "</p>").trim();
    lines.push(`${child.tagName.toLowerCase()}${child.className ? "." + child.className : ""} ${inner}`);
  }
  return lines.join("\n");
}

const [file, engineFile] = process.argv.slice(2);
const result = await mammoth.convertToHtml(
  { path: file },
  {
    styleMap: STYLE_MAP,
    includeDefaultStyleMap: true,
    ignoreEmptyParagraphs: false,
    transformDocument: mammoth.transforms.paragraph((p) => wordVerse(wordCentered(p))),
  },
);
process.stdout.write(normalise(result.value) + "\n---\n" + normalise(fs.readFileSync(engineFile, "utf8")) + "\n");
