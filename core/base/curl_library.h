// libcurl for the few downloads (catalogue fonts, updates, store listings),
// opened and initialised the first time one is made rather than linked: it
// and the TLS, LDAP, Kerberos and SSH libraries it brings cost every run of
// the program milliseconds of loading. Its header gives the types and
// constants; each function is reached through the table `api()`, and the
// files that download include "core/base/curl_calls.h" last, which maps
// curl's own names onto the table.
#pragma once
// The option-checking wrappers are macros that call the linked functions by
// name; the table's pointers take the options as the plain functions do.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "core/base/result.h"

namespace orvelle::curl {

// Every libcurl function called, without the "curl_" prefix.
#define ORVELLE_CURL_FUNCTIONS(X)                                                                       \
    X(global_init) X(easy_init) X(easy_setopt) X(easy_perform) X(easy_getinfo) X(easy_cleanup) \
    X(easy_strerror) X(slist_append) X(slist_free_all)

struct Api {
#define ORVELLE_CURL_SLOT(name) decltype(&::curl_##name) name = nullptr;
    ORVELLE_CURL_FUNCTIONS(ORVELLE_CURL_SLOT)
#undef ORVELLE_CURL_SLOT
};

// Opens the library named `soname` and binds every function of the table;
// a sentence for the author when it can't be opened or lacks one.
Result<Api> load(const char* soname);

namespace detail {
inline Api table;
}

// The process's table; filled by a successful `start`, empty before.
inline const Api& api() { return detail::table; }

// Loads (the libcurl the build was made against) and initialises it once.
// Every download calls it first and stops with its sentence when it fails.
Status start();

}  // namespace orvelle::curl
