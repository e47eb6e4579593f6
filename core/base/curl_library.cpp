/*
 * Loads the libcurl named by the build, binds the functions it needs into an Api table and
 * initialises the library once per process. start publishes the table only after global_init
 * succeeds, so api() stays empty on any failure.
 */
#include "core/base/curl_library.h"

#include "core/base/shared_library.h"

#ifndef ORVELLE_CURL_SONAME
#error "ORVELLE_CURL_SONAME: the build names the libcurl it was made against (see core/CMakeLists.txt)"
#endif

namespace orvelle::curl {

Result<Api> load(const char* soname) {
    auto library = SharedLibrary::open(soname, "Downloads");
    if (!library) return fail(library.error());
    Api api;
// Binds "curl_" plus each name; finish reports any binding that failed.
#define ORVELLE_CURL_BIND(name) library->bind(api.name, "curl_" #name);
    ORVELLE_CURL_FUNCTIONS(ORVELLE_CURL_BIND)
#undef ORVELLE_CURL_BIND
    if (auto bound = library->finish(); !bound) return fail(bound.error());
    return api;
}

Status start() {
    // Built on the first call only; later calls return the same Status, so a failed load is never
    // retried.
    static const Status started = []() -> Status {
        auto loaded = load(ORVELLE_CURL_SONAME);
        if (!loaded) return fail(loaded.error());
        if (loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return fail("The network library couldn’t start.");
        detail::table = *loaded;
        return ok();
    }();
    return started;
}

}  // namespace orvelle::curl
