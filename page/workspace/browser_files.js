// Files in a browser window (`orvelle serve`): the person chooses them in the
// browser's own file chooser and saved files arrive as downloads. The page
// never names a path for the host to open, so no script in it can reach a
// file the person didn't choose; the host keeps each uploaded file under a
// path of its own making and answers that path.
//
//   chooseFiles(doc)                  → Promise<File[]> ([] when cancelled)
//   uploadFiles(files, call)          → Promise<string[]> the host's paths
//   downloadPath(name), isDownloadPath(path)
//       what a save dialog answers in a browser: a name, not a place
//   downloadBytes(doc, path, bytes)   offers the bytes as a download

// A path no file can have: "(" never starts a folder the host makes, and
// the host refuses a path outside the files chosen.
const DOWNLOAD_PREFIX = '/(download)/';

export function downloadPath(name) {
  const clean = String(name ?? '').replace(/[/\\]/g, ' ').trim() || 'Untitled';
  return DOWNLOAD_PREFIX + clean;
}

export function isDownloadPath(path) {
  return typeof path === 'string' && path.startsWith(DOWNLOAD_PREFIX) && path.length > DOWNLOAD_PREFIX.length;
}

export function chooseFiles(doc) {
  return new Promise((resolve) => {
    const input = doc.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.hidden = true;
    const done = (files) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () => done([...(input.files || [])]), { once: true });
    input.addEventListener('cancel', () => done([]), { once: true });
    doc.body.append(input);
    input.click();
  });
}

// call(name, bytes, headers): the bridge's command call with a raw body.
export async function uploadFiles(files, call) {
  const paths = [];
  for (const file of files) {
    const bytes = await file.arrayBuffer();
    paths.push(await call('ov_web_upload', bytes, { 'x-name': encodeURIComponent(file.name) }));
  }
  return paths;
}

export function downloadBytes(doc, path, bytes) {
  const view = doc.defaultView;
  const url = view.URL.createObjectURL(new view.Blob([bytes], { type: 'application/octet-stream' }));
  const link = doc.createElement('a');
  link.href = url;
  link.download = path.slice(DOWNLOAD_PREFIX.length);
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the bytes once the click is handled.
  view.setTimeout(() => view.URL.revokeObjectURL(url), 60000);
}
