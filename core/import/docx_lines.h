// The program's own Word styles carry conversations and written notes as one
// paragraph style each; which side a message is on, or where a note line sits,
// is written as the paragraph's layout. This pass reads that layout back into
// finer styles ("Vamel Sent Message", "Vamel Note Deep" ...) that the style
// map turns into p.me, data-nal and the rest.
#pragma once
#include <pugixml.hpp>

#include "core/import/docx_styles.h"

namespace orvelle::import::docx {

// Rewrites the paragraph styles in place under `body` and adds the finer
// styles to `styles`. Nothing changes when the file has neither style.
void markWordLines(pugi::xml_node body, Styles& styles);

}  // namespace orvelle::import::docx
