// Inside the stylesheet generator: reading style values safely and writing
// rules. A style may come from a book or the saved-style list, so every value
// that reaches the CSS text is checked for its kind here (numbers are
// numbers, colours are hex colours, words come from a known set, font stacks
// cannot close a rule or a style element).
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/render/stylesheet.h"

namespace orvelle::render::css {

using json::Json;

// x rounded to `decimals` and written in its shortest form (1.05, 3, 0.333).
std::string num(double x, int decimals = 3);
// num(x) followed by "em".
std::string em(double x, int decimals = 3);

double numberOf(const Json& style, std::string_view key, double fallback);
std::string textOf(const Json& style, std::string_view key);
// A flag that is set: true, a non-empty string, or a non-zero number.
bool flag(const Json& style, std::string_view key);
// The value when it is one of `allowed`, else `fallback`.
std::string oneOf(const Json& style, std::string_view key, std::initializer_list<std::string_view> allowed,
                  std::string_view fallback);
// A hex colour, or "" when the value is not one.
std::string colourOf(const Json& style, std::string_view key);
// A family name as a quoted CSS string that nothing in the name can end:
// quotes, backslashes, control characters and angle brackets (which could
// close a style element) are written as escapes.
std::string familyName(std::string_view name);
// A font stack rewritten family by family: quoted names re-quoted with
// familyName, bare names kept when they are plain words and quoted
// otherwise, so no stack can end its declaration, its rule or a style
// element. `fallback` when no family is left.
std::string safeStack(std::string_view stack);
std::string stackOf(const Json& style, std::string_view key, std::string_view fallback);

// Declarations of one rule, in order.
class Decls {
public:
    Decls& add(std::string_view property, std::string_view value);
    Decls& add(const Decls& more);
    // Declarations already written as text ("a: b; c: d; ").
    Decls& addText(std::string_view declarations);
    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The stylesheet being written, with the selector function of its scope.
class Sheet {
public:
    explicit Sheet(SelectorFn sel) : sel_(std::move(sel)) {}
    // A rule for a selector list (scoped); nothing when `decls` is empty.
    void rule(std::string_view selectors, const Decls& decls);
    // A rule whose selector is taken as it is (the root).
    void rawRule(std::string_view selector, const Decls& decls);
    void append(std::string_view css) { out_ += css; }
    const SelectorFn& sel() const { return sel_; }
    std::string take() { return std::move(out_); }

private:
    SelectorFn sel_;
    std::string out_;
};

// What buildCSS derives once from the style and options, shared by its parts.
struct SheetContext {
    explicit SheetContext(const Json& s) : style(s) {}
    const Json& style;
    bool accessible = false;
    double lineHeight = 1.4;
    std::string body, head, numFont, mono, sans;
    std::string ruleColour;  // the style's accent, else currentColor
    std::string headAlign;   // left, center or right
    std::string titleCase;   // the title case rule's declarations
    bool scoped = false;
    bool pagedPreview = false;
    FontMeasures measures;
};

// Rules 30 onwards: quotations, verse, notes, lists, messages, pictures,
// front matter, notes, contents and the media variants.
void blockRules(Sheet& sheet, const SheetContext& c);

// "selectors { decls }" with the selector list through `sel`.
std::string ruleText(const SelectorFn& sel, std::string_view selectors, const Decls& decls);

}  // namespace orvelle::render::css
