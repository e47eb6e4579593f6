// The host's file dialogs as the desktop's own (GtkFileChooserNative, so a
// portal's chooser is used where there is one). Asked from a command task;
// shown by the main loop while the task waits.
#pragma once
#include "host/dialogs.h"

namespace orvelle::host::gtk {

class GtkDialogs : public Dialogs {
public:
    Result<std::optional<std::vector<std::string>>> pickOpen(const OpenDialog& dialog) override;
    Result<std::optional<std::string>> pickSave(const SaveDialog& dialog) override;
    Result<std::optional<std::string>> pickFolder(const FolderDialog& dialog) override;
};

}  // namespace orvelle::host::gtk
