// Bringing a book from outside (a book file, a library backup) into the
// library: the edition label its file name suggests, the check for a copy
// already there, and the three answers to it.
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// What a replaced book keeps from the library's copy when the new one has none.
constexpr const char* INHERITED[] = {"profileId", "seriesName", "seriesNumber", "codexDeleted"};

// Keys for comparing books ignore case and surrounding white space, so "  The Road " and "the
// road" give the same key.
std::string sameKey(std::string_view value) { return text::toLower(text::trim(value)); }

// Only ASCII letters, digits and the underscore count, so every byte of a multi-byte UTF-8 letter
// is a separator for hasWord.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The position after any white space from `pos`.
std::size_t skipSpace(std::string_view s, std::size_t pos) {
    // Each step decodes one code point into `next` and advances only while it is white space by
    // text::isJsWhiteSpace. The result never passes the end, so the substr in hasPair always
    // starts in range.
    while (pos < s.size()) {
        std::size_t next = pos;
        if (!text::isJsWhiteSpace(text::nextCodePoint(s, next))) break;
        pos = next;
    }
    return pos;
}

// `first`, any white space, then `second`, anywhere in `s`.
bool hasPair(std::string_view s, std::string_view first, std::string_view second) {
    // Every occurrence of `first` is tried, restarting one byte after the last. Zero spaces are
    // allowed between the two, so both "large  print" and "largeprint" match.
    for (std::size_t at = s.find(first); at != std::string_view::npos; at = s.find(first, at + 1)) {
        std::size_t next = skipSpace(s, at + first.size());
        if (s.substr(next, second.size()) == second) return true;
    }
    return false;
}

// A whole-word match: "print-run" matches "print" because '-' is not a word character, while
// "reprint" does not.
bool hasWord(std::string_view s, std::string_view word) {
    for (std::size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
        bool startOk = at == 0 || !isWordChar(s[at - 1]);
        std::size_t end = at + word.size();
        if (startOk && (end == s.size() || !isWordChar(s[end]))) return true;
    }
    return false;
}

// A field counts as empty when it is missing, null, "", [] or {}. false and 0 are values, so they
// are kept over inherited ones.
bool isEmptyField(const Json& book, const char* key) {
    auto it = book.find(key);
    return it == book.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty()) ||
           ((it->is_array() || it->is_object()) && it->empty());
}

}  // namespace

// The checks run in order of precedence. "large print paperback" gives "Large Print", and "Print"
// is tried last so it never hides the others. For example, "books/Novel_Paperback.epub" has stem
// "Novel_Paperback", its words contain "paperback", and the result is "Paperback". A name such as
// ".epub", whose only dot is first, keeps its dot.
std::string guessEditionLabel(std::string_view fileName, std::string_view subtitle) {
    std::string_view stem = fileName;
    if (std::size_t slash = stem.rfind('/'); slash != std::string_view::npos) stem = stem.substr(slash + 1);
    if (std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    // The space keeps the last word of the file name from joining the first word of the subtitle.
    std::string words = text::toLower(std::string(stem) + " " + std::string(subtitle));
    if (hasPair(words, "large", "print")) return "Large Print";
    if (words.find("paperback") != std::string::npos) return "Paperback";
    if (hasPair(words, "hard", "cover") || words.find("hardback") != std::string::npos) return "Hardcover";
    if (hasWord(words, "print")) return "Print";
    return "";
}

// A duplicate matches on all four keys: title, author, language with empty read as "en", and
// edition label. A book in "" therefore matches an entry in "en". An untitled book never has a
// duplicate, deleted entries are passed over, and the first match in index order wins.
std::optional<Json> Store::findDuplicateIn(const Json& book) {
    std::string title = sameKey(str(book, "title"));
    if (title.empty()) return std::nullopt;
    auto languageOf = [](const Json& record) {
        std::string language = sameKey(str(record, "language"));
        return language.empty() ? std::string("en") : language;
    };
    std::string author = sameKey(str(book, "author"));
    std::string language = languageOf(book);
    std::string edition = sameKey(str(book, "editionLabel"));
    for (const Json& entry : indexIn()) {
        if (!entry.is_object() || entryMarked(entry, "deleted")) continue;
        if (sameKey(str(entry, "title")) == title && sameKey(str(entry, "author")) == author &&
            languageOf(entry) == language && sameKey(str(entry, "editionLabel")) == edition)
            return entry;
    }
    return std::nullopt;
}

// The loop ends only on an id with no stored text, so an imported book never overwrites another
// one.
void Store::addToLibraryIn(Json& book) {
    std::string id = str(book, "id");
    // A book file from elsewhere may carry the id of a different book here.
    while (id.empty() || bookTextIn(id)) {
        book.erase("id");
        id = ensureBookId(book);
    }
    // The save time is strictly after the last recorded save of this id. With the clock at 1000
    // and a mark of 1000, savedAt becomes 1001, even if the clock has gone back.
    std::int64_t mark = asInt64(metaIn("saved:" + id).value_or(0));
    std::int64_t savedAt = std::max(now(), mark + 1);
    book["savedAt"] = savedAt;
    putBookTextIn(id, json::stringify(book));
    touchIndexIn(book, false);
    putMetaIn("saved:" + id, savedAt);
}

// The public form of findDuplicateIn, run through guarded so its outcome comes back as a Result.
Result<std::optional<Json>> Store::findDuplicate(const Json& book) {
    return guarded([&]() -> Result<std::optional<Json>> { return findDuplicateIn(book); });
}

// A record without elements is refused before any transaction. Everything after that runs in one
// write transaction, so an import is stored whole or not at all.
Result<ImportOutcome> Store::importBook(Json book, std::string_view fileName, Duplicates duplicates) {
    if (!book.is_object() || !book.contains("elements")) return fail(UNREADABLE_BOOK);
    return guarded([&]() -> Result<ImportOutcome> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        // A label already on the book is never replaced by a guess.
        if (str(book, "editionLabel").empty()) {
            std::string label = guessEditionLabel(fileName, str(book, "subtitle"));
            if (!label.empty()) book["editionLabel"] = label;
        }
        ImportOutcome out;
        out.title = str(book, "title");
        std::optional<Json> twin = findDuplicateIn(book);
        // Nothing is written; the existing book's id is returned in its place.
        if (twin && duplicates == Duplicates::KeepLibrary) {
            out.kind = ImportOutcome::Kind::KeptLibrary;
            out.id = str(*twin, "id");
            transaction.commit();
            return out;
        }
        if (twin && duplicates == Duplicates::Replace) {
            std::string id = str(*twin, "id");
            auto text = bookTextIn(id);
            // When the stored copy can't be parsed, the book is still replaced, but with no
            // history version and nothing inherited.
            std::optional<Json> library = text ? parseStored(*text) : std::nullopt;
            if (library && library->is_object()) {
                // The library's text goes into the history first.
                addVersionIn(*library, REASON_BEFORE_IMPORTING, *text);
                for (const char* key : INHERITED)
                    if (isEmptyField(book, key) && !isEmptyField(*library, key)) book[key] = (*library)[key];
            }
            // The new book takes the old id, and with it the old book's index entry and save mark,
            // using the same save-time rule as addToLibraryIn.
            book["id"] = id;
            std::int64_t mark = asInt64(metaIn("saved:" + id).value_or(0));
            std::int64_t savedAt = std::max(now(), mark + 1);
            book["savedAt"] = savedAt;
            putBookTextIn(id, json::stringify(book));
            touchIndexIn(book, false);
            putMetaIn("saved:" + id, savedAt);
            transaction.commit();
            out.kind = ImportOutcome::Kind::Replaced;
            out.id = id;
            return out;
        }
        // Names are tried from "Title (2)" upward until one is no entry's copyName, deleted
        // entries included. With "Dune (2)" already listed, the new copy becomes "Dune (3)".
        // indexEntryOf lists fileName as copyName because it differs from the title.
        if (twin) {
            // Keep both: the new copy is named apart from the title.
            std::string base = text::trim(str(book, "title"));
            if (base.empty()) base = "Untitled";
            Json index = indexIn();
            for (int n = 2;; ++n) {
                std::string name = base + " (" + std::to_string(n) + ")";
                bool used = false;
                for (const Json& entry : index) used = used || str(entry, "copyName") == name;
                if (!used) {
                    book["fileName"] = name;
                    break;
                }
            }
        }
        // Both a book with no duplicate and a kept-both copy are added as new books.
        addToLibraryIn(book);
        transaction.commit();
        out.kind = ImportOutcome::Kind::Added;
        out.id = str(book, "id");
        return out;
    });
}

}  // namespace orvelle::model
