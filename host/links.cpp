/*
 * Decides which links the page may open and opens them through desktop launcher programs.
 * isOpenableLink counts code points and rejects whitespace or control characters, then applies a
 * length limit by scheme. CommandLauncher tries each launcher in turn through the ProcessRunner.
 */
#include "host/links.h"

#include <vector>

#include "core/base/text.h"
#include "host/file_names.h"

namespace orvelle::host {

bool isOpenableLink(std::string_view url) {
    // Lengths in characters: below what browsers accept in an address bar,
    // and enough for a support mail carrying a diagnostic report.
    constexpr std::size_t WEB_MAX = 2000;   // exclusive
    constexpr std::size_t MAIL_MAX = 7999;  // inclusive
    std::size_t length = 0;
    // Counts code points, not bytes, so an address of 1999 accented letters still passes the web
    // limit even though it takes more bytes than that.
    for (std::size_t pos = 0; pos < url.size();) {
        char32_t c = text::nextCodePoint(url, pos);
        if (isUnicodeWhiteSpace(c) || isControlCharacter(c)) return false;
        ++length;
    }
    auto startsWith = [&](std::string_view prefix) { return url.substr(0, prefix.size()) == prefix; };
    if (startsWith("https://") || startsWith("http://")) return length < WEB_MAX;
    if (startsWith(SUPPORT_MAIL_PREFIX)) return length <= MAIL_MAX;
    return false;
}

CommandLauncher::CommandLauncher(ProcessRunner& runner) : runner_(runner) {}

Status CommandLauncher::open(const std::string& address) {
    const std::vector<std::vector<std::string>> launchers = {
        {"xdg-open", address}, {"gio", "open", address}, {"gnome-open", address}, {"kde-open", address}};
    Status last = ok();
    // Stops at the first spawn that succeeds. spawn only reports whether the program started, so a
    // launcher that starts but can't open the address still ends the search.
    for (const auto& argv : launchers) {
        last = runner_.spawn(argv);
        if (last) return last;
    }
    return last;
}

}  // namespace orvelle::host
