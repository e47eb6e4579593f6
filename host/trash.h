// The desktop's Trash as the freedesktop.org Trash standard lays it out:
// an item goes to "files/" of a trash folder under a free name, with an
// "info/NAME.trashinfo" record of where it came from (Path=, URL-escaped) and
// when (DeletionDate=, local time), so the file manager can put it back.
// Items on the home folder's device go to $XDG_DATA_HOME/Trash; items on
// another device go to that volume's ".Trash-UID" folder, since moving them
// home would mean copying.
#pragma once
#include <string>

#include "host/platform.h"

namespace orvelle::host {

class FreedesktopTrash : public Trash {
public:
    // dataHome: $XDG_DATA_HOME (else ~/.local/share).
    FreedesktopTrash(std::string dataHome, Clock& clock);
    Status moveToTrash(const std::string& path) override;

private:
    std::string dataHome_;
    Clock& clock_;
};

}  // namespace orvelle::host
