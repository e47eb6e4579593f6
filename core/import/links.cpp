/*
 * Checks and normalizes link addresses, builds bookmark ids, and reads Word HYPERLINK field
 * instructions. keptAddress trims the address, keeps only http, https and mailto addresses, and
 * percent-escapes what an address cannot hold, while passing other non-ASCII text through.
 * hyperlinkField walks the instruction with one cursor shared by two lambdas, takes the first free
 * token as the target and the \l argument as the place, then joins them or falls back to a
 * bookmark link.
 */
#include "core/import/links.h"

#include "core/base/text.h"

namespace orvelle::import {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // Only the subject is lowercased, so callers must pass the prefix in lowercase.
    return s.size() >= prefix.size() && text::toLower(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string keptAddress(std::string_view href) {
    std::string address = text::trim(href);
    // Any other scheme, or none, yields an empty string rather than an escaped address.
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://") &&
        !startsWithNoCase(address, "mailto:"))
        return "";
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size();) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        // Characters outside ASCII go in as they are, except the spaces of
        // other scripts, which would end the address as much as a plain one.
        if (c >= 0x80) {
            std::size_t start = i;
            // nextCodePoint moves i past the whole sequence, so the bytes from start to i are
            // exactly this code point's bytes, and a multibyte space is escaped byte by byte.
            const char32_t cp = text::nextCodePoint(address, i);
            if (text::isJsWhiteSpace(cp)) {
                for (std::size_t k = start; k < i; ++k) {
                    out += '%';
                    out += HEX[static_cast<unsigned char>(address[k]) >> 4];
                    out += HEX[static_cast<unsigned char>(address[k]) & 15];
                }
            } else {
                out.append(address, start, i - start);
            }
            continue;
        }
        // For example a space becomes "%20" and an apostrophe becomes "%27".
        if (c <= 0x20 || c == 0x7F || std::string_view("\"'<>`\\").find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string bookmarkId(std::string_view name) { return "bookmark-" + std::string(name); }

std::optional<std::string> hyperlinkField(std::string_view instr) {
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < instr.size() && (instr[i] == ' ' || instr[i] == '\t' || instr[i] == '\r' || instr[i] == '\n')) ++i;
    };
    auto token = [&] {
        std::string out;
        if (i < instr.size() && instr[i] == '"') {
            auto end = instr.find('"', i + 1);
            // An unclosed quote takes the rest of the instruction as the token.
            out = std::string(instr.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? instr.size() : end + 1;
        } else {
            while (i < instr.size() && instr[i] != ' ' && instr[i] != '\t') out += instr[i++];
        }
        return out;
    };
    skipSpace();
    if (text::toUpper(token()) != "HYPERLINK") return std::nullopt;
    std::string target, place;
    while (true) {
        skipSpace();
        if (i >= instr.size()) break;
        if (instr[i] == '\\' && i + 1 < instr.size()) {
            // Setting bit 0x20 lowercases a letter, so \L and \l are treated alike.
            const char sw = static_cast<char>(instr[i + 1] | 0x20);
            i += 2;
            // \l names the place; \o (tip), \t (frame) and \m take an argument;
            // \h and \n stand alone.
            if (sw == 'h' || sw == 'n') continue;
            skipSpace();
            std::string arg = token();
            // The arguments of other switches are read only to move past them.
            if (sw == 'l') place = arg;
            continue;
        }
        std::string t = token();
        // Only the first free token becomes the target; later ones are dropped.
        if (target.empty()) target = t;
    }
    // Word writes a web address's own fragment either inside it or after \l.
    if (!target.empty()) {
        if (!place.empty() && target.find('#') == std::string::npos) target += "#" + place;
        return target;
    }
    if (!place.empty()) return "#" + bookmarkId(place);
    return std::nullopt;
}

}  // namespace orvelle::import
