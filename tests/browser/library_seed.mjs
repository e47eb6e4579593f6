// A generated library for the browser tests and the library benchmark: two
// pen names, series of a few books each, editions in two languages, and a
// few books the tests look for by name. Stored through the page's own bridge.
import { withBridge } from './serve_env.mjs';

export const PROFILES = [
  { id: 'pann0001', name: 'Ann Ash', color: '#2f4f7a', languages: ['en'] },
  { id: 'pbob0001', name: 'Bo Birch', color: '#8a3b2e', languages: ['en'] },
];
const SERIES = ['Tidewater', 'Ember Court', 'The Quiet Shore', 'Glass Orchard', 'Northbound', 'Paper Lanterns'];
const WORDS = ['Salt', 'Harbour', 'Winter', 'Lantern', 'Copper', 'Meadow', 'River', 'Ashes', 'Garden', 'Signal', 'Hollow', 'Crown'];

// `extra`: books to add as they are ({ id, title, profileId, seriesName, ... }).
export function generatedBooks(count, extra = []) {
  const books = [];
  for (let i = 0; i < count; i++) {
    const profile = PROFILES[i % 2];
    const inSeries = i % 7 !== 0;
    const title = `${WORDS[i % WORDS.length]} ${WORDS[(i * 7 + 3) % WORDS.length]} ${String(i + 1).padStart(3, '0')}`;
    books.push({
      id: 'bgen' + String(i).padStart(4, '0'),
      title,
      author: profile.name,
      profileId: profile.id,
      language: i % 17 === 0 ? 'de' : 'en',
      // Each pen name has three series of its own.
      ...(inSeries ? { seriesName: SERIES[(i % 2) * 3 + (Math.floor(i / 2) % 3)], seriesNumber: String(Math.floor(i / 6) + 1) } : {}),
      ...(i % 5 === 0 ? { editionLabel: 'Paperback' } : {}),
      ...(i % 4 === 0 ? { pubStatus: 'published' } : {}),
      savedAt: 1790000000000 + i * 60000,
      elements: [{ id: 'c' + i, type: 'chapter', title: 'One', html: '<p>The tide came in over the salt flats.</p>' }],
    });
  }
  for (const b of extra) books.push({ elements: [{ id: 'c-' + b.id, type: 'chapter', title: 'One', html: '<p>Words.</p>' }], savedAt: 1795000000000, ...b });
  return books;
}

export async function seedLibrary(page, books, profiles = PROFILES) {
  await withBridge(
    page,
    async (bridge, { books, profiles }) => {
      await bridge.deskCall('ov_store_add_profiles', { profiles });
      for (let i = 0; i < books.length; i += 25) await Promise.all(books.slice(i, i + 25).map((book) => bridge.deskCall('ov_store_put_book', { book })));
    },
    { books, profiles },
  );
}
