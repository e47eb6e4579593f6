// Reading what a book is from its fields.
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::model {

// Reads a free-text edition label as "print" or "ebook": any label, including an empty one, that
// names neither printing nor a hard binding reads as "ebook".
std::string editionKindOfLabel(std::string_view label) {
    std::string lower = text::toLower(label);
    if (lower.find("print") != std::string::npos || lower.find("paperback") != std::string::npos ||
        lower.find("hardback") != std::string::npos)
        return "print";
    // Finds each "hard" followed by any run of whitespace and then "cover". For "Hard  Cover", the
    // lowered text is "hard  cover": i skips from 4 to 6, "cover" matches, and the label reads as
    // "print".
    for (std::size_t at = lower.find("hard"); at != std::string::npos; at = lower.find("hard", at + 1)) {
        std::size_t i = at + 4;
        while (i < lower.size() && text::isJsWhiteSpace(static_cast<unsigned char>(lower[i]))) ++i;
        if (lower.compare(i, 5, "cover") == 0) return "print";
    }
    return "ebook";
}

std::string editionKind(const Json& book) { return editionKindOfLabel(str(book, "editionLabel")); }

std::string displayName(const Json& element) {
    std::string title = text::trim(str(element, "title"));
    // A blank or all-space title falls back to the type's label, which is empty for an unknown
    // type.
    return title.empty() ? std::string(labelOf(str(element, "type"))) : title;
}

}  // namespace orvelle::model
