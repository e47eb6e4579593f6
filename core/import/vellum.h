// Vellum book files: a package holding "content.vellumcontent" (a binary
// property list with a keyed archive of the book's objects) and its pictures
// under images/KEY/original/. The whole book is built here, with print
// settings and the closest built-in style, not through manuscript import.
//
// Whatever cannot be brought over exactly (unknown element types, text
// styles, attachment kinds, links without an address, TIFF or missing
// pictures) never stops the import: each distinct thing becomes one note in
// the import report.
#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/import/bplist.h"
#include "core/import/manuscript.h"
#include "core/import/package.h"

namespace orvelle::import {

// What the text conversion shares across one book.
//
// A keyed archive lets any number of places name one object, so a small file
// can name a long text (or a picture, or a note) thousands of times. What the
// book is given is counted as it is made: the text read and the markup
// written against maxText (the limit of the word-processor readers), the
// pictures placed against maxPictures. Past either, `tooMuch` holds the
// sentence and nothing more is converted.
struct VellumContext {
    std::map<std::string, std::string> pictures;  // picture key → data URL
    Json notes = Json::object();                  // note id → {kind, html}
    std::vector<std::string> reported;            // things not brought over, each once
    std::size_t maxText = MAX_MANUSCRIPT_TEXT;
    std::size_t maxPictures = 0;                  // 0: the word processors' archive limit
    std::string tooMuch;                          // why the import stops; empty while it may go on
    void note(const std::string& what);
    // Counts text read or written; false (and tooMuch set) once past maxText.
    bool chargeText(std::size_t bytes);
    // Counts a picture placed; false (and tooMuch set) once past maxPictures.
    bool chargePicture(std::size_t bytes);

    // Each link object is read once; all their reading is counted.
    std::map<const plist::Value*, std::string> linkTags;  // link → its opening tag ("" without an address)
    std::size_t linkWork = 0;

    // Each note object becomes one note, whatever cites it and however often.
    std::map<const plist::Value*, std::string> noteIds;
    std::set<const plist::Value*> expanding;      // notes being converted now

private:
    std::size_t text_ = 0, pictureBytes_ = 0;
    std::set<std::string> reportedSet_;
};

// One run of attributed text: its characters and its attribute map (may be null).
struct VellumRun {
    std::string text;
    const plist::Value* attrs = nullptr;
};

// The inline HTML of runs (attachment characters left out, styles and links
// wrapped, adjacent italic and bold runs merged).
std::string vellumInline(const std::vector<VellumRun>& runs, VellumContext& context);

// The content HTML of an attributed text ("<p><br></p>" when nothing is left).
std::string vellumElementHTML(const plist::Value* text, VellumContext& context);

struct VellumImport {
    Json book;
    std::map<std::string, int> counts;   // elements by type
    std::vector<std::string> notes;      // things not brought over
    int pictures = 0;
    std::string vellumStyle;             // the Vellum style chosen ("meridian"), may be empty
    std::string summary;                 // the import report's line
};

// The book of a Vellum package. Failures: "This doesn’t look like a Vellum
// book file.", "No book found in the Vellum file.", or the property list's
// sentence.
Result<VellumImport> importVellum(std::string_view fileName, const PackageFiles& files,
                                  const ImportOptions& options = {});
// The same for a zip of the package.
Result<VellumImport> importVellum(std::string_view fileName, std::string zipBytes, const ImportOptions& options = {});

}  // namespace orvelle::import
