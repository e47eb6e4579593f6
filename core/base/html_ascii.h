// ASCII rules the HTML standard uses for names and tokens: only A-Z fold, and
// "white space" is the five characters below. Shared by the DOM, the parser and
// the selector engine; internal to core/base.
#pragma once
#include <string>
#include <string_view>

namespace orvelle::html::ascii {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Calls fn(token) for each white-space separated token of s; stops when fn
// returns false.
template <class Fn>
void forEachToken(std::string_view s, Fn&& fn) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > start && !fn(s.substr(start, i - start))) return;
    }
}

}  // namespace orvelle::html::ascii
