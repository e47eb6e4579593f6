#include "core/base/shared_library.h"

#include <dlfcn.h>

namespace orvelle {

Result<SharedLibrary> SharedLibrary::open(const char* soname, std::string_view feature) {
    std::string name = soname ? soname : "";
    if (name.empty() || name.find('/') != std::string::npos)
        return fail(std::string(feature) + " need a system library this copy of Orvelle wasn’t built to name.");
    // Local: its symbols are reached through the table bound from it and
    // must not stand in for anything else in the process.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(std::string(feature) + " need " + name + ", which couldn’t be loaded" +
                    (why ? std::string(" (") + why + ")" : std::string()) + ". Reinstall Orvelle to bring it back.");
    }
    return SharedLibrary(handle, std::move(name), std::string(feature));
}

void* SharedLibrary::find(const char* name) const { return dlsym(handle_, name); }

Status SharedLibrary::finish() const {
    if (missing_.empty()) return ok();
    return fail(feature_ + " need " + soname_ + " with " + missing_ +
                ", which the installed copy lacks. Reinstall Orvelle to bring the right version.");
}

}  // namespace orvelle
