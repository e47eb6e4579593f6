// The files a page in a browser may touch. They come from the browser's own
// file chooser, never from a path the page names: a script in the page could
// name any path, and answering the host's dialogs with one would grant it
// that file. So in a browser the host's dialogs are refused; the page shows
// the browser's chooser, uploads what the person chose (ov_web_upload), and
// gets back a path the server made for it, in a private folder of this run,
// which then reads like any chosen file. Saving goes the other way, as a
// download the browser offers.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "host/dialogs.h"

namespace orvelle::host::web {

// What a command that would show a native dialog answers in a browser.
inline constexpr const char* BROWSER_CHOOSES_FILES =
    "In a browser, files are chosen with the browser’s own file chooser.";

class BrowserFiles : public Dialogs {
public:
    // Uploads go into a folder made inside `tempFolder` on the first one.
    explicit BrowserFiles(std::string tempFolder);
    // The folder goes, with everything uploaded in this run.
    ~BrowserFiles() override;
    BrowserFiles(const BrowserFiles&) = delete;
    BrowserFiles& operator=(const BrowserFiles&) = delete;

    // Keeps an uploaded file under its name (what follows the last slash,
    // cleaned as a new book's file name) and answers its new full path.
    // Failure: "Couldn’t keep NAME: " and the system's reason.
    Result<std::string> receive(std::string_view name, std::string_view bytes);

    Result<std::optional<std::vector<std::string>>> pickOpen(const OpenDialog& dialog) override;
    Result<std::optional<std::string>> pickSave(const SaveDialog& dialog) override;
    Result<std::optional<std::string>> pickFolder(const FolderDialog& dialog) override;

private:
    std::string tempFolder_;
    std::mutex mutex_;
    std::string folder_;  // empty until the first upload
    std::uint64_t count_ = 0;
};

}  // namespace orvelle::host::web
