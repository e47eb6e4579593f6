// Opening links from the page in the user's browser or mail program. Only web
// addresses and mail to our own support address go out; anything else (a
// file:// address, a script: scheme, a text with spaces or control characters
// that a launcher might split or misread) is refused.
#pragma once
#include <string>
#include <string_view>

#include "host/platform.h"

namespace orvelle::host {

// The start of a mail link to the support address: 27 characters.
inline constexpr std::string_view SUPPORT_MAIL_PREFIX = "mailto:support@orvelle.app?";

bool isOpenableLink(std::string_view url);

// Opens an address through the first desktop launcher that starts: xdg-open,
// gio open, gnome-open, kde-open. When none does, the last one's failure.
class CommandLauncher : public Launcher {
public:
    explicit CommandLauncher(ProcessRunner& runner);
    Status open(const std::string& address) override;

private:
    ProcessRunner& runner_;
};

}  // namespace orvelle::host
