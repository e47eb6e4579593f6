// Showing a file selected in the user's file manager through the session
// bus's org.freedesktop.FileManager1 ShowItems. Where no file manager offers
// that interface, the file's folder is opened with the launcher instead.
#pragma once
#include "host/platform.h"

namespace orvelle::host {

class DBusFileManager : public FileManager {
public:
    explicit DBusFileManager(Launcher& fallback);
    Status showItem(const std::string& path) override;

private:
    Launcher& fallback_;
};

}  // namespace orvelle::host
