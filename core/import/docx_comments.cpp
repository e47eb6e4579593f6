/*
 * Reads the comments part of a Word package into book comment records, threading replies through
 * the extended-comments part. Each comment is collected with its text, author and time, and keyed
 * by its last paragraph's id. The extended part maps paragraph ids to a parent, which becomes a
 * Word-id to Word-id parent map. A comment with no parent, or whose parent chain loops, gets a
 * fresh book id and a record. Every other comment is appended, in file order, to the reply list of
 * the top comment its chain ends at.
 */
#include "core/import/docx_comments.h"

#include <vector>

#include <pugixml.hpp>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/docx_package.h"

namespace orvelle::import::docx {

namespace {

// Reads exactly n decimal digits from `at` into out; false when the string is too short or any
// character is not a digit, with out left partly built.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d) {
    // January and February count as the end of the previous year, so the leap day falls last in a
    // shifted year and the day-of-year needs no leap test.
    y -= m <= 2;
    // Rounds the era down for negative years, since integer division truncates toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string paragraphText(const pugi::xml_node& p) {
    std::string out;
    // Joins every descendant t element in document order, so text inside nested runs or hyperlinks
    // is kept; tabs and breaks add nothing.
    for (pugi::xpath_node t : p.select_nodes(".//*[local-name()='t']")) out += t.node().text().get();
    // The XML reader passes bytes through; the comment record must hold valid text.
    return text::toValidUtf8(out);
}

}  // namespace

std::int64_t parseWordTime(std::string_view s) {
    // Time fields default to zero, so a date alone, as in "2024-03-01", reads as midnight UTC.
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return -1;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return -1;
    std::size_t at = 10;
    int ms = 0;
    std::int64_t offsetMin = 0;
    if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
        // Hours and minutes are required after a T or a space; seconds, a fraction and an offset
        // are each optional and read in that order.
        if (!digits(s, at + 1, 2, h) || s.size() < at + 6 || s[at + 3] != ':' || !digits(s, at + 4, 2, mi)) return -1;
        at += 6;
        if (at < s.size() && s[at] == ':') {
            if (!digits(s, at + 1, 2, sec)) return -1;
            at += 3;
        }
        if (at < s.size() && s[at] == '.') {
            ++at;
            int scale = 100;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                // Fraction digits weigh 100, 10, 1, then 0, so ".25" gives 250 ms, and digits past
                // the third are consumed but add nothing.
                ms += (s[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
        }
        // A trailing Z, or any other character, leaves the offset at zero, which is UTC.
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
            int oh, om;
            if (!digits(s, at + 1, 2, oh) || s.size() < at + 6 || !digits(s, at + 4, 2, om)) return -1;
            // Example: "+02:30" gives 150 minutes, subtracted as 9000 seconds, so 12:00+02:30
            // becomes 09:30 UTC.
            offsetMin = (s[at] == '+' ? 1 : -1) * (oh * 60 + om);
        }
    }
    if (h > 23 || mi > 59 || sec > 60) return -1;
    std::int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offsetMin * 60;
    return secs * 1000 + ms;
}

CommentThreads readComments(const zip::Reader& zip, std::int64_t nowMs) {
    CommentThreads threads;
    pugi::xml_document doc;
    if (!loadPart(zip, "word/comments.xml", doc)) return threads;

    struct Word {
        std::string id, text, author, paraId;
        std::int64_t at;
    };
    std::vector<Word> comments;
    std::map<std::string, std::size_t> byParaId;
    for (pugi::xml_node c : doc.document_element().children()) {
        if (localName(c) != "comment") continue;
        Word w;
        w.id = attrByLocal(c, "id").value();
        w.author = text::toValidUtf8(attrByLocal(c, "author").value());
        w.at = parseWordTime(attrByLocal(c, "date").value());
        // Any negative result, whether a failed parse or a date before 1970, takes the import time
        // instead.
        if (w.at < 0) w.at = nowMs;
        for (pugi::xml_node p : c.children()) {
            if (localName(p) != "p") continue;
            // Paragraphs are joined with newlines; the newline also follows an empty first
            // paragraph when that paragraph had a paraId.
            if (!w.text.empty() || !w.paraId.empty()) w.text += "\n";
            w.text += paragraphText(p);
            // Overwritten for each paragraph, so the id kept is the last paragraph's; all
            // threading lookups go through it.
            w.paraId = attrByLocal(p, "paraId").value();
        }
        // A paraId shared by two comments maps to the later one; a comment without a paraId cannot
        // take part in threading.
        if (!w.paraId.empty()) byParaId[w.paraId] = comments.size();
        comments.push_back(std::move(w));
    }

    // Reply → parent, through the paragraph ids.
    std::map<std::string, std::string> parentOf;
    pugi::xml_document ext;
    if (loadPart(zip, "word/commentsExtended.xml", ext)) {
        for (pugi::xml_node e : ext.document_element().children()) {
            if (localName(e) != "commentEx") continue;
            auto self = byParaId.find(attrByLocal(e, "paraId").value());
            auto parent = byParaId.find(attrByLocal(e, "paraIdParent").value());
            // Both ids must name known comments and differ, so a comment naming itself as parent
            // stays top-level.
            if (self != byParaId.end() && parent != byParaId.end() && self->second != parent->second)
                parentOf[comments[self->second].id] = comments[parent->second].id;
        }
    }
    // A reply of a reply belongs to the thread's top comment; a loop has none.
    auto topOf = [&](const std::string& id) {
        std::string cur = id;
        // A chain longer than the number of comments must revisit one, so after comments.size()+1
        // steps the walk gives up and returns empty for a loop.
        for (std::size_t steps = 0; steps <= comments.size(); ++steps) {
            auto it = parentOf.find(cur);
            if (it == parentOf.end()) return cur;
            cur = it->second;
        }
        return std::string();
    };

    for (const Word& w : comments) {
        // Top-level means no parent, or a parent chain that loops. A Word id that already has a
        // book id (a duplicate) is skipped, so the first one is kept.
        if ((parentOf.count(w.id) && !topOf(w.id).empty()) || threads.bookId.count(w.id)) continue;
        std::string id = "m" + uid();
        json::Json rec = json::Json::object();
        rec["text"] = w.text;
        rec["at"] = w.at;
        rec["quote"] = "";
        rec["el"] = nullptr;  // the element is known once the import has cut the text
        if (!w.author.empty()) rec["author"] = w.author;
        rec["replies"] = json::Json::array();
        threads.bookId[w.id] = id;
        threads.records[id] = std::move(rec);
    }
    for (const Word& w : comments) {
        // Only comments with a parent that were not made top-level above; members of a loop
        // already have a book id and are skipped.
        if (!parentOf.count(w.id) || threads.bookId.count(w.id)) continue;
        std::string top = topOf(w.id);
        auto it = threads.bookId.find(top);
        if (it == threads.bookId.end()) continue;
        json::Json reply = {{"text", w.text}, {"at", w.at}};
        if (!w.author.empty()) reply["author"] = w.author;
        // Replies are appended in comments.xml order and flattened under the top comment, however
        // deep they sit.
        threads.records[it->second]["replies"].push_back(std::move(reply));
    }
    return threads;
}

}  // namespace orvelle::import::docx
