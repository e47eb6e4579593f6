// RTF manuscripts, read in one pass with a stack of group states. RTF is a
// stream of groups, control words and text; what matters for a manuscript is
// the text with its italics, bold and underline, paragraphs and their heading
// styles, footnotes, pictures, and the title and author of the information
// group. Everything else is read past, keeping its text.
//
// A group opened with "\*" is an optional destination: readers skip it unless
// they know it. Footnotes and pictures are often written that way, so the
// known ones are read and only the rest is skipped.
//
// Lists come as paragraphs carrying a list (\ls, \ilvl; \pn in older
// writers) with the marker the writer drew in a \listtext or \pntext group:
// the marker says whether the list is numbered, how (1, a, A) and from which
// number, which holds even when the list table is missing or garbled.
//
// Bytes written as \'hh are in the document's code page (\ansicpg, Windows-1252
// unless it says otherwise) and are decoded with ICU, several at a time, since
// the East Asian code pages spend two bytes on a character.
#include <unicode/ucnv.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/picture_size.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/links.h"
#include "core/render/blocks.h"

namespace orvelle::import {

namespace {

enum class Dest {
    Text, Footnote, Info, Title, Author, StyleSheet, Picture, Skip,
    FieldInstruction, ListMarker, OldList, ListTable, ListOverrides, Bookmark
};

enum class Shift { None, Super, Sub };

struct State {
    bool italic = false, bold = false, underline = false, smallCaps = false, hidden = false;
    Shift shift = Shift::None;
    std::string link;  // inside a HYPERLINK field's result
    int uc = 1;
    Dest dest = Dest::Text;
    bool groupStart = true;  // nothing read in this group yet
    bool starred = false;    // the group began with \*
};

struct Format {
    bool italic = false, bold = false, underline = false, smallCaps = false;
    Shift shift = Shift::None;
    std::string link;
    bool operator==(const Format&) const = default;
};

// One paragraph being written: HTML with formatting tags opened lazily, so
// adjacent runs of the same formatting merge into one element.
struct Paragraph {
    std::string html;
    Format open;
    bool any = false;

    void closeTags() {
        if (open.shift == Shift::Super) html += "</sup>";
        if (open.shift == Shift::Sub) html += "</sub>";
        if (open.smallCaps) html += "</span>";
        if (open.underline) html += "</u>";
        if (open.italic) html += "</em>";
        if (open.bold) html += "</strong>";
        if (!open.link.empty()) html += "</a>";
        open = {};
    }
    void emit(std::string_view piece, const Format& f) {
        if (!(f == open)) {
            closeTags();
            if (!f.link.empty()) html += "<a href=\"" + render::escapeHTML(f.link) + "\">";
            if (f.bold) html += "<strong>";
            if (f.italic) html += "<em>";
            if (f.underline) html += "<u>";
            if (f.smallCaps) html += "<span class=\"smallcaps\">";
            if (f.shift == Shift::Sub) html += "<sub>";
            if (f.shift == Shift::Super) html += "<sup>";
            open = f;
        }
        html += piece;
        any = true;
    }
    std::string take() {
        closeTags();
        std::string out = std::move(html);
        html.clear();
        any = false;
        return out;
    }
};

int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Picture {
    std::string mime;
    std::string hex;
    std::string binary;

    // The first `limit` bytes of the picture (all of it with npos).
    std::string bytes(std::size_t limit) const {
        std::string out = binary.substr(0, limit);
        for (std::size_t i = 0; i + 1 < hex.size() && out.size() < limit; i += 2)
            out += static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1]));
        return out;
    }
};

class CodePage {
public:
    CodePage() { set(1252); }
    ~CodePage() {
        if (converter_) ucnv_close(converter_);
    }
    void set(int page) {
        UErrorCode status = U_ZERO_ERROR;
        std::string name = page == 65001 ? "UTF-8" : "windows-" + std::to_string(page);
        UConverter* next = ucnv_open(name.c_str(), &status);
        if (U_FAILURE(status) || !next) {
            // Mac Roman and the old DOS pages go by other names.
            status = U_ZERO_ERROR;
            next = ucnv_open(("cp" + std::to_string(page)).c_str(), &status);
            if (U_FAILURE(status) || !next) return;
        }
        if (converter_) ucnv_close(converter_);
        converter_ = next;
    }
    std::string decode(std::string_view bytes) const {
        if (!converter_ || bytes.empty()) return std::string(bytes.size(), '?');
        std::u16string out(bytes.size() * 2 + 2, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status)) return "\xEF\xBF\xBD";
        out.resize(static_cast<std::size_t>(n));
        return text::fromUtf16(out);
    }

private:
    UConverter* converter_ = nullptr;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool headingStyle(std::string_view name, int& level) {
    std::string lower = text::toLower(name);
    if (lower.find("heading") == std::string::npos) return false;
    for (char c : lower)
        if (c >= '1' && c <= '9') {
            level = c - '0';
            return true;
        }
    return false;
}

// Word's "Quote", "Intense Quote" and "Block Text" styles and their like.
bool quoteStyle(std::string_view name) {
    std::string lower = text::toLower(name);
    return lower.find("quot") != std::string::npos || lower.find("block text") != std::string::npos;
}

// One level of a list as the list table defines it.
struct ListLevel {
    bool ordered = false;
    std::string ltype = "1";
};

// The kind of list a \levelnfc or \pn word names: Word's number formats 0
// (1, 2, 3), 3 (A, B, C) and 4 (a, b, c); the Roman ones are numbered too,
// in figures, as the book has no Roman list style; 23 is a bullet and 255
// no marker at all.
ListLevel levelOfFormat(long nfc) {
    if (nfc == 23 || nfc == 255) return {};
    if (nfc == 3) return {true, "A"};
    if (nfc == 4) return {true, "a"};
    return {true, "1"};
}

// What a drawn list marker ("3.", "b)", "(iv)", "•") says: numbered or not,
// its style and its number (0 when it shows none).
struct Marker {
    bool ordered = false;
    std::string ltype = "1";
    long number = 0;
};

long romanValue(std::string_view s) {
    long total = 0, previous = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        const char c = static_cast<char>(*it | 0x20);
        const long v = c == 'i' ? 1 : c == 'v' ? 5 : c == 'x' ? 10 : c == 'l' ? 50 : c == 'c' ? 100 : c == 'd' ? 500
                                                                                                   : c == 'm' ? 1000 : 0;
        if (!v) return 0;
        total += v < previous ? -v : v;
        previous = std::max(previous, v);
    }
    return total;
}

Marker readMarker(std::string_view drawn, bool romanList) {
    std::string m = text::trim(drawn);
    while (!m.empty() && (m.front() == '(' || m.front() == '[')) m.erase(0, 1);
    while (!m.empty() && std::string_view(".):]").find(m.back()) != std::string_view::npos) m.pop_back();
    if (m.empty()) return {};
    if (m.find_first_not_of("0123456789") == std::string::npos && m.size() <= 6) return {true, "1", std::stol(m)};
    const bool allRoman = m.find_first_not_of("ivxlcdmIVXLCDM") == std::string::npos;
    if (allRoman && (romanList || m.size() > 1) && romanValue(m) > 0) return {true, "1", romanValue(m)};
    if (m.size() == 1 && m[0] >= 'a' && m[0] <= 'z') return {true, "a", m[0] - 'a' + 1};
    if (m.size() == 1 && m[0] >= 'A' && m[0] <= 'Z') return {true, "A", m[0] - 'A' + 1};
    return {};
}

// A left indent of a quarter inch or more with no hanging first line sets a
// paragraph in from the text: a block quote (list items hang their bullet).
constexpr long QUOTE_INDENT_TWIPS = 360;

class RtfReader {
public:
    explicit RtfReader(std::string_view src) : s_(src) {}
    std::string run(ConvertResult& result);

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<State> stack_;
    State st_;
    CodePage codePage_;
    std::string pendingBytes_;
    char16_t highSurrogate_ = 0;
    int skip_ = 0;

    Paragraph para_;
    Paragraph noteParagraph_;
    std::string noteHTML_;
    std::string out_;
    NoteList notes_;
    int noteDepth_ = -1;       // stack depth of the open footnote group
    int pictureDepth_ = -1;
    Picture picture_;
    bool tooLargePictures_ = false;  // some were left out

    int paraStyle_ = -1;
    int outline_ = -1;
    // The paragraph's list: \ls (its override), \ilvl, or an old-style \pn.
    long paraList_ = 0;
    int paraLevel_ = 0;
    bool oldList_ = false;
    ListLevel oldLevel_;
    std::string listMarker_;  // the marker a \listtext or \pntext group drew
    // The list table: list id → levels; override (\ls) → list id.
    std::map<long, std::vector<ListLevel>> listDefs_;
    std::vector<ListLevel> definingList_;
    std::map<long, long> overrides_;
    long overrideList_ = 0;
    struct OpenList {
        std::string tag;
        std::string ltype;
    };
    std::vector<OpenList> lists_;  // open lists, outermost first, each with an item open
    void closeLists(std::size_t depth);
    void listItem(const std::string& idAttr, const std::string& inner);
    std::string fieldInstruction_;
    std::string bookmarkName_;
    std::vector<std::string> bookmarks_;  // bookmarks waiting for their paragraph
    long leftIndent_ = 0;
    long firstIndent_ = 0;
    bool centred_ = false;
    // The kind of quote block ("blockquote" or "verse") the output ends
    // with, so the next quoted paragraph joins it.
    std::string openQuote_;
    std::map<int, std::string> styleNames_;
    std::map<int, int> styleBase_;     // style → the style it is based on
    std::map<int, int> styleOutline_;  // style → its outline level
    int namingStyle_ = -1;
    int headingOfStyle(int style) const;
    std::string title_, author_;
    bool inTable_ = false;                 // the paragraph is inside a table cell
    bool bodyStarted_ = false;             // a heading or a paragraph of text came
    std::vector<std::string> titleBlock_;  // centred lines at the top, held until the text starts
    bool titleBlockLine(const std::string& inner);
    void endTitleBlock();

    void emitText(std::string_view utf8);
    void flushBytes();
    void endParagraph();
    void controlWord(std::string_view word, bool hasArg, long arg);
    void openGroup();
    void closeGroup();
    Paragraph& paragraph() { return st_.dest == Dest::Footnote ? noteParagraph_ : para_; }
    Format format() const { return {st_.italic, st_.bold, st_.underline, st_.smallCaps, st_.shift, st_.link}; }
};

// A heading style by its name ("heading 2"), by its outline level, or by
// the style it is based on ("Chapter Title" based on "heading 1").
int RtfReader::headingOfStyle(int style) const {
    constexpr int MAX_ANCESTORS = 8;
    for (int depth = 0; depth <= MAX_ANCESTORS && style >= 0; ++depth) {
        int level = 0;
        if (auto name = styleNames_.find(style); name != styleNames_.end() && headingStyle(name->second, level))
            return level;
        if (auto outline = styleOutline_.find(style); outline != styleOutline_.end())
            return outline->second >= 0 && outline->second < 9 ? outline->second + 1 : 0;
        auto base = styleBase_.find(style);
        if (base == styleBase_.end() || base->second == style) return 0;
        style = base->second;
    }
    return 0;
}

// The title block word processors and converters write at the top: the
// title, the author and a date as centred lines before the first heading or
// paragraph of text. They become title-page lines, so the book takes its
// title and author from them instead of starting with a chapter of them.
bool RtfReader::titleBlockLine(const std::string& inner) {
    constexpr std::size_t MAX_TITLE_LINES = 4;
    if (bodyStarted_ || !centred_ || titleBlock_.size() >= MAX_TITLE_LINES) return false;
    std::string plain;
    bool tag = false;
    for (char c : inner) {
        if (c == '<' || c == '>') tag = c == '<';
        else if (!tag) plain += c;
    }
    plain = collapseSpace(plain);
    if (plain.empty() || text::utf16Length(plain) > 120 || headingLine(plain) || !knownHeading(plain).empty() ||
        isBreakText(plain))
        return false;
    titleBlock_.push_back(inner);
    return true;
}

// A title with its author or date is a title block; one centred line alone
// ("The End") is text.
void RtfReader::endTitleBlock() {
    bodyStarted_ = true;
    for (std::size_t i = 0; i < titleBlock_.size(); ++i) {
        const bool digits = titleBlock_[i].find_first_of("0123456789") != std::string::npos;
        const char* cls = titleBlock_.size() < 2 ? "" : i == 0 ? "doc-title" : digits ? "doc-date" : "doc-author";
        out_ += *cls ? std::string("<p class=\"") + cls + "\">" : std::string("<p>");
        out_ += titleBlock_[i] + "</p>";
    }
    titleBlock_.clear();
}

void RtfReader::flushBytes() {
    if (pendingBytes_.empty()) return;
    std::string bytes = std::move(pendingBytes_);
    pendingBytes_.clear();
    emitText(codePage_.decode(bytes));
}

void RtfReader::emitText(std::string_view utf8) {
    switch (st_.dest) {
        case Dest::Text:
        case Dest::Footnote:
            if (!st_.hidden) paragraph().emit(render::escapeHTML(utf8), format());
            break;
        case Dest::FieldInstruction:
            fieldInstruction_ += utf8;
            break;
        case Dest::ListMarker:
            listMarker_ += utf8;
            break;
        case Dest::Bookmark:
            bookmarkName_ += utf8;
            break;
        case Dest::Title:
            title_ += utf8;
            break;
        case Dest::Author:
            author_ += utf8;
            break;
        case Dest::StyleSheet:
            if (namingStyle_ >= 0) styleNames_[namingStyle_] += utf8;
            break;
        default:
            break;
    }
}

void RtfReader::endParagraph() {
    flushBytes();
    if (st_.dest == Dest::Footnote) {
        if (noteParagraph_.any) noteHTML_ += "<p>" + noteParagraph_.take() + "</p>";
        return;
    }
    if (st_.dest != Dest::Text) return;
    std::string inner = para_.take();
    std::string idAttr;
    if (!bookmarks_.empty()) idAttr = " id=\"" + render::escapeHTML(bookmarkId(bookmarks_.front())) + "\"";
    bookmarks_.clear();
    if (!inTable_ && (paraList_ > 0 || oldList_ || !listMarker_.empty())) {
        if (!bodyStarted_) endTitleBlock();
        openQuote_.clear();
        listItem(idAttr, inner);
        listMarker_.clear();
        return;
    }
    closeLists(0);
    auto style = styleNames_.find(paraStyle_);
    int level = outline_ >= 0 ? outline_ + 1 : headingOfStyle(paraStyle_);
    if (level > 6) level = 0;
    bool quoted = !level && !inner.empty() &&
                  ((style != styleNames_.end() && quoteStyle(style->second)) ||
                   (leftIndent_ >= QUOTE_INDENT_TWIPS && firstIndent_ >= 0 && !centred_));
    // Lines broken by hand inside a quotation are a poem's lines, and so are
    // short hand-broken lines in the body.
    bool verse = !level && !centred_ &&
                 ((quoted && inner.find("<br>") != std::string::npos) || handBrokenLines(inner));
    if (!level && !quoted && !verse && titleBlockLine(inner)) return;
    // Word's title-page styles, as the Word reader maps them.
    if (style != styleNames_.end() && !level && !text::trim(inner).empty()) {
        const std::string name = text::toLower(text::trim(style->second));
        for (std::string_view line : {"title", "subtitle", "author", "date"})
            if (name == line) {
                if (!bodyStarted_) endTitleBlock();
                out_ += "<p class=\"doc-" + std::string(line) + "\">" + inner + "</p>";
                openQuote_.clear();
                return;
            }
    }
    if (!bodyStarted_ && (level || !text::trim(inner).empty())) endTitleBlock();
    if (quoted || verse) {
        std::string kind = verse ? "verse" : "blockquote";
        const std::string close = "</blockquote>";
        if (openQuote_ == kind) out_.resize(out_.size() - close.size());
        else out_ += kind == "verse" ? "<blockquote class=\"verse\">" : "<blockquote>";
        out_ += "<p>" + inner + "</p>" + close;
        openQuote_ = kind;
        return;
    }
    openQuote_.clear();
    if (level) {
        std::string tag = "h" + std::to_string(level);
        out_ += "<" + tag + idAttr + ">" + inner + "</" + tag + ">";
    } else {
        out_ += "<p" + idAttr + ">" + inner + "</p>";
    }
}

void RtfReader::closeLists(std::size_t depth) {
    while (lists_.size() > depth) {
        out_ += "</li></" + lists_.back().tag + ">";
        lists_.pop_back();
    }
}

// A list paragraph joins the list open at its level, or opens one (and the
// levels above it an item skipped). Its kind comes from the list table when
// the file has one, else from the marker the writer drew; the number drawn
// on the first item of a list gives its start.
void RtfReader::listItem(const std::string& idAttr, const std::string& inner) {
    constexpr int MAX_LEVEL = 8;
    const std::size_t level = static_cast<std::size_t>(std::clamp(paraLevel_, 0, MAX_LEVEL));
    std::optional<ListLevel> defined;
    if (oldList_) defined = oldLevel_;
    else if (auto o = overrides_.find(paraList_); o != overrides_.end())
        if (auto d = listDefs_.find(o->second); d != listDefs_.end() && level < d->second.size())
            defined = d->second[level];
    const Marker marker = readMarker(listMarker_, defined && defined->ordered && defined->ltype == "1");
    const bool ordered = defined ? defined->ordered : marker.ordered;
    // Deeper levels are lettered or numbered in the word processor's own
    // cycle (1, a, i) whatever the list, as in Word files: only the outer
    // level's style is the author's choice.
    const std::string ltype = !ordered ? "bullet" : level > 0 ? "1" : defined ? defined->ltype : marker.ltype;
    const std::string tag = ordered ? "ol" : "ul";

    closeLists(level + 1);
    if (lists_.size() == level + 1 && (lists_.back().tag != tag || lists_.back().ltype != ltype)) closeLists(level);
    if (lists_.size() == level + 1) {
        out_ += "</li><li" + idAttr + ">";
    } else {
        while (lists_.size() < level + 1) {
            const bool own = lists_.size() == level;
            out_ += "<" + tag;
            if (ordered && ltype != "1") out_ += " data-ltype=\"" + ltype + "\"";
            if (own && lists_.empty() && ordered && marker.number > 1) out_ += " start=\"" + std::to_string(marker.number) + "\"";
            out_ += own ? "><li" + idAttr + ">" : "><li>";
            lists_.push_back({tag, ltype});
        }
    }
    out_ += inner;
}

void RtfReader::openGroup() {
    flushBytes();
    stack_.push_back(st_);
    st_.groupStart = true;
    st_.starred = false;
    skip_ = 0;
}

void RtfReader::closeGroup() {
    flushBytes();
    int depth = static_cast<int>(stack_.size());
    if (depth == noteDepth_) {
        if (noteParagraph_.any) noteHTML_ += "<p>" + noteParagraph_.take() + "</p>";
        para_.emit(notes_.add(NoteList::Kind::Foot, std::move(noteHTML_)), {});
        noteHTML_.clear();
        noteDepth_ = -1;
    }
    if (depth == pictureDepth_) {
        // Windows metafiles and the like have no place in a book; PNG and JPEG
        // do, judged by the size their header claims before the rest is decoded.
        std::string bytes;
        if (!picture_.mime.empty()) {
            bytes = picture_.bytes(PICTURE_HEAD_BYTES);
            if (!pictureTooLarge(bytes)) bytes = picture_.bytes(std::string::npos);
            if (pictureTooLarge(bytes)) {
                tooLargePictures_ = true;
                bytes.clear();
            }
        }
        if (!bytes.empty()) {
            std::string img = "<img src=\"data:" + picture_.mime + ";base64," + base64Encode(bytes) + "\" alt=\"\">";
            Paragraph& target = noteDepth_ >= 0 ? noteParagraph_ : para_;
            target.emit(img, {});
        }
        picture_ = {};
        pictureDepth_ = -1;
    }
    if (st_.dest == Dest::StyleSheet && namingStyle_ >= 0 && !stack_.empty() && stack_.back().dest == Dest::StyleSheet) {
        std::string& name = styleNames_[namingStyle_];
        name = text::trim(name);
        if (!name.empty() && name.back() == ';') name.pop_back();
        namingStyle_ = -1;
    }
    if (stack_.empty()) return;  // an unbalanced "}" closes nothing
    const bool outerDest = stack_.back().dest != st_.dest;
    if (outerDest && st_.dest == Dest::Bookmark) {
        std::string name = text::trim(bookmarkName_);
        if (!name.empty()) bookmarks_.push_back(std::move(name));
        bookmarkName_.clear();
    }
    // In a table cell the list's marker stays as text: the cell is one line
    // of the row, and its items would run together without it.
    if (outerDest && st_.dest == Dest::ListMarker && inTable_) {
        std::string marker = collapseSpace(listMarker_);
        listMarker_.clear();
        State inner = st_;
        st_ = stack_.back();
        if (!marker.empty()) emitText(marker + " ");
        st_ = inner;
    }
    st_ = stack_.back();
    stack_.pop_back();
    skip_ = 0;
}

void RtfReader::controlWord(std::string_view w, bool hasArg, long arg) {
    static const std::set<std::string_view> SKIPPED = {
        "fonttbl", "colortbl", "header", "footer", "headerl", "headerr", "footerl", "footerr", "headerf",
        "footerf", "generator", "rsidtbl", "xmlnstbl", "themedata",
        "colorschememapping", "latentstyles", "datastore", "nonshppict", "revtbl", "filetbl"};
    bool first = st_.groupStart;
    st_.groupStart = false;
    bool inTextFlow = st_.dest == Dest::Text || st_.dest == Dest::Footnote;
    if (st_.dest == Dest::Skip) return;
    if (st_.dest == Dest::Picture) {
        if (w == "pngblip") picture_.mime = "image/png";
        else if (w == "jpegblip") picture_.mime = "image/jpeg";
        else if (w == "bin" && hasArg && arg > 0) {
            std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(arg), s_.size() - pos_);
            picture_.binary.append(s_.substr(pos_, n));
            pos_ += n;
        }
        return;
    }
    if (w == "bin" && hasArg && arg > 0) {  // binary data outside a picture: step over it
        pos_ += std::min<std::size_t>(static_cast<std::size_t>(arg), s_.size() - pos_);
        return;
    }
    if (SKIPPED.count(w)) {
        st_.dest = Dest::Skip;
        return;
    }
    if (w == "footnote" && inTextFlow && noteDepth_ < 0) {
        flushBytes();
        st_.dest = Dest::Footnote;
        st_.italic = st_.bold = st_.underline = st_.smallCaps = st_.hidden = false;
        st_.shift = Shift::None;
        st_.link.clear();
        noteDepth_ = static_cast<int>(stack_.size());
        return;
    }
    if (w == "pict" && inTextFlow) {
        st_.dest = Dest::Picture;
        pictureDepth_ = static_cast<int>(stack_.size());
        return;
    }
    if (w == "shppict") return;  // the picture inside is read as usual
    if (st_.dest == Dest::ListMarker && w != "u" && w != "uc") return;  // the marker's formatting (and its \pard) is not the text's
    if (w == "listtable" || w == "listoverridetable") {
        st_.dest = w == "listtable" ? Dest::ListTable : Dest::ListOverrides;
        return;
    }
    if (st_.dest == Dest::ListTable) {
        if (w == "list" && first) definingList_.clear();
        else if (w == "listlevel") definingList_.emplace_back();
        else if ((w == "levelnfc" || w == "levelnfcn") && hasArg && !definingList_.empty())
            definingList_.back() = levelOfFormat(arg);
        else if (w == "listid" && hasArg) listDefs_[arg] = definingList_;
        return;
    }
    if (st_.dest == Dest::ListOverrides) {
        if (w == "listid" && hasArg) overrideList_ = arg;
        else if (w == "ls" && hasArg) overrides_[arg] = overrideList_;
        return;
    }
    if (st_.dest == Dest::OldList) {
        if (w == "pnlvlblt") oldLevel_ = {};
        else if (w == "pnlvlbody" || w == "pndec" || w == "pnlcrm" || w == "pnucrm") oldLevel_ = {true, "1"};
        else if (w == "pnlcltr") oldLevel_ = {true, "a"};
        else if (w == "pnucltr") oldLevel_ = {true, "A"};
        else if (w == "pnlvl" && hasArg) paraLevel_ = static_cast<int>(std::clamp(arg - 1, 0L, 8L));
        else if (w == "pnlvlcont") oldList_ = false;
        return;
    }
    if (inTextFlow && (w == "listtext" || w == "pntext")) {
        listMarker_.clear();
        st_.dest = Dest::ListMarker;
        return;
    }
    if (inTextFlow && w == "pn") {
        oldList_ = true;
        oldLevel_ = {};
        st_.dest = Dest::OldList;
        return;
    }
    if (inTextFlow && w == "fldinst") {
        fieldInstruction_.clear();
        st_.dest = Dest::FieldInstruction;
        return;
    }
    if (inTextFlow && w == "fldrslt") {
        // The result of a HYPERLINK field is the link's text; any other
        // field's result (a page number, a date) is read as plain text.
        if (auto target = hyperlinkField(fieldInstruction_))
            st_.link = target->starts_with("#") ? *target : keptAddress(*target);
        return;
    }
    if (inTextFlow && w == "bkmkstart") {
        bookmarkName_.clear();
        st_.dest = Dest::Bookmark;
        return;
    }
    if (w == "info") {
        st_.dest = Dest::Info;
        return;
    }
    if ((w == "title" || w == "author") && st_.dest == Dest::Info) {
        st_.dest = w == "title" ? Dest::Title : Dest::Author;
        return;
    }
    if (w == "stylesheet") {
        st_.dest = Dest::StyleSheet;
        return;
    }
    if (st_.starred && first) {
        // An optional destination this reader does not know.
        if (st_.dest == Dest::StyleSheet && w == "cs" && hasArg) {
            namingStyle_ = static_cast<int>(arg) + 100000;  // character styles never name paragraphs
            return;
        }
        st_.dest = Dest::Skip;
        return;
    }
    if (st_.dest == Dest::Info) return;
    if (st_.dest == Dest::StyleSheet && namingStyle_ >= 0 && hasArg && (w == "sbasedon" || w == "outlinelevel")) {
        (w == "sbasedon" ? styleBase_ : styleOutline_)[namingStyle_] = static_cast<int>(arg);
        return;
    }
    if (w == "s" && hasArg) {
        if (st_.dest == Dest::StyleSheet) namingStyle_ = static_cast<int>(arg);
        else paraStyle_ = static_cast<int>(arg);
        return;
    }
    if (w == "ansicpg" && hasArg) {
        flushBytes();
        codePage_.set(static_cast<int>(arg));
        return;
    }
    if (w == "uc" && hasArg) {
        st_.uc = arg < 0 ? 0 : static_cast<int>(std::min<long>(arg, 8));
        return;
    }
    if (w == "u" && hasArg) {
        flushBytes();
        char16_t unit = static_cast<char16_t>(arg < 0 ? arg + 65536 : arg);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
        } else {
            std::u16string units;
            if (highSurrogate_ && unit >= 0xDC00 && unit <= 0xDFFF) units += highSurrogate_;
            units += unit;
            emitText(text::fromUtf16(units));
            highSurrogate_ = 0;
        }
        skip_ = st_.uc;
        return;
    }
    flushBytes();
    // A table row is one line of its cells' words: paragraphs inside cells
    // ("30") would otherwise each stand alone and read as chapter numbers.
    if ((w == "par" && inTable_ && st_.dest == Dest::Text) || w == "tab" || w == "cell") {
        // One space between cells and their paragraphs, however many end there.
        if (!paragraph().html.empty() && paragraph().html.back() != ' ') emitText(" ");
    } else if (w == "par" || w == "sect") {
        endParagraph();
    } else if (w == "intbl") {
        inTable_ = true;
    } else if (w == "line") paragraph().emit("<br>", {});
    else if (w == "row") {
        if (para_.html.ends_with(' ')) para_.html.pop_back();
        endParagraph();
        inTable_ = false;
    }
    else if (w == "emdash") emitText("\u2014");
    else if (w == "endash") emitText("\u2013");
    else if (w == "lquote") emitText("\u2018");
    else if (w == "rquote") emitText("\u2019");
    else if (w == "ldblquote") emitText("\u201C");
    else if (w == "rdblquote") emitText("\u201D");
    else if (w == "bullet") emitText("\u2022");
    else if (w == "i") st_.italic = !hasArg || arg != 0;
    else if (w == "b") st_.bold = !hasArg || arg != 0;
    else if (w == "ul") st_.underline = !hasArg || arg != 0;
    else if (w == "ulnone") st_.underline = false;
    else if (w == "plain") {
        st_.italic = st_.bold = st_.underline = st_.smallCaps = st_.hidden = false;
        st_.shift = Shift::None;
    } else if (w == "scaps") st_.smallCaps = !hasArg || arg != 0;
    else if (w == "v") st_.hidden = !hasArg || arg != 0;
    else if (w == "super") st_.shift = hasArg && arg == 0 ? Shift::None : Shift::Super;
    else if (w == "sub") st_.shift = hasArg && arg == 0 ? Shift::None : Shift::Sub;
    else if (w == "nosupersub") st_.shift = Shift::None;
    // Raised or lowered text (\up6) is a superscript or subscript unless
    // it keeps its size, which the shift alone cannot tell: taken as one.
    else if (w == "up") st_.shift = hasArg && arg == 0 ? Shift::None : Shift::Super;
    else if (w == "dn") st_.shift = hasArg && arg == 0 ? Shift::None : Shift::Sub;
    else if (st_.dest == Dest::Text && w == "ls" && hasArg) paraList_ = arg;
    else if (st_.dest == Dest::Text && w == "ilvl" && hasArg) paraLevel_ = static_cast<int>(std::clamp(arg, 0L, 8L));
    else if (w == "pard") {
        paraList_ = 0;
        paraLevel_ = 0;
        oldList_ = false;
        inTable_ = false;
        paraStyle_ = -1;
        outline_ = -1;
        leftIndent_ = firstIndent_ = 0;
        centred_ = false;
    } else if (st_.dest == Dest::Text && (w == "li" || w == "lin") && hasArg) {
        leftIndent_ = arg;
    } else if (st_.dest == Dest::Text && w == "fi" && hasArg) {
        firstIndent_ = arg;
    } else if (st_.dest == Dest::Text && w == "qc") {
        centred_ = true;
    } else if (st_.dest == Dest::Text && (w == "ql" || w == "qj" || w == "qr")) {
        centred_ = false;
    } else if (w == "outlinelevel" && hasArg) {
        outline_ = arg >= 0 && arg < 9 ? static_cast<int>(arg) : -1;
    }
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string RtfReader::run(ConvertResult& result) {
    while (pos_ < s_.size()) {
        char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            openGroup();
            continue;
        }
        if (c == '}') {
            ++pos_;
            closeGroup();
            continue;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= s_.size()) break;
            char n = s_[pos_];
            if (isAlpha(n)) {
                std::size_t start = pos_;
                while (pos_ < s_.size() && isAlpha(s_[pos_]) && pos_ - start < 32) ++pos_;
                std::string_view word = s_.substr(start, pos_ - start);
                bool negative = false, hasArg = false;
                long arg = 0;
                if (pos_ < s_.size() && s_[pos_] == '-') {
                    negative = true;
                    ++pos_;
                }
                int digits = 0;
                while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                    if (digits++ < 10) arg = arg * 10 + (s_[pos_] - '0');
                    hasArg = true;
                    ++pos_;
                }
                if (negative) arg = -arg;
                if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
                if (skip_ > 0 && word != "u") {
                    --skip_;
                    continue;
                }
                controlWord(word, hasArg, arg);
                continue;
            }
            ++pos_;
            bool first = st_.groupStart;
            st_.groupStart = false;
            if (n == '*') {
                if (first) st_.starred = true;
                st_.groupStart = first;
                continue;
            }
            if (n == '\'') {
                if (pos_ + 1 < s_.size() && isHex(s_[pos_]) && isHex(s_[pos_ + 1])) {
                    char byte = static_cast<char>(hexValue(s_[pos_]) * 16 + hexValue(s_[pos_ + 1]));
                    pos_ += 2;
                    if (skip_ > 0) {
                        --skip_;
                        continue;
                    }
                    if (st_.dest == Dest::Picture || st_.dest == Dest::Skip) continue;
                    pendingBytes_ += byte;
                }
                continue;
            }
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            flushBytes();
            if (n == '\\' || n == '{' || n == '}') emitText(std::string(1, n));
            else if (n == '~') emitText("\u00A0");
            else if (n == '_') emitText("\u2011");
            else if (n == '\n' || n == '\r') endParagraph();
            continue;
        }
        ++pos_;
        if (c == '\r' || c == '\n') continue;
        st_.groupStart = false;
        if (st_.dest == Dest::Picture) {
            if (isHex(c)) picture_.hex += c;
            continue;
        }
        if (skip_ > 0) {
            --skip_;
            continue;
        }
        if (st_.dest == Dest::Skip || st_.dest == Dest::Info) continue;
        // Text bytes are in the document's code page like \'hh ones: runs of
        // plain ASCII go out as they are, other bytes through the decoder.
        std::size_t start = pos_ - 1;
        while (pos_ < s_.size() && s_[pos_] != '\\' && s_[pos_] != '{' && s_[pos_] != '}' && s_[pos_] != '\r' &&
               s_[pos_] != '\n')
            ++pos_;
        std::string_view run = s_.substr(start, pos_ - start);
        for (std::size_t i = 0; i < run.size();) {
            std::size_t j = i;
            if (static_cast<unsigned char>(run[i]) >= 0x80) {
                while (j < run.size() && static_cast<unsigned char>(run[j]) >= 0x80) ++j;
                pendingBytes_.append(run.substr(i, j - i));
            } else {
                while (j < run.size() && static_cast<unsigned char>(run[j]) < 0x80) ++j;
                flushBytes();
                emitText(run.substr(i, j - i));
            }
            i = j;
        }
    }
    flushBytes();
    while (!stack_.empty()) closeGroup();
    if (para_.any) endParagraph();
    closeLists(0);
    if (!bodyStarted_) endTitleBlock();
    result.title = collapseSpace(title_);
    result.author = collapseSpace(author_);
    if (tooLargePictures_) result.warnings.emplace_back(PICTURE_TOO_LARGE);
    return promoteChapterLines(out_ + notes_.listHTML());
}

}  // namespace

std::string rtfToHTML(std::string_view bytes, ConvertResult& result) { return RtfReader(bytes).run(result); }

Result<ConvertResult> convertRtf(std::string_view bytes, const ConvertOptions&) {
    std::string_view start = bytes.substr(0, 16);
    std::size_t brace = start.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (brace == std::string_view::npos || bytes.substr(brace, 5) != "{\\rtf")
        return fail("That file isn’t an RTF document.");
    ConvertResult result;
    result.headingLevels = true;
    result.html = finishHTML(rtfToHTML(bytes, result));
    return result;
}

}  // namespace orvelle::import
