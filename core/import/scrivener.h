// Scrivener projects: the binder in the .scrivx file names the documents of
// the Draft folder, each an RTF file (and a synopsis) under Files/. The
// project becomes a conversion record, parts and chapters as level-1
// headings, that manuscript import makes into a book.
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/import/package.h"

namespace orvelle::import {

struct ScrivenerRecord {
    ConvertResult conv;
    std::string fileName;  // the project folder's name, as the report names the file
};

// The conversion record of a project. `packageName` names the zip or folder
// the files came from; it stands for the project folder when the .scrivx
// lies at the top. Failures: "That doesn’t look like a Scrivener project:
// there’s no .scrivx file in it.", "No Draft (Manuscript) folder was found
// in that Scrivener project.", "The Draft folder in that project is empty."
Result<ScrivenerRecord> scrivConv(const PackageFiles& files, std::string_view packageName = "",
                                  const ConvertOptions& options = {});

// The book of a project, through manuscript import with the extension "scriv".
Result<ImportedBook> importScrivener(const PackageFiles& files, std::string_view packageName = "",
                                     const ImportOptions& options = {});
// The same for a zip of the project.
Result<ImportedBook> importScrivener(std::string zipBytes, std::string_view packageName,
                                     const ImportOptions& options = {});

}  // namespace orvelle::import
