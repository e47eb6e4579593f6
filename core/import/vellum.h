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
#include <map>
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
struct VellumContext {
    std::map<std::string, std::string> pictures;  // picture key → data URL
    Json notes = Json::object();                  // note id → {kind, html}
    std::vector<std::string> reported;            // things not brought over, each once
    void note(const std::string& what);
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
