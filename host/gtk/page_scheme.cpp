#include "host/gtk/page_scheme.h"

#include <memory>
#include <utility>

#include "host/gtk/gtk_windows.h"
#include "host/gtk/main_thread.h"
#include "host/host.h"
#include "host/web/page_assets.h"

namespace orvelle::host::gtk {
namespace {

using commands::Reply;
using json::Json;

// Enough threads for a dialog, a long file job and a save at once.
constexpr int POOL_THREADS = 4;

struct Answer {
    int status = 200;
    std::string mime;
    std::string body;
    const char* reply = nullptr;  // the x-orvelle-reply header, when set
};

// Status 422 marks a command that ran and failed, tagged error; the other statuses used here (400,
// 403, 404, 405) describe a refused request and carry no tag.
Answer sentence(int status, std::string text) {
    return Answer{status, "text/plain; charset=utf-8", std::move(text), status == 422 ? "error" : nullptr};
}

// The response holds the stream, so this function's own references are dropped once WebKit has it.
void finish(WebKitURISchemeRequest* request, Answer answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (answer.reply) soup_message_headers_append(headers, "x-orvelle-reply", answer.reply);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A failure becomes 422 with its message, a JSON value is sent serialised, and a byte reply keeps
// its own MIME type and is tagged bytes.
Answer fromReply(Result<Reply> reply) {
    if (!reply) return sentence(422, reply.error());
    if (auto* value = std::get_if<Json>(&*reply)) return Answer{200, "application/json", json::stringify(*value)};
    auto& bytes = std::get<commands::Bytes>(*reply);
    return Answer{200, bytes.mime, std::move(bytes.data), "bytes"};
}

std::string readBody(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    // Sized once when the length is known: a book of hundreds of megabytes
    // grown by doubling would briefly need half as much again.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        // A missing or zero length skips the reservation.
        goffset length = soup_message_headers_get_content_length(headers);
        if (length > 0) body.reserve(static_cast<std::size_t>(length));
    }
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until the end of the stream; a read error also ends the loop,
        // keeping what was read so far.
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

// Holds a reference on request, taken in command and dropped after finish on the main loop.
struct Task {
    WebKitURISchemeRequest* request;
    std::string name;
    commands::Request call;
};

}  // namespace

PageScheme::PageScheme(const commands::Registry& registry, GtkWindows& windows, std::string pageRoot)
    : registry_(registry), windows_(windows), pageRoot_(std::move(pageRoot)),
      pool_(g_thread_pool_new(onTask, this, POOL_THREADS, FALSE, nullptr)) {}

// With immediate set to TRUE, queued tasks that have not started are not run, and with wait set to
// FALSE the call does not wait for running ones.
PageScheme::~PageScheme() { g_thread_pool_free(pool_, TRUE, FALSE); }

void PageScheme::registerOn(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
    webkit_web_context_register_uri_scheme(context, SCHEME, onRequest, this, nullptr);
}

void PageScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<PageScheme*>(self)->handle(request);
}

void PageScheme::handle(WebKitURISchemeRequest* request) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (uri.rfind(PAGE_ORIGIN, 0) != 0) return finish(request, sentence(404, "Not found"));
    std::string path = uri.substr(std::string_view(PAGE_ORIGIN).size());
    path = path.substr(0, path.find_first_of("?#"));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    bool post = method && std::string_view(method) == "POST";
    if (path.rfind("ov/", 0) == 0) {
        // Commands need POST; a GET for an ov/ path gets 405 rather than an asset.
        if (!post) return finish(request, sentence(405, "Commands are sent with POST."));
        return command(request, path.substr(3));
    }
    auto asset = web::readPageAsset(pageRoot_, path);
    if (!asset) return finish(request, sentence(404, "Not found"));
    finish(request, Answer{200, asset->mime, std::move(asset->bytes)});
}

void PageScheme::command(WebKitURISchemeRequest* request, const std::string& name) {
    std::string label = windows_.labelOf(webkit_uri_scheme_request_get_web_view(request));
    // Only views made by GtkWindows have a label, so requests from any other view are refused with
    // 403.
    if (label.empty()) return finish(request, sentence(403, "Only Orvelle’s own windows may run its commands."));
    commands::Request call;
    std::string body = readBody(request);
    bool jsonArgs = false;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        jsonArgs = type && std::string_view(type) == "application/json";
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* header = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &header, &value)) {
            gchar* lower = g_ascii_strdown(header, -1);
            std::string key = lower;
            g_free(lower);
            // Only headers starting with x- reach the command, with their names lowercased, so
            // X-Foo arrives as x-foo.
            if (key.rfind("x-", 0) == 0) call.headers[key] = value;
        }
    }
    // Set after the copy, so a header of the same name sent by the page is replaced by the host's
    // label for this window.
    call.headers[std::string(CALLER_HEADER)] = label;
    if (jsonArgs) {
        // An empty JSON body counts as no arguments, {}, and anything that does not parse to an
        // object gets 400. Bodies of any other type go to the command untouched.
        auto args = json::parse(body.empty() ? std::string_view("{}") : std::string_view(body));
        if (!args || !args->is_object())
            return finish(request, sentence(400, "The command’s arguments must be a JSON object."));
        call.args = std::move(*args);
    } else {
        call.body = std::move(body);
    }
    const commands::Command* found = registry_.find(name);
    // An unknown name is left to the registry's own reply, given on the main loop.
    if (!found || found->thread == commands::Thread::Window) return finish(request, fromReply(registry_.call(name, call)));
    // The reference keeps the request alive until the pool's answer reaches finish.
    g_object_ref(request);
    g_thread_pool_push(pool_, new Task{request, name, std::move(call)}, nullptr);
}

void PageScheme::onTask(gpointer job, gpointer self) {
    std::unique_ptr<Task> task(static_cast<Task*>(job));
    auto* scheme = static_cast<PageScheme*>(self);
    // The command runs on a pool thread; the answer is shared so the queued callable carries a
    // pointer rather than a copy of a possibly large body.
    auto answer = std::make_shared<Answer>(fromReply(scheme->registry_.call(task->name, task->call)));
    WebKitURISchemeRequest* request = task->request;
    postToMain([request, answer] {
        // finish runs on the main loop, since WebKit may only be touched there, and then the
        // reference taken in command is released.
        finish(request, std::move(*answer));
        g_object_unref(request);
    });
}

}  // namespace orvelle::host::gtk
