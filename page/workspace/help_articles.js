// The help articles the command search offers. Each is a page of the help
// site; choosing one opens that page in the author's web browser. The list is
// the page's own so the search finds articles without a network.

export const HELP_SITE = 'https://orvelle.app/help/';

// The address of an article's page (or of the help site's front page).
export function helpAddress(page = '') {
  return HELP_SITE + (page ? encodeURIComponent(page) : '');
}

// { page, title, category, description, keywords }
export const HELP_ARTICLES = [
  {
    page: 'getting-started',
    title: 'Getting Started',
    category: 'Basics',
    description: 'Make your first book, add chapters and see it as a reader will.',
    keywords: 'first book begin new tutorial start',
  },
  {
    page: 'library',
    title: 'The Library',
    category: 'Basics',
    description: 'Find, sort and group your books by pen name and series.',
    keywords: 'books shelf series pen name author profile',
  },
  {
    page: 'saving-and-backups',
    title: 'Saving and Backups',
    category: 'Basics',
    description: 'Where your books are kept, how saving works and how to get an older copy back.',
    keywords: 'save file backup restore version history lost',
  },
  {
    page: 'keyboard-shortcuts',
    title: 'Keyboard Shortcuts',
    category: 'Basics',
    description: 'Every shortcut, and how to reach every command from the keyboard.',
    keywords: 'keys shortcut keyboard hotkeys accessibility',
  },
  {
    page: 'importing',
    title: 'Importing a Manuscript',
    category: 'Import',
    description: 'Bring in a Word, Markdown, RTF or EPUB file and check how it was split into chapters.',
    keywords: 'import word docx manuscript chapters split convert',
  },
  {
    page: 'importing-scrivener',
    title: 'Importing from Scrivener',
    category: 'Import',
    description: 'Turn a Scrivener project into a book, folders and all.',
    keywords: 'scrivener project scriv binder folders',
  },
  {
    page: 'elements',
    title: 'Chapters, Parts and Other Elements',
    category: 'Writing',
    description: 'The kinds of pages a book holds, front matter to back matter, and how they are numbered.',
    keywords: 'chapter part volume front matter back matter title page copyright dedication',
  },
  {
    page: 'styles',
    title: 'Choosing a Book Style',
    category: 'Design',
    description: 'Pick a style for your headings, first lines and breaks, change it and save it for other books.',
    keywords: 'style design look heading font ornament drop cap',
  },
  {
    page: 'fonts',
    title: 'Using Your Own Fonts',
    category: 'Design',
    description: 'Add fonts you own or fonts from Google Fonts for headings and text.',
    keywords: 'font typeface add google licence',
  },
  {
    page: 'ebooks',
    title: 'Generating Ebooks',
    category: 'Publishing',
    description: 'Make the EPUB files each store wants, and check them before you upload.',
    keywords: 'epub kindle kobo apple nook google ebook generate export',
  },
  {
    page: 'print-books',
    title: 'Print Books: Trim Size, Margins and Bleed',
    category: 'Publishing',
    description: 'Set up a paperback or hardcover interior and read the page count it gives.',
    keywords: 'print paperback hardcover trim size margins bleed pdf',
  },
  {
    page: 'covers',
    title: 'Full-Wrap Covers',
    category: 'Publishing',
    description: 'Get a cover template with the right spine width, or build the full wrap here.',
    keywords: 'cover spine back cover template barcode wrap',
  },
  {
    page: 'uploading',
    title: 'Uploading to Amazon and Other Stores',
    category: 'Publishing',
    description: 'Which file goes where, and what each store asks you for.',
    keywords: 'upload amazon kdp store publish apple kobo barnes noble google ingramspark',
  },
  {
    page: 'store-listing',
    title: 'Store Listings, Keywords and Release Dates',
    category: 'Publishing',
    description: 'Write your description, choose keywords and plan the release.',
    keywords: 'description blurb keywords categories release date preorder',
  },
  {
    page: 'back-matter',
    title: 'Linked Back Matter',
    category: 'Publishing',
    description: 'Keep Also By, About the Author and newsletter pages current across all your books.',
    keywords: 'also by about the author newsletter store links back matter',
  },
  {
    page: 'word-files',
    title: 'Exporting a Word File',
    category: 'Publishing',
    description: 'Send your book to an editor or a narrator as a Word document.',
    keywords: 'word docx export editor narrator audiobook script',
  },
  {
    page: 'track-changes',
    title: 'Tracked Changes and Comments',
    category: 'Writing',
    description: 'Suggest changes, leave comments and accept or reject them.',
    keywords: 'track changes comments review editor accept reject',
  },
  {
    page: 'spelling',
    title: 'Spelling and Manuscript Health',
    category: 'Writing',
    description: 'Check spelling, repeated words, stray spaces and other slips.',
    keywords: 'spelling spell check health check errors typos',
  },
  {
    page: 'goals',
    title: 'Word Counts, Goals and Sprints',
    category: 'Writing',
    description: 'Set a daily goal, run a writing sprint and see your progress.',
    keywords: 'word count goal sprint progress daily target',
  },
  {
    page: 'interface',
    title: 'Designs, Dark Mode and Interface Size',
    category: 'Basics',
    description: 'Choose how Orvelle looks: its design, light or dark colours and the size of everything.',
    keywords: 'dark mode light theme appearance design bigger zoom size',
  },
  {
    page: 'whats-new',
    title: 'What’s New in Orvelle',
    category: 'Basics',
    description: 'The changes in each version of Orvelle.',
    keywords: 'release notes changes version update new',
  },
];

// The article of a page name.
export function helpArticle(page) {
  return HELP_ARTICLES.find((a) => a.page === page) || null;
}
