#include "core/model/library_changes.h"

#include <algorithm>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// After "Copyright ©" at `at`: the spaces, a four-digit year and the end of
// its paragraph. Answers where the name goes (just after the year), or npos.
std::size_t yearEndingParagraph(const std::string& html, std::size_t at) {
    std::size_t i = at;
    // Skips any mix of plain spaces, "&nbsp;" entities and the two-byte sequence checked below. A
    // comparison that reaches the end of the text fails, so skipping stops there.
    auto skipSpace = [&](std::size_t from) {
        while (true) {
            if (from < html.size() && html[from] == ' ') ++from;
            else if (html.compare(from, 6, "&nbsp;") == 0) from += 6;
            else if (html.compare(from, 2, "\xC2\xA0") == 0) from += 2;
            else return from;
        }
    };
    i = skipSpace(i);
    if (i + 4 > html.size()) return std::string::npos;
    for (std::size_t k = 0; k < 4; ++k)
        if (!isDigit(html[i + k])) return std::string::npos;
    // For text such as "… 1234 </p>", the answer is the offset just after the 4, so an inserted "
    // Name" lands between the year and the trailing space.
    std::size_t year = i + 4;
    // A fifth digit rejects the match, so a longer number is not taken for a year.
    if (year < html.size() && isDigit(html[year])) return std::string::npos;
    std::size_t end = skipSpace(year);
    // Only a paragraph that ends right after the year, spaces aside, gets a name. One that already
    // names someone after the year is left alone.
    return html.compare(end, 4, "</p>") == 0 ? year : std::string::npos;
}

// Replaces every occurrence from left to right. The search resumes after the inserted text, so a
// replacement that itself contains the searched text is not scanned again.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

void authorRenamed(Json& book, std::string_view oldName, std::string_view newName) {
    const std::string before = text::trim(oldName);
    const std::string after = text::trim(newName);
    if (before == after) return;
    static const std::string MARK = "Copyright \xC2\xA9";
    if (auto elements = book.find("elements"); elements != book.end() && elements->is_array()) {
        for (Json& element : *elements) {
            if (!element.is_object() || str(element, "type") != "copyright") continue;
            std::string html = str(element, "html");
            if (before.empty()) {
                if (after.empty()) continue;
                const std::string name = " " + html::escapeText(after);
                for (std::size_t at = html.find(MARK); at != std::string::npos; at = html.find(MARK, at + 1)) {
                    std::size_t put = yearEndingParagraph(html, at + MARK.size());
                    if (put != std::string::npos) html.insert(put, name);
                }
            } else {
                html = replaceAll(html, html::escapeText(before), html::escapeText(after));
            }
            element["html"] = html;
        }
    }
    // The new author is removed from the contributors, matching trimmed names regardless of case.
    // An empty new name leaves the contributors alone.
    if (auto people = book.find("contributors"); people != book.end() && people->is_array() && !after.empty()) {
        const std::string wanted = text::toLower(after);
        Json kept = Json::array();
        for (const Json& person : *people)
            if (!(person.is_object() && text::toLower(text::trim(str(person, "name"))) == wanted)) kept.push_back(person);
        *people = std::move(kept);
    }
}

// The author is handled before the field loop, so authorRenamed still reads the book's old author.
// Only keys in LIBRARY_FIELDS are copied. A null or blank value erases its key from the book,
// except title, which is then kept as it is.
void applyLibraryChange(Json& book, const Json& fields) {
    if (!book.is_object() || !fields.is_object()) return;
    if (auto author = fields.find("author"); author != fields.end())
        authorRenamed(book, str(book, "author"), author->is_string() ? author->get<std::string>() : "");
    for (const char* key : LIBRARY_FIELDS) {
        auto value = fields.find(key);
        if (value == fields.end()) continue;
        const bool empty = value->is_null() || (value->is_string() && text::trim(value->get<std::string>()).empty());
        if (empty && std::string_view(key) == "title") continue;
        if (empty)
            book.erase(key);
        else
            book[key] = *value;
    }
}

// Each run of BAD or control characters becomes a single "-". Outer spaces and leading dots are
// then trimmed, and an empty result becomes "Book". For example, "a/:b" gives "a-b", and "..."
// gives "Book".
std::string bookFolderName(std::string_view name) {
    static constexpr std::string_view BAD = "/\\:*?\"<>|";
    std::string out;
    bool inRun = false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (BAD.find(c) != std::string_view::npos || u < 0x20 || u == 0x7f) {
            if (!inRun) out += '-';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    out = text::trim(out);
    std::size_t dots = out.find_first_not_of(". ");
    out = dots == std::string::npos ? std::string() : text::trim(out.substr(dots));
    return out.empty() ? "Book" : out;
}

}  // namespace orvelle::model
