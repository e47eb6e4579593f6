// The few named character references our own serialiser and ordinary
// hand-written markup use. Readers that only handle these hand every other
// name to the full parser or leave it as text.
#pragma once
#include <string_view>

namespace orvelle::html {

// The character `name` ("amp", "nbsp"… without "&" and ";") stands for, or 0
// when it is none of the few.
inline char32_t basicReference(std::string_view name) {
    if (name == "amp") return '&';
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    if (name == "nbsp") return 0xA0;
    return 0;
}

}  // namespace orvelle::html
