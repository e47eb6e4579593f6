// The narrator script: the story as a narrator reads it for an audiobook,
// with pictures, notes and scene breaks turned into spoken or bracketed cues,
// a pronunciation guide from the codex and opening and closing credits,
// written through the Word exporter.
#pragma once
#include <cstddef>
#include <string>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::publish {

using json::Json;

// WORDS_PER_HOUR: words of story per finished hour of audio.
inline constexpr double WORDS_PER_HOUR = 9300;

struct NarratorOptions {
    std::string narrator;   // empty: "[narrator’s name]"
    bool front = false;     // dedication and epigraph
    bool back = false;      // acknowledgments and about the author
    int year = 0;           // 0: the current year
};

// Words of the story: every body-zone text element.
std::size_t storyWords(const Json& book);
// The dialog's estimate sentence.
std::string narratorEstimate(const Json& book);
// narratorBook: the script as a book of its own.
Json narratorBook(const Json& book, const NarratorOptions& options);
// The Word file of the script, or "The script couldn’t be made: <reason>".
Result<std::string> narratorDocx(const Json& book, const NarratorOptions& options);
// The file name offered: the title's slug and "-Narrator-Script.docx".
std::string narratorFileName(const Json& book);

}  // namespace orvelle::publish
