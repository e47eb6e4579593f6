// The language the interface formats numbers and dates in. Web views take it
// from the process's locale, and a POSIX locale ("C", "C.UTF-8", "POSIX",
// "en_GB.UTF-8@euro") is no language tag: `Intl` throws on it, which would
// stop a window from starting. Such names become their language tag, and
// anything unusable becomes "en".

const FALLBACK = 'en';

export function languageTag(raw) {
  let tag = String(raw || '').trim();
  // "de_DE.UTF-8@euro" → "de_DE" → "de-DE"
  tag = tag.replace(/[.@].*$/, '').replace(/_/g, '-');
  if (!tag || /^(c|posix)$/i.test(tag)) return FALLBACK;
  try {
    const [canonical] = Intl.getCanonicalLocales(tag);
    return canonical && Intl.NumberFormat.supportedLocalesOf([canonical]).length ? canonical : FALLBACK;
  } catch {
    return FALLBACK;
  }
}

export function pageLocale() {
  return languageTag(typeof navigator === 'undefined' ? '' : navigator.language);
}
