// A system library opened the first time a feature needs it rather than
// linked: libvips and libcurl bring dozens of libraries of their own, and
// every run of the program paid for loading them, though most runs never
// touch a picture or the network.
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle {

class SharedLibrary {
public:
    // Opens the library by its exact name (the one the build was made
    // against, never a path from outside). `feature` says what needs it, as
    // the author would put it ("Pictures"), for the sentence when it fails.
    static Result<SharedLibrary> open(const char* soname, std::string_view feature);

    // Resolves `name` into `slot`, a function pointer of the declared type.
    // A missing function is remembered; `finish` reports the first.
    template <class F>
    void bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(find(name));
        if (!slot && missing_.empty()) missing_ = name;
    }
    Status finish() const;

private:
    SharedLibrary(void* handle, std::string soname, std::string feature)
        : handle_(handle), soname_(std::move(soname)), feature_(std::move(feature)) {}
    void* find(const char* name) const;

    // Never closed: the functions bound from it live as long as the process.
    void* handle_ = nullptr;
    std::string soname_, feature_, missing_;
};

}  // namespace orvelle
