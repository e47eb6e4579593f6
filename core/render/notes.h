// Footnotes and endnotes: their formats and restart rules with defaults, the
// marker text of a note, and the numbering of every note in a book. A note
// lives in the book's `notes` map (id -> {kind: "foot"|"end", html}) and is
// anchored in content by <sup class="noteref" data-note="id"></sup>.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/render/counters.h"

namespace orvelle::render {

struct NoteChoice {
    std::string_view value;
    std::string_view label;
};

// The formats each kind of note may use, in the order they are offered.
struct NoteFormatTable {
    std::array<NoteChoice, 3> end;
    std::array<NoteChoice, 4> foot;
};
inline constexpr NoteFormatTable NOTE_FORMATS = {
    {{{"1", "1, 2, 3"}, {"i", "i, ii, iii"}, {"a", "a, b, c"}}},
    {{{"*", "*, \u2020, \u2021"}, {"1", "1, 2, 3"}, {"i", "i, ii, iii"}, {"a", "a, b, c"}}}};

// Where numbering starts again; "page" is for footnotes only and only print
// restarts by page (elsewhere it restarts with each element).
inline constexpr std::array<NoteChoice, 3> NOTE_RESTARTS = {{{"chapter", "Start again in each chapter"},
                                                             {"book", "Continue through the book"},
                                                             {"page", "Start again on each page (print)"}}};

// The footnote symbols in turn; after the sixth they repeat doubled, tripled...
inline constexpr std::array<std::string_view, 6> SYMBOLS = {"*", "\u2020", "\u2021", "\u00A7", "\u2016", "\u00B6"};

// One setting per kind of note.
struct NoteSettings {
    std::string end;
    std::string foot;
};

// The book's noteFormats with defaults (end "1", foot "*") for missing or
// unknown values.
NoteSettings noteFormats(const json::Json& book);
// The book's noteRestart with defaults: end "chapter"; foot "page" when the
// footnote format is "*", else "chapter".
NoteSettings noteRestart(const json::Json& book);

// The marker of note n: "*" cycles through SYMBOLS, "i" lower-case Roman,
// "a" bijective letters, anything else the decimal number.
std::string noteMarker(std::string_view format, long n);

// Whether an element's content is numbered: the lead's element-type table
// decides (elements of the "text" kind).
using TextElementTest = std::function<bool(const json::Json& element)>;

// The numbering of every anchored note of the book: note id -> {kind, n,
// marker, el (element index)}, in order of first anchor. Only the first
// anchor of a note counts; anchors of missing notes get nothing.
json::Json noteIndex(const json::Json& book, const TextElementTest& isTextElement);

// Sets the format of "end" or "foot" notes. The two kinds never share a
// format: changing endnotes to the footnotes' format moves footnotes to "*";
// changing footnotes to the endnotes' format moves endnotes to the first of
// "1", "i", "a" that differs.
Status setNoteFormat(json::Json& book, std::string_view kind, std::string_view format);

// A note's text as one run of inline content: its blocks' html (or items
// joined by a space) joined with <br/>; a no-break space when empty.
std::string noteHTML(const json::Json& note);

// The Endnotes page. Inserting an endnote wants one when the book has no
// Endnotes element and none was added before (`endnotesAdded`); an import
// wants one whenever the book has endnotes and no Endnotes element.
enum class EndnotesTrigger { InsertedEndnote, Import };
bool wantsEndnotesPage(const json::Json& book, EndnotesTrigger trigger);
inline constexpr std::string_view ENDNOTES_ADDED_MESSAGE =
    "Added an Endnotes page at the end of the book. It lists every endnote, grouped by chapter.";

}  // namespace orvelle::render
