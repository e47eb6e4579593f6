/*
 * Turns loosely typed style JSON into CSS text. The readers numberOf, textOf, flag, oneOf and
 * colourOf return a fallback, empty or false value instead of passing through a value of the wrong
 * kind. Font stacks are re-tokenised so each family is a plain word or an escaped quoted string.
 * Declarations go into a Decls, which only appends "property: value; " text. ruleText or Sheet
 * then wraps that text with a selector list passed through a SelectorFn, and scopeSelectors
 * prefixes each comma-separated selector with a scope.
 */
#include "core/render/stylesheet_writer.h"

#include <cmath>

#include "core/render/styles.h"

namespace orvelle::render {

std::string scopeSelectors(std::string_view selectors, std::string_view scope) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    std::string out;
    std::size_t start = 0;
    // Runs once per comma-separated part, and once even for an empty list. With scope ".book",
    // "h1,\n h2" becomes ".book h1, .book h2".
    while (start <= selectors.size()) {
        std::size_t comma = selectors.find(',', start);
        if (comma == std::string_view::npos) comma = selectors.size();
        std::string_view part = trim(selectors.substr(start, comma - start));
        if (!out.empty()) out += ", ";
        if (!scope.empty()) {
            out += scope;
            out += ' ';
        }
        out += part;
        start = comma + 1;
    }
    return out;
}

namespace css {

std::string num(double x, int decimals) {
    double p = std::pow(10.0, decimals);
    double r = std::round(x * p) / p;
    // A result such as -0.0001 at 3 decimals rounds to -0.0, which compares equal to 0; assigning
    // 0 stores positive zero.
    if (r == 0) r = 0;  // no "-0"
    return json::formatNumber(r);
}

std::string em(double x, int decimals) { return num(x, decimals) + "em"; }

double numberOf(const Json& style, std::string_view key, double fallback) {
    if (!style.is_object()) return fallback;
    auto it = style.find(key);
    if (it == style.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // NaN and infinities also fall back, so no non-finite number reaches the CSS.
    return std::isfinite(v) ? v : fallback;
}

std::string textOf(const Json& style, std::string_view key) {
    if (!style.is_object()) return {};
    auto it = style.find(key);
    return it != style.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& style, std::string_view key) {
    if (!style.is_object()) return false;
    auto it = style.find(key);
    if (it == style.end()) return false;
    // Null, arrays and objects count as unset.
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) return !it->get<std::string>().empty();
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

std::string oneOf(const Json& style, std::string_view key, std::initializer_list<std::string_view> allowed,
                  std::string_view fallback) {
    std::string v = textOf(style, key);
    for (std::string_view a : allowed)
        if (v == a) return v;
    return std::string(fallback);
}

std::string colourOf(const Json& style, std::string_view key) {
    std::string v = textOf(style, key);
    return isHexColour(v) ? v : std::string();
}

std::string familyName(std::string_view name) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "'";
    // Bytes from 0x80 up pass through, keeping UTF-8 names intact.
    for (unsigned char ch : name) {
        if (ch == '\\' || ch == '\'') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7f || ch == '<' || ch == '>') {
            out += '\\';
            // Writes a one- or two-digit hex escape, then a space that ends it so a following
            // hex-digit letter is not read into it. "A<b" becomes 'A\3c b', and a tab becomes \9
            // followed by a space.
            if (ch >= 16) out += HEX[ch >> 4];
            out += HEX[ch & 15];
            out += ' ';
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "'";
}

namespace {

bool plainFamilyWord(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                  ch == '_' || ch == ' ';
        if (!ok) return false;
    }
    // Names starting with a digit or with "--" are quoted instead of kept bare.
    return !(s[0] >= '0' && s[0] <= '9') && s.find("--") != 0;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string safeStack(std::string_view stack) {
    std::string out;
    std::size_t i = 0;
    auto emit = [&](const std::string& family) {
        if (family.empty()) return;
        if (!out.empty()) out += ", ";
        out += family;
    };
    while (i < stack.size()) {
        while (i < stack.size() && (static_cast<unsigned char>(stack[i]) <= ' ' || stack[i] == ',')) ++i;
        if (i >= stack.size()) break;
        char q = stack[i];
        if (q == '\'' || q == '"') {
            // A quoted name runs to its closing quote (escapes read as the
            // character they stand for); an unclosed one to the end.
            std::string name;
            ++i;
            while (i < stack.size() && stack[i] != q) {
                if (stack[i] == '\\' && i + 1 < stack.size()) ++i;
                name += stack[i++];
            }
            ++i;
            std::string_view t = trimmed(name);
            if (!t.empty()) emit(familyName(t));
            while (i < stack.size() && stack[i] != ',') ++i;
            continue;
        }
        std::size_t end = stack.find(',', i);
        if (end == std::string_view::npos) end = stack.size();
        std::string_view part = trimmed(stack.substr(i, end - i));
        // For example, "My Font", serif; } yields 'My Font', 'serif; }', with the semicolon and
        // brace shut inside a string.
        if (plainFamilyWord(part)) emit(std::string(part));
        else if (!part.empty()) emit(familyName(part));
        i = end;
    }
    return out;
}

std::string stackOf(const Json& style, std::string_view key, std::string_view fallback) {
    std::string out = safeStack(textOf(style, key));
    // The fallback is returned as given, without passing through safeStack.
    return out.empty() ? std::string(fallback) : out;
}

Decls& Decls::add(std::string_view property, std::string_view value) {
    // Declarations are only appended, never merged; a repeated property stays, and CSS takes the
    // last one.
    text_ += property;
    text_ += ": ";
    text_ += value;
    text_ += "; ";
    return *this;
}

Decls& Decls::add(const Decls& more) {
    text_ += more.text_;
    return *this;
}

// The text must end in "; " like add's output, because ruleText drops the final character.
Decls& Decls::addText(std::string_view declarations) {
    text_ += declarations;
    return *this;
}

std::string ruleText(const SelectorFn& sel, std::string_view selectors, const Decls& decls) {
    // An empty declaration set writes nothing, so callers can pass optional rules unconditionally.
    if (decls.empty()) return {};
    std::string body = decls.text();
    body.pop_back();  // the last "; " ends as ";"
    // One add("a", "b") gives "sel { a: b; }" followed by a newline.
    return sel(selectors) + " { " + body + " }\n";
}

void Sheet::rule(std::string_view selectors, const Decls& decls) { out_ += ruleText(sel_, selectors, decls); }

void Sheet::rawRule(std::string_view selector, const Decls& decls) {
    // Uses an identity selector function, so the selector is written unscoped.
    out_ += ruleText([](std::string_view s) { return std::string(s); }, selector, decls);
}

}  // namespace css
}  // namespace orvelle::render
