// Maps the libcurl functions called onto the table loaded at run time (see
// curl_library.h), so download code keeps curl's own names. Included last,
// and only by the .cpp files that download; after `curl::start()` succeeded
// each name is a loaded function.
#pragma once
#include "core/base/curl_library.h"

// curl.h passes these two through to the functions of the same name.
#undef curl_easy_setopt
#undef curl_easy_getinfo

#define curl_easy_init      (::orvelle::curl::api().easy_init)
#define curl_easy_setopt    (::orvelle::curl::api().easy_setopt)
#define curl_easy_perform   (::orvelle::curl::api().easy_perform)
#define curl_easy_getinfo   (::orvelle::curl::api().easy_getinfo)
#define curl_easy_cleanup   (::orvelle::curl::api().easy_cleanup)
#define curl_easy_strerror  (::orvelle::curl::api().easy_strerror)
#define curl_slist_append   (::orvelle::curl::api().slist_append)
#define curl_slist_free_all (::orvelle::curl::api().slist_free_all)
