// Turning a title or a label into part of a file name that every file system
// and file manager accepts.
#pragma once
#include <string>
#include <string_view>

namespace orvelle::host {

// Unicode White_Space.
bool isUnicodeWhiteSpace(char32_t c);
// C0 and C1 control characters (U+0000–U+001F, U+007F–U+009F).
bool isControlCharacter(char32_t c);

// A new book's or an export's file name: the nine characters / \ : * ? " < > |
// and control characters become spaces, white space runs become one space,
// the ends are trimmed, leading and trailing full stops go, at most 80
// characters stay; "Untitled" when nothing is left.
std::string cleanFileName(std::string_view title);

// A named backup copy's label: cleaned like a file name (full stops kept),
// at most 60 characters; empty when nothing is left.
std::string cleanBackupLabel(std::string_view label);

}  // namespace orvelle::host
