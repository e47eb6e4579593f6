#include "host/web/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "host/host.h"
#include "host/web/page_assets.h"

namespace orvelle::host::web {

using commands::Reply;
using json::Json;

// Commands marked for the window thread run here one at a time, as they do
// on the desktop's main loop; the rest run on the connection's own thread.
class WindowThread {
public:
    WindowThread() : thread_([this] { loop(); }) {}
    ~WindowThread() {
        {
            std::lock_guard hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void run(std::function<void()> job) {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard hold(mutex_);
            jobs_.push_back([&] {
                job();
                done.set_value();
            });
        }
        wake_.notify_one();
        finished.wait();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock hold(mutex_);
                wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

constexpr int READ_TIMEOUT_SECONDS = 30;  // a browser sends a whole request at once
constexpr int EVENT_WRITE_TIMEOUT_SECONDS = 5;  // a page that stops reading is dropped

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void setTimeout(int fd, int option, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

HttpResponse plain(HttpResponse response) {
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
}

HttpResponse refusal(int status, std::string sentence) { return plain(HttpResponse::text(status, std::move(sentence))); }

}  // namespace

std::string randomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();  // no secret without randomness; never run unguarded
        got += static_cast<std::size_t>(n);
    }
    constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += HEX[b >> 4];
        token += HEX[b & 15];
    }
    return token;
}

void registerWebCommands(commands::Registry& registry, BrowserWindows& windows) {
    registry.add("ov_web_dialog_answer", commands::Thread::Window,
                 [&windows](const commands::Request& r) -> Result<Reply> {
                     auto id = commands::requireArg(r, "id");
                     if (!id) return fail(id.error());
                     const Json* paths = commands::optionalArg(r, "paths");
                     bool usable = !paths || paths->is_array();
                     if (paths && paths->is_array())
                         for (const Json& path : *paths) usable = usable && path.is_string();
                     if (!(*id)->is_number_unsigned() || !usable)
                         return fail("The command “ov_web_dialog_answer” got arguments it can’t use.");
                     bool waiting = windows.answerDialog((*id)->get<std::uint64_t>(), paths ? *paths : Json(nullptr));
                     return Reply(Json(waiting));
                 });
}

WebServer::WebServer(const commands::Registry& registry, BrowserWindows& windows, ServerOptions options)
    : registry_(registry), windows_(windows), options_(std::move(options)),
      windowThread_(std::make_unique<WindowThread>()) {
    if (options_.token.empty()) options_.token = randomToken();
}

WebServer::~WebServer() {
    if (listenFd_ >= 0) ::close(listenFd_);
}

Status WebServer::listen() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("Couldn’t open a network socket: ") + std::strerror(errno) + ".");
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        std::string reason = std::strerror(errno);
        ::close(fd);
        return fail("Couldn’t listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + reason + ".");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    return ok();
}

std::string WebServer::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + options_.token + "/index.html";
}

void WebServer::serve() {
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (stopping_) break;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            break;
        }
        std::unique_lock hold(mutex_);
        if (stopping_ || open_.size() >= MAX_CONNECTIONS) {
            hold.unlock();
            sendAll(fd, refusal(503, "Too many requests at once.").head() + "Too many requests at once.");
            ::close(fd);
            continue;
        }
        open_.insert(fd);
        hold.unlock();
        std::thread([this, fd] {
            serveConnection(fd);
            std::lock_guard done(mutex_);
            open_.erase(fd);
            ::close(fd);
            idle_.notify_all();
        }).detach();
    }
    std::unique_lock hold(mutex_);
    idle_.wait(hold, [this] { return open_.empty(); });
}

void WebServer::stop() {
    stopping_ = true;
    std::lock_guard hold(mutex_);
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    // Reading stops everywhere (event streams and idle connections end at
    // once) while answers already being written still go out.
    for (int fd : open_) ::shutdown(fd, SHUT_RD);
}

void WebServer::serveConnection(int fd) {
    setTimeout(fd, SO_RCVTIMEO, READ_TIMEOUT_SECONDS);
    std::string received;
    char buffer[16384];
    std::optional<std::size_t> end;
    while (!(end = headEnd(received))) {
        if (received.size() > MAX_HEAD) {
            HttpResponse answer = refusal(431, "The request’s headers are too long.");
            sendAll(fd, answer.head() + answer.body);
            return;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    if (auto error = parseHead(std::string_view(received).substr(0, *end - 2), request)) {
        HttpResponse answer = refusal(error->status, error->message);
        sendAll(fd, answer.head() + answer.body);
        return;
    }
    // Strangers are turned away before their body is read.
    if (auto refused = refuse(request)) {
        sendAll(fd, refused->head() + refused->body);
        return;
    }
    request.body = received.substr(*end);
    if (request.body.size() > request.contentLength) request.body.resize(request.contentLength);
    request.body.reserve(request.contentLength);
    while (request.body.size() < request.contentLength) {
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, request.contentLength - request.body.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    Answer answer = handle(request);
    if (answer.streamLabel) {
        stream(fd, *answer.streamLabel, answer.response);
        return;
    }
    sendAll(fd, answer.response.head() + answer.response.body);
}

void WebServer::stream(int fd, const std::string& label, const HttpResponse& head) {
    setTimeout(fd, SO_SNDTIMEO, EVENT_WRITE_TIMEOUT_SECONDS);
    // The head goes out under the stream's lock, so no event can come before it.
    auto lock = std::make_shared<std::mutex>();
    std::unique_lock writing(*lock);
    std::uint64_t id = windows_.attachStream(label, [fd, lock](const std::string& bytes) {
        std::lock_guard hold(*lock);
        return sendAll(fd, bytes);
    });
    bool started = sendAll(fd, head.head(true) + ": connected\n\n");
    writing.unlock();
    if (started) {
        // The page never sends on this connection: reading only tells when it goes.
        setTimeout(fd, SO_RCVTIMEO, 0);
        char buffer[512];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
    }
    windows_.detachStream(id);
}

std::optional<HttpResponse> WebServer::refuse(const HttpRequest& request) const {
    const std::string port = std::to_string(port_);
    const std::string* host = request.header("host");
    if (!host || (*host != "127.0.0.1:" + port && *host != "localhost:" + port))
        return refusal(403, "This server only answers requests addressed to 127.0.0.1:" + port + ".");
    std::string_view path = request.path;
    std::string_view given = path.size() > 1 ? path.substr(1, path.find('/', 1) - 1) : std::string_view();
    if (!sameSecret(given, options_.token) || path.size() < options_.token.size() + 2)
        return refusal(403, "This address needs the token Orvelle printed when it started.");
    return std::nullopt;
}

WebServer::Answer WebServer::handle(const HttpRequest& request) {
    if (auto refused = refuse(request)) return Answer{*refused, std::nullopt};
    std::string rest = request.path.substr(options_.token.size() + 2);
    if (rest.rfind("ov/", 0) == 0) {
        if (request.method != "POST") {
            HttpResponse answer = refusal(405, "Commands are sent with POST.");
            answer.headers.emplace_back("Allow", "POST");
            return Answer{answer, std::nullopt};
        }
        return Answer{runCommand(rest.substr(3), request), std::nullopt};
    }
    if (request.method != "GET") {
        HttpResponse answer = refusal(405, "Only GET reads the page’s files.");
        answer.headers.emplace_back("Allow", "GET");
        return Answer{answer, std::nullopt};
    }
    if (rest == "events") {
        auto label = queryValue(request.query, "label");
        if (!label || !isWindowLabel(*label))
            return Answer{refusal(400, "The events stream needs the window’s label."), std::nullopt};
        HttpResponse head;
        head.headers.emplace_back("Content-Type", "text/event-stream");
        head.headers.emplace_back("Cache-Control", "no-store");
        return Answer{head, *label};
    }
    return Answer{asset(request, rest), std::nullopt};
}

HttpResponse WebServer::runCommand(const std::string& name, const HttpRequest& request) {
    commands::Request call;
    const std::string* caller = request.header(std::string(CALLER_HEADER));
    std::string label = caller ? *caller : std::string(LIBRARY_LABEL);
    if (!isWindowLabel(label)) return refusal(400, "The request names a window Orvelle doesn’t have.");
    const std::string* type = request.header("content-type");
    if (type && type->rfind("application/json", 0) == 0) {
        auto args = json::parse(request.body.empty() ? std::string_view("{}") : std::string_view(request.body));
        if (!args || !args->is_object()) return refusal(400, "The command’s arguments must be a JSON object.");
        call.args = std::move(*args);
    } else {
        call.body = request.body;
    }
    for (const auto& [header, value] : request.headers)
        if (header.rfind("x-", 0) == 0) call.headers[header] = value;
    call.headers[std::string(CALLER_HEADER)] = label;

    const commands::Command* command = registry_.find(name);
    Result<Reply> reply = fail("");
    auto run = [&] {
        BrowserWindows::CallerScope scope(label);
        reply = registry_.call(name, call);
    };
    if (command && command->thread == commands::Thread::Window) windowThread_->run(run);
    else run();

    if (!reply) {
        HttpResponse answer = refusal(422, reply.error());
        answer.headers.emplace_back("x-orvelle-reply", "error");
        return answer;
    }
    HttpResponse answer;
    if (auto* value = std::get_if<Json>(&*reply)) {
        answer.headers.emplace_back("Content-Type", "application/json");
        answer.body = json::stringify(*value);
    } else {
        auto& bytes = std::get<commands::Bytes>(*reply);
        answer.headers.emplace_back("Content-Type", bytes.mime);
        answer.headers.emplace_back("x-orvelle-reply", "bytes");
        answer.body = std::move(bytes.data);
    }
    return plain(std::move(answer));
}

HttpResponse WebServer::asset(const HttpRequest&, const std::string& path) {
    auto file = readPageAsset(options_.pageRoot, path);
    if (!file) return refusal(404, "Not found");
    HttpResponse answer;
    answer.headers.emplace_back("Content-Type", file->mime);
    answer.body = std::move(file->bytes);
    return plain(std::move(answer));
}

}  // namespace orvelle::host::web
