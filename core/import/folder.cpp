// Importing a whole folder or a drop of many files: which files are books at
// all, a rough word count of each without converting it, and the proposal the
// author confirms: notes, short files and second copies of one book stay
// unticked, so a writing folder doesn't flood the library.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/import/convert_util.h"
#include "core/import/docx_package.h"
#include "core/import/folder.h"
#include "core/import/manuscript.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

// Extensions in order of preference when one book turns up in several formats. A lower index is
// the better copy, so a .docx beats an .epub of the same name.
const std::vector<std::string>& folderRank() {
    static const std::vector<std::string> rank = {"vellum", "scriv", "orvelle", "docx", "epub", "odt", "rtf",
                                                  "md", "markdown", "html", "htm", "xhtml", "txt", "text"};
    return rank;
}

// Gives the index of an extension in that ranking. An extension not in the list gets the list's
// size (14), which ranks below every listed one.
std::size_t rankOf(std::string_view ext) {
    const auto& r = folderRank();
    auto it = std::find(r.begin(), r.end(), ext);
    return static_cast<std::size_t>(it - r.begin());
}

// Splits a relative path at both '/' and '\' and drops empty pieces, so "a//b/" gives {"a","b"}
// and a path of only separators gives none.
std::vector<std::string> pathParts(std::string_view rel) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rel) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Drops everything from '<' to '>' and puts a space where each tag ended, so "<b>one</b>two" keeps
// "one" and "two" apart. Entities are left for the caller to unescape.
std::string stripTags(std::string_view s) {
    std::string out;
    bool tag = false;
    for (char c : s) {
        if (c == '<') tag = true;
        else if (c == '>') {
            tag = false;
            out += ' ';
        } else if (!tag) out += c;
    }
    return out;
}

// Reads the text of a word-processor XML part. A space goes in before each closing Word paragraph
// (w:p) or OpenDocument paragraph or heading (text:p, text:h), then tags are stripped and entities
// unescaped.
std::string xmlText(std::string_view xml) {
    std::string spaced;
    spaced.reserve(xml.size());
    for (std::size_t i = 0; i < xml.size(); ++i) {
        // Paragraph ends become spaces so words of two paragraphs stay two.
        if (xml.compare(i, 6, "</w:p>") == 0 || xml.compare(i, 9, "</text:p>") == 0 || xml.compare(i, 9, "</text:h>") == 0)
            spaced += ' ';
        spaced += xml[i];
    }
    return render::unescapeHTML(stripTags(spaced));
}

// Reads RTF only well enough to count words. A stack holds, for each brace group, whether it is
// skipped. A group opened with "{\*", and every group inside a skipped one, is skipped. The
// outermost entry is never popped, so a stray '}' cannot empty the stack.
std::string rtfText(std::string_view s) {
    std::string out;
    std::vector<bool> skip{false};
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '{') {
            bool starred = s.compare(i + 1, 2, "\\*") == 0;
            skip.push_back(skip.back() || starred);
            continue;
        }
        if (c == '}') {
            if (skip.size() > 1) skip.pop_back();
            continue;
        }
        // A control word is read past with its letters, an optional signed number and one
        // delimiting space, and it stands as a space. "\'hh" is a hex-escaped character: i moves
        // three and the loop one more, past the backslash, quote and two digits.
        if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                i += 3;
                out += ' ';
                continue;
            }
            std::size_t j = i + 1;
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
            while (j < s.size() && (s[j] == '-' || std::isdigit(static_cast<unsigned char>(s[j])))) ++j;
            if (j < s.size() && s[j] == ' ') ++j;
            // With nothing after the backslash that the scans accept (a control symbol such as
            // "\{"), j is i + 1 and the loop's increment passes the symbol too. Otherwise i lands
            // on the last consumed character. For example, in "\b0 x" j stops at index 4, i
            // becomes 3, and the loop resumes at 'x'.
            i = (j == i + 1 ? j : j - 1);
            out += ' ';
            continue;
        }
        // Plain characters count only outside skipped groups, while control words add their space
        // even inside them.
        if (!skip.back()) out += c;
    }
    return out;
}

// Parses the page and detaches script and style elements so their code is not counted. Then it
// joins every remaining text node, each followed by a space.
std::string htmlText(std::string_view s) {
    auto root = html::parseDocument(text::toValidUtf8(s));
    for (html::Node* n : root->querySelectorAll("script, style")) n->detach();
    std::string out;
    root->forEach([&](html::Node& n) {
        if (n.isText()) out += n.text + " ";
        return true;
    });
    return out;
}

}  // namespace

// Lowers the name, treats '_', '.', '-' and both slashes as spaces, and splits it into runs of
// letters and digits, so "Plot_Outline-v2.docx" gives plot, outline, v2, docx. Any word in ONE, or
// two neighbouring words forming a pair in TWO ("to do", "world building"), marks notes. Matching
// is whole-word, so "notebook" does not match.
bool isNotesName(std::string_view nameIn) {
    std::string t = text::toLower(nameIn);
    for (char& c : t)
        if (c == '_' || c == '.' || c == '-' || c == '/' || c == '\\') c = ' ';
    std::vector<std::string> words;
    std::string cur;
    for (std::size_t pos = 0; pos < t.size();) {
        std::size_t before = pos;
        char32_t c = text::nextCodePoint(t, pos);
        if (text::isLetterOrDigit(c)) {
            cur.append(t, before, pos - before);
        } else if (!cur.empty()) {
            words.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) words.push_back(cur);
    static const std::set<std::string> ONE = {
        "note", "notes", "outline", "outlines", "synopsis", "synopses", "blurb", "blurbs", "bio", "bios",
        "biography", "research", "idea", "ideas", "plot", "plotting", "character", "characters", "timeline",
        "timelines", "todo", "bible", "worldbuilding", "brainstorm", "brainstorming", "summary", "summaries",
        "description", "descriptions", "keyword", "keywords", "adcopy", "newsletter", "newsletters", "marketing",
        "pitch", "query", "feedback", "beta", "arc", "backcover", "covercopy", "beatsheet", "recap", "cast"};
    static const std::set<std::pair<std::string, std::string>> TWO = {
        {"to", "do"},     {"world", "building"}, {"ad", "copy"},    {"back", "cover"},
        {"cover", "copy"}, {"beat", "sheet"},    {"scene", "list"}, {"scenes", "list"}};
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (ONE.count(words[i])) return true;
        if (i + 1 < words.size() && TWO.count({words[i], words[i + 1]})) return true;
    }
    return false;
}

// There is no count for packages, zips and ebooks, or past 20 000 000 bytes. DOCX and ODT are
// opened as zips under the manuscript limits and read from their main body part. RTF and HTML lose
// their markup, and anything else is read as text made valid UTF-8.
std::optional<std::size_t> roughWords(std::string_view name, std::string_view bytes) {
    std::string ext = extensionOf(name);
    static const std::set<std::string> NONE = {"vellum", "scriv", "zip", "orvelle", "epub"};
    if (NONE.count(ext) || bytes.size() > 20000000) return std::nullopt;
    std::string body;
    if (ext == "docx" || ext == "odt") {
        // A file too large to import has no count; its import says why.
        auto zip = zip::Reader::open(std::string(bytes), docx::manuscriptZipLimits());
        if (!zip || holdsTooMuchText(*zip, MAX_MANUSCRIPT_TEXT)) return std::nullopt;
        auto xml = zip->read(ext == "docx" ? "word/document.xml" : "content.xml");
        if (!xml) return std::nullopt;
        body = xmlText(*xml);
    } else if (ext == "rtf") {
        body = rtfText(bytes);
    } else if (ext == "html" || ext == "htm" || ext == "xhtml") {
        body = htmlText(bytes);
    } else {
        body = text::toValidUtf8(bytes);
    }
    // A word: a letter or digit, then letters, digits, apostrophes or hyphens.
    std::size_t count = 0;
    bool inWord = false;
    for (std::size_t pos = 0; pos < body.size();) {
        char32_t c = text::nextCodePoint(body, pos);
        if (text::isLetterOrDigit(c)) {
            if (!inWord) ++count;
            inWord = true;
        } else if (!(inWord && (c == U'\'' || c == U'\u2019' || c == U'-'))) {
            inWord = false;
        }
    }
    return count;
}

LooseFiles collectLoose(const std::vector<std::string>& paths) {
    LooseFiles out;
    std::set<std::string> packages;
    for (const std::string& rel : paths) {
        std::vector<std::string> parts = pathParts(rel);
        if (parts.empty()) continue;
        bool hidden = false, inPackage = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string& p = parts[i];
            if (p[0] == '.' || p.rfind("~$", 0) == 0 || p == "__MACOSX" || p == "Orvelle Backups") hidden = true;
            std::string ext = extensionOf(p);
            if (i + 1 < parts.size() && (ext == "scriv" || ext == "vellum")) {
                inPackage = true;
                std::string key;
                for (std::size_t k = 0; k <= i; ++k) key += parts[k] + "/";
                // Each .scriv package not hidden by a part at or before it counts once in other,
                // keyed by its path up to and including the package, however many files it holds.
                // A .vellum package adds nothing.
                if (ext == "scriv" && !hidden && packages.insert(key).second) ++out.other;
            }
        }
        if (hidden || inPackage) continue;
        std::string ext = extensionOf(parts.back());
        static const std::set<std::string> BOOK_EXT = {"vellum", "scriv", "orvelle", "epub", "docx", "odt", "rtf",
                                                       "md", "markdown", "txt", "text", "html", "htm", "xhtml"};
        // A recognised extension keeps the file, and ".zip" only when it is a single part at the
        // top level. Every other file adds one to other.
        if (BOOK_EXT.count(ext) || (ext == "zip" && parts.size() == 1)) out.files.push_back(rel);
        else ++out.other;
    }
    return out;
}

// Rows are built in input order, then sorted, then second copies and library copies are unticked.
// Each pass reads the ticks the pass before left.
std::vector<FolderRow> sortFolder(const std::vector<FolderFile>& files, const std::vector<LibraryBook>& library) {
    std::vector<FolderRow> rows;
    for (const FolderFile& f : files) {
        FolderRow row;
        row.rel = f.rel;
        std::vector<std::string> parts = pathParts(f.rel);
        row.name = parts.empty() ? f.rel : parts.back();
        // A row gets one reason, checked in order. Unreadable comes first. Next is a notes word
        // anywhere in its relative path, so a file in a "Research" folder counts. Last is a rough
        // count under 8000 words, unless the name reads as a series entry. A file with no count,
        // such as an ebook or package, is ticked.
        if (!f.readable) {
            row.reason = "couldn\u2019t be read";
        } else if (isNotesName(f.rel)) {
            row.reason = "looks like notes";
            row.notes = true;
        } else {
            row.words = roughWords(row.name, f.bytes);
            if (row.words && *row.words < 8000 && !seriesFromName(row.name)) {
                row.reason = *row.words == 0 ? "no text" : "only " + std::to_string(*row.words) + " words";
                row.shortFile = true;
            } else {
                row.ticked = true;
            }
        }
        rows.push_back(std::move(row));
    }
    // A folder of nothing but short pieces is still what the author chose.
    bool anyTicked = std::any_of(rows.begin(), rows.end(), [](const FolderRow& r) { return r.ticked; });
    bool allShort = std::all_of(rows.begin(), rows.end(), [](const FolderRow& r) {
        return r.reason == "couldn\u2019t be read" || r.notes || r.shortFile;
    });
    // When no row came out ticked, the short files are ticked after all and their reasons cleared,
    // while notes and unreadable rows stay out.
    if (!anyTicked && allShort)
        for (FolderRow& r : rows)
            if (r.shortFile) {
                r.ticked = true;
                r.reason.clear();
            }
    // The sort key is the lowered series, then the number read with atof ("2.5" gives 2.5,
    // anything unreadable 0), then the lowered name. Rows with no series have an empty key and
    // come first. stable_sort keeps input order among equal keys.
    auto seriesKey = [](const FolderRow& r) {
        auto s = seriesFromName(r.name);
        double n = 0;
        if (s) n = std::atof(s->number.c_str());
        return std::make_tuple(s ? text::toLower(s->series) : std::string(), n, text::toLower(r.name));
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const FolderRow& a, const FolderRow& b) { return seriesKey(a) < seriesKey(b); });
    // One book in several formats: the best format stays ticked.
    auto bare = [](const std::string& name) {
        std::string stem = name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
        std::string out;
        for (std::size_t pos = 0; pos < stem.size();) {
            std::size_t before = pos;
            char32_t c = text::nextCodePoint(stem, pos);
            if (text::isLetterOrDigit(c)) out += text::toLower(stem.substr(before, pos - before));
        }
        return out;
    };
    // Of two ticked rows with the same bare name, the one whose extension ranks worse is unticked,
    // and on equal rank the later one in sorted order. For example, with "Dawn.epub" and
    // "Dawn.docx", docx ranks 3 and epub 4, so the epub row reads "another copy of Dawn.docx". An
    // unticked row no longer counts against later rows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].ticked) continue;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (i == j || !rows[j].ticked || bare(rows[i].name) != bare(rows[j].name)) continue;
            std::size_t ri = rankOf(extensionOf(rows[i].name)), rj = rankOf(extensionOf(rows[j].name));
            if (rj < ri || (rj == ri && j < i)) {
                rows[i].ticked = false;
                rows[i].reason = "another copy of " + rows[j].name;
                break;
            }
        }
    }
    // A ticked row is unticked when a library book has the same lowered title guessed from the
    // file name and the same edition label read from the name without its extension. When the name
    // carries no language word it matches books in "en" or with no language; otherwise the
    // languages must be equal.
    for (FolderRow& r : rows) {
        if (!r.ticked) continue;
        std::string title = text::toLower(titleFromFileName(r.name));
        std::string language = languageFromName(r.name);
        std::string edition = editionFromNames({r.name.substr(0, r.name.rfind('.'))});
        for (const LibraryBook& b : library)
            if (text::toLower(b.title) == title && b.editionLabel == edition &&
                (language.empty() ? b.language == "en" || b.language.empty() : b.language == language)) {
                r.ticked = false;
                r.reason = "already in your Library";
                break;
            }
    }
    return rows;
}

}  // namespace orvelle::import
