// Which faces an ebook's text really uses: a small cascade of the book
// stylesheet over our own reader markup. For every element with text of its
// own (and every list item, ::before and ::after with content, and the first
// line or letter a rule styles) it works out the font-family list, bold or
// not, italic or not, and the OpenType features asked for, so that only the
// variants in use are embedded and the subsetter keeps only those features.
//
// It understands what our stylesheets and markup use: type, class, id and
// attribute selectors, the four combinators, the structural pseudo-classes
// and :not(); @media rules count both ways (a rule may apply or not). A rule
// it cannot read that sets a font property makes the whole analysis fail, and
// the caller then embeds every variant: a missing face is worse than a large
// file.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::ebook {

struct FontUses {
    // Family name as CSS names it, lower case, quotes removed (every family of
    // a font-family list, generic ones included) → variants used: "regular",
    // "italic", "bold", "bolditalic".
    std::map<std::string, std::set<std::string>> variants;
    // Four-letter OpenType feature tags the text asks for (font-variant-*
    // values and font-feature-settings that are not 0).
    std::set<std::string> features;
};

// The uses of the pages (whole XHTML documents) under the stylesheet; nothing
// when the analysis can't be trusted.
std::optional<FontUses> ebookFontUses(std::string_view stylesheet, const std::vector<std::string_view>& pages);

// The variants of a font (named `family` in CSS, with the files `variants`)
// to embed: those the analysis found for its name, each as the nearest the
// font has; its nearest to regular when the text never uses it; all of them
// without an analysis.
std::vector<std::string> embeddedVariants(std::string_view family, const std::vector<std::string>& variants,
                                          const std::optional<FontUses>& uses);

}  // namespace orvelle::ebook
