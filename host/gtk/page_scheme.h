// The orvelle: scheme of the shared web context. GET serves the page's files
// from the page folder; POST orvelle://app/ov/NAME runs a command of the
// table with the request's body and "x-" headers, the caller's label set
// from the web view that asked (whatever the page sent). Commands marked for
// the window thread run at once on the main loop, the others on a task pool,
// and every answer goes back on the main loop. Answers are those of the
// loopback server: JSON, bytes with "x-orvelle-reply: bytes", or a failure
// (422) whose body is the sentence.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "core/commands/registry.h"

namespace orvelle::host::gtk {

class GtkWindows;

class PageScheme {
public:
    PageScheme(const commands::Registry& registry, GtkWindows& windows, std::string pageRoot);
    ~PageScheme();
    PageScheme(const PageScheme&) = delete;
    PageScheme& operator=(const PageScheme&) = delete;

    // Registers the scheme on the context, as a secure origin whose requests
    // may be fetched by its own pages.
    void registerOn(WebKitWebContext* context);

private:
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
    static void onTask(gpointer job, gpointer self);
    void handle(WebKitURISchemeRequest* request);
    void command(WebKitURISchemeRequest* request, const std::string& name);

    const commands::Registry& registry_;
    GtkWindows& windows_;
    std::string pageRoot_;
    GThreadPool* pool_;
};

}  // namespace orvelle::host::gtk
