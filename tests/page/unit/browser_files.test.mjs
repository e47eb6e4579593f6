// Files in a browser window: the browser's own chooser, uploads that come
// back as the host's paths, and saves that leave as downloads under a name
// that never reaches the host as a place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import {
  chooseFiles,
  downloadBytes,
  downloadPath,
  isDownloadPath,
  uploadFiles,
} from '../../../page/workspace/browser_files.js';

function page() {
  const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');
  return { dom, doc: dom.window.document };
}

test('the chooser is the browser’s file input, and cancelling chooses nothing', async (t) => {
  await t.test('chosen', async () => {
    const { dom, doc } = page();
    const file = new dom.window.File(['# A'], 'a.md');
    let input = null;
    dom.window.HTMLInputElement.prototype.click = function () {
      input = this;
      Object.defineProperty(this, 'files', { value: [file] });
      this.dispatchEvent(new dom.window.Event('change'));
    };
    const files = await chooseFiles(doc);
    assert.equal(input.type, 'file');
    assert.equal(input.multiple, true);
    assert.deepEqual(files, [file]);
    assert.equal(doc.querySelector('input'), null, 'the input goes once answered');
  });
  await t.test('cancelled', async () => {
    const { dom, doc } = page();
    dom.window.HTMLInputElement.prototype.click = function () {
      this.dispatchEvent(new dom.window.Event('cancel'));
    };
    assert.deepEqual(await chooseFiles(doc), []);
    assert.equal(doc.querySelector('input'), null);
  });
});

test('each chosen file is uploaded with its name, and the host’s paths come back', async () => {
  const calls = [];
  const call = async (name, bytes, headers) => {
    calls.push({ name, text: Buffer.from(bytes).toString(), headers });
    return '/tmp/orvelle-uploads-x/' + calls.length + '/' + decodeURIComponent(headers['x-name']);
  };
  const files = [new File(['one'], 'Chapter 1.docx'), new File(['two'], 'a/b%.md')];
  const paths = await uploadFiles(files, call);
  assert.deepEqual(paths, ['/tmp/orvelle-uploads-x/1/Chapter 1.docx', '/tmp/orvelle-uploads-x/2/a/b%.md']);
  assert.deepEqual(
    calls.map((c) => [c.name, c.text, c.headers['x-name']]),
    [
      ['ov_web_upload', 'one', 'Chapter%201.docx'],
      ['ov_web_upload', 'two', 'a%2Fb%25.md'],
    ],
  );
});

test('a save answers a download, never a place', () => {
  for (const [name, path] of [
    ['Dusk.epub', '/(download)/Dusk.epub'],
    ['../../etc/passwd', '/(download)/.. .. etc passwd'],
    ['', '/(download)/Untitled'],
    [undefined, '/(download)/Untitled'],
  ]) {
    assert.equal(downloadPath(name), path, String(name));
    assert.equal(isDownloadPath(path), true);
  }
  for (const path of ['/home/a/Dusk.epub', '/(download)/', '(download)/x', null, 7]) assert.equal(isDownloadPath(path), false, String(path));
});

test('a download goes as a link named after the file', () => {
  const { dom, doc } = page();
  const clicked = [];
  dom.window.HTMLAnchorElement.prototype.click = function () {
    clicked.push({ name: this.download, href: this.href });
  };
  dom.window.URL.createObjectURL = () => 'blob:x';
  dom.window.URL.revokeObjectURL = () => {};
  downloadBytes(doc, downloadPath('Dusk.epub'), new Uint8Array([80, 75]));
  assert.deepEqual(clicked, [{ name: 'Dusk.epub', href: 'blob:x' }]);
  assert.equal(doc.querySelector('a'), null);
});
