// The native file dialogs the host asks for. The window adapter supplies them;
// a command waiting on a dialog runs on the task pool while the window thread
// shows it. Each answer is the chosen path(s), nullopt when cancelled, or the
// dialog facility's own failure.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace orvelle::host {

struct FileFilter {
    std::string name;                     // "Books"
    std::vector<std::string> extensions;  // without the dot: "orvelle", "docx"
};

struct OpenDialog {
    std::string startFolder;  // empty: the dialog's own choice
    FileFilter filter;
    bool multiple = true;
};

struct SaveDialog {
    std::string suggestedName;
    std::string startFolder;  // empty: the dialog's own choice
    std::optional<FileFilter> filter;
};

struct FolderDialog {
    std::string startFolder;  // empty: the dialog's own choice
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual Result<std::optional<std::vector<std::string>>> pickOpen(const OpenDialog& dialog) = 0;
    virtual Result<std::optional<std::string>> pickSave(const SaveDialog& dialog) = 0;
    virtual Result<std::optional<std::string>> pickFolder(const FolderDialog& dialog) = 0;
};

}  // namespace orvelle::host
