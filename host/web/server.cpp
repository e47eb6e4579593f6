/*
 * Runs the loopback HTTP server that joins the browser page to the host's commands. serve accepts
 * connections and gives each its own detached thread, keeping a shared table of open connections
 * under mutex_ so that makeRoomLocked can push out slow heads and stop can end reading everywhere.
 * serveConnection reads the head against one deadline and checks it with refuse before reading the
 * body. handle then routes "ov/NAME" to runCommand, "events" to stream, and anything else to a
 * page file. Commands marked for the window thread run one at a time through WindowThread.
 */
#include "host/web/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

#include "host/chosen_files.h"
#include "host/files.h"
#include "host/host.h"
#include "host/web/browser_files.h"
#include "host/web/page_assets.h"

namespace orvelle::host::web {

using commands::Reply;
using json::Json;

// Commands marked for the window thread run here one at a time, as they do
// on the desktop's main loop; the rest run on the connection's own thread.
class WindowThread {
public:
    // The thread starts in the initialiser. thread_ is declared last, so the mutex, the condition
    // and the queue exist before loop runs.
    WindowThread() : thread_([this] { loop(); }) {}
    ~WindowThread() {
        {
            std::lock_guard hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // run blocks the caller until the job has run on the window thread. That is why the queued
    // lambda may capture job and done by reference.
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
                // Once stopping_ is set, jobs already queued still run. The loop ends only when
                // the queue is empty, so no waiting run() is left blocked.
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

constexpr int READ_TIMEOUT_SECONDS = 30;  // between pieces of a body, once the token was shown
constexpr int EVENT_WRITE_TIMEOUT_SECONDS = 5;  // a page that stops reading is dropped
// How long a refused connection is read from (and the bytes dropped) after
// its answer, so the client reads the answer rather than a reset.
constexpr auto LINGER = std::chrono::milliseconds(1500);
// At most 4 MiB is read and dropped while lingering, whatever time is left.
constexpr std::size_t LINGER_BYTES = std::size_t{4} << 20;

using Clock = std::chrono::steady_clock;

bool sendAll(int fd, std::string_view bytes, int flags = 0) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, so the send fails with an error
        // instead.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        // A send of zero bytes, or any error other than EINTR, counts as failure. A partial send
        // loops with the rest.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The head and the body as they are: a large body is never copied into one
// string with its head.
bool sendAnswer(int fd, const HttpResponse& response) {
    // MSG_MORE asks the kernel to hold the head until the body follows, so both can leave in the
    // same packets. With an empty body the head goes out at once.
    return sendAll(fd, response.head(), response.body.empty() ? 0 : MSG_MORE) && sendAll(fd, response.body);
}

// Ends the answer with a FIN, then reads and drops what the client still
// sends until it closes (or for a moment): closing with unread bytes would
// send a reset, which can destroy the answer before the client reads it.
void closeGracefully(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto until = Clock::now() + LINGER;
    std::size_t dropped = 0;
    char buffer[16384];
    while (dropped < LINGER_BYTES) {
        // The time left is recomputed on every turn, so the whole wait stays within LINGER however
        // the reads are spread.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking, and EAGAIN goes back to
        // poll.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
}

std::string peerOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    // For any family other than IPv4 or IPv6 the text stays empty, so all such peers count as one
    // peer in makeRoomLocked.
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded, which is enough to compare the header value against
        // "cross-site".
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A value of 0 seconds removes the timeout, which stream relies on.
void setTimeout(int fd, int option, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Every byte is compared whatever the first difference, so the time taken does not show how much
// of a guessed token matched. Only a length mismatch returns early.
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

const HttpResponse& busy() {
    // The answer is built once, on first use, and shared by every thread that refuses. C++ makes
    // the initialisation of a function-local static thread-safe.
    static const HttpResponse answer = refusal(503, "Too many requests at once.");
    return answer;
}

const HttpResponse& tooSlow() {
    static const HttpResponse answer = refusal(408, "The request took too long to arrive.");
    return answer;
}

}  // namespace

std::string randomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // With flags 0, getrandom reads the urandom source and may block until it is seeded. A
        // short read loops for the rest.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();  // no secret without randomness; never run unguarded
        got += static_cast<std::size_t>(n);
    }
    constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // Each byte gives two lower-case hex digits, so the token is 32 characters long.
        token += HEX[b >> 4];
        token += HEX[b & 15];
    }
    return token;
}

void registerWebCommands(commands::Registry& registry, BrowserFiles& files, ChosenFiles& chosen) {
    registry.add("ov_web_upload", commands::Thread::Pool,
                 [&files, &chosen](const commands::Request& r) -> Result<Reply> {
                     // The file's name comes from the "x-name" header, which runCommand copies
                     // among the command's headers, and its bytes come from the raw body.
                     std::optional<std::string> name = writeHeader(r.headers, "x-name");
                     if (!name || name->empty() || r.body.empty())
                         return fail("The command “ov_web_upload” needs a file’s bytes and its name.");
                     auto path = files.receive(*name, r.body);
                     if (!path) return fail(path.error());
                     chosen.rememberForRun(*path);
                     return Reply(Json(*path));
                 });
}

WebServer::WebServer(const commands::Registry& registry, BrowserWindows& windows, ServerOptions options)
    : registry_(registry), windows_(windows), options_(std::move(options)),
      windowThread_(std::make_unique<WindowThread>()) {
    // An empty token in the options is replaced by a fresh random one, so the printed address
    // always carries a token.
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
    // A port of 0 lets the kernel pick a free one. getsockname below reads back the port chosen,
    // which address() then prints.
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
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        // SOCK_CLOEXEC keeps connection descriptors from being inherited by programs the host
        // starts.
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // EINTR, and a connection aborted before it was taken, are retried at once.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (stopping_) break;
            // Running out of descriptors or memory is waited out for 100 ms instead of ending the
            // server. Any other error ends the loop.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            break;
        }
        auto accepted = Clock::now();
        std::string peer = peerOf(from);
        // The room check and the insertion into open_ happen under one lock, so two accepts cannot
        // both take the last place.
        std::unique_lock hold(mutex_);
        if (stopping_ || !makeRoomLocked(peer)) {
            hold.unlock();
            refuseBusy(fd);
            continue;
        }
        open_[fd] = Connection{peer, accepted};
        hold.unlock();
        // The thread removes its own entry and closes the descriptor under mutex_, then wakes
        // serve's final wait. Because the close and the removal happen together, cutLocked never
        // shuts down a descriptor number that has been reused.
        std::thread([this, fd, accepted] {
            serveConnection(fd, accepted);
            std::lock_guard done(mutex_);
            open_.erase(fd);
            ::close(fd);
            idle_.notify_all();
        }).detach();
    }
    std::unique_lock hold(mutex_);
    // serve returns only when every connection thread and every refusing thread has finished,
    // since they all use this object.
    idle_.wait(hold, [this] { return open_.empty() && refusing_ == 0; });
}

bool WebServer::makeRoomLocked(const std::string& peer) {
    // A peer that keeps connections open without finishing their heads gives
    // up its oldest for each new one, so it can never hold the door shut.
    std::size_t heads = 0, live = 0;
    // Connections already cut are skipped: they are on their way out and do not count as live.
    for (const auto& [fd, c] : open_) {
        if (c.cut) continue;
        ++live;
        if (c.readingHead && c.peer == peer) ++heads;
    }
    auto oldestHead = [this](const std::string* onlyPeer) {
        auto oldest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            const Connection& c = it->second;
            if (c.cut || !c.readingHead || (onlyPeer && c.peer != *onlyPeer)) continue;
            if (oldest == open_.end() || c.accepted < oldest->second.accepted) oldest = it;
        }
        return oldest;
    };
    // When one peer already has MAX_HEADS_PER_PEER unfinished heads, its oldest one is cut and
    // live drops by one before the total is checked.
    if (heads >= MAX_HEADS_PER_PEER) {
        if (auto it = oldestHead(&peer); it != open_.end()) {
            cutLocked(it->first, it->second);
            --live;
        }
    }
    if (live < MAX_CONNECTIONS) return true;
    // Full: only a connection still sending its head may be pushed out;
    // requests past their heads and event streams are never cut short.
    auto it = oldestHead(nullptr);
    // When every live connection is past its head, nothing may be pushed out, and the new
    // connection gets the 503 instead.
    if (it == open_.end()) return false;
    cutLocked(it->first, it->second);
    return true;
}

void WebServer::cutLocked(int fd, Connection& connection) {
    connection.cut = true;
    // Its thread wakes with nothing more to read, answers 408 and closes.
    ::shutdown(fd, SHUT_RD);
}

void WebServer::headArrived(int fd) {
    std::lock_guard hold(mutex_);
    // Once its head is in, a connection can no longer be chosen by makeRoomLocked to be pushed
    // out.
    if (auto it = open_.find(fd); it != open_.end()) it->second.readingHead = false;
}

bool WebServer::wasCut(int fd) {
    std::lock_guard hold(mutex_);
    auto it = open_.find(fd);
    return it != open_.end() && it->second.cut;
}

void WebServer::refuseBusy(int fd) {
    {
        std::lock_guard hold(mutex_);
        // Up to MAX_REFUSING refusals linger on their own threads. They are counted in refusing_
        // so that serve waits for them before returning.
        if (refusing_ < MAX_REFUSING) {
            ++refusing_;
            std::thread([this, fd] {
                sendAnswer(fd, busy());
                closeGracefully(fd);
                ::close(fd);
                std::lock_guard done(mutex_);
                --refusing_;
                idle_.notify_all();
            }).detach();
            return;
        }
    }
    // Past that many at once the answer still goes out, without the wait.
    sendAnswer(fd, busy());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

void WebServer::stop() {
    stopping_ = true;
    std::lock_guard hold(mutex_);
    // Shutting the listening socket down, rather than closing it, makes the blocked accept4 fail,
    // and serve then sees stopping_ and leaves its loop.
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    // Reading stops everywhere (event streams and idle connections end at
    // once) while answers already being written still go out.
    for (const auto& [fd, c] : open_) ::shutdown(fd, SHUT_RD);
}

void WebServer::serveConnection(int fd, Clock::time_point accepted) {
    // One deadline for the whole head: a client that sends a byte now and
    // then gains nothing by it.
    const auto deadline = accepted + options_.headDeadline;
    std::string received;
    char buffer[16384];
    std::optional<std::size_t> end;
    std::size_t searched = 0;
    // headEnd searches only from searched onward, so bytes already searched are not searched again
    // on each read.
    while (!(end = headEnd(std::string_view(received).substr(searched)))) {
        // The next search starts three bytes back, so a "\r\n\r\n" split across two reads is still
        // found. For example, with 10 bytes received the next search starts at 7.
        searched = received.size() < 3 ? 0 : received.size() - 3;
        // A head still unfinished past MAX_HEAD bytes is refused without waiting for the rest.
        if (received.size() > MAX_HEAD) {
            sendAnswer(fd, refusal(431, "The request’s headers are too long."));
            closeGracefully(fd);
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // With no time left, poll is skipped and ready is 0, which leads to the 408 below.
        int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        ssize_t n = ready > 0 ? ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) : 0;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (ready == 0) {
            // Too slow: a browser that kept an idle connection open retries on a 408.
            sendAnswer(fd, tooSlow());
            closeGracefully(fd);
            return;
        }
        // A read of 0 follows cutLocked's shutdown. It is answered with 408 only when the
        // connection was cut and the server is not stopping. A client that closed, or a stop,
        // simply returns.
        if (n == 0 && !stopping_ && wasCut(fd)) {
            // Pushed out by newer connections: told so, without waiting on it.
            sendAnswer(fd, tooSlow());
            ::shutdown(fd, SHUT_WR);
            return;
        }
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    *end += searched;
    headArrived(fd);
    HttpRequest request;
    // The text passed ends two bytes before *end, which drops the blank line but keeps the last
    // header's "\r\n".
    if (auto error = parseHead(std::string_view(received).substr(0, *end - 2), request)) {
        sendAnswer(fd, refusal(error->status, error->message));
        closeGracefully(fd);
        return;
    }
    // Strangers are turned away before their body is read.
    if (auto refused = refuse(request)) {
        sendAnswer(fd, *refused);
        closeGracefully(fd);
        return;
    }
    // From here each recv waits at most 30 seconds. A timeout makes recv return -1, which ends the
    // connection without an answer.
    setTimeout(fd, SO_RCVTIMEO, READ_TIMEOUT_SECONDS);
    // The body is read into its own string, sized once; from here it only moves.
    std::string_view early = std::string_view(received).substr(*end);
    // Bytes beyond Content-Length that arrived with the head are dropped, since only one request
    // is served per connection.
    if (early.size() > request.contentLength) early = early.substr(0, request.contentLength);
    request.body.reserve(request.contentLength);
    request.body.append(early);
    // The head's buffer is freed before a possibly large body is read.
    received = std::string();
    while (request.body.size() < request.contentLength) {
        ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, request.contentLength - request.body.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    // handle runs refuse again, so it refuses strangers even when it is called on its own.
    Answer answer = handle(std::move(request));
    // An events answer keeps the connection open: stream sends the head and holds the connection
    // until the page goes.
    if (answer.streamLabel) {
        stream(fd, *answer.streamLabel, answer.response);
        return;
    }
    sendAnswer(fd, answer.response);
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
    // ": connected" is an SSE comment line, which an event stream reader ignores as an event.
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
    // This is reached when the page closes, when reading stops through stop, or when the head
    // could not be sent. In each case the stream is detached.
    windows_.detachStream(id);
}

std::optional<HttpResponse> WebServer::refuse(const HttpRequest& request) const {
    const std::string port = std::to_string(port_);
    const std::string* host = request.header("host");
    if (!host || (*host != "127.0.0.1:" + port && *host != "localhost:" + port))
        return refusal(403, "This server only answers requests addressed to 127.0.0.1:" + port + ".");
    // A page of another site may make a browser send requests here (forms,
    // scripts, pictures); the browser says where they come from. Both checks
    // come before the token, so such a request learns nothing from the answer.
    const std::string* origin = request.header("origin");
    // A request without an Origin passes this check. One with an Origin must name this server.
    if (origin && *origin != "http://127.0.0.1:" + port && *origin != "http://localhost:" + port)
        return refusal(403, "This server only answers Orvelle’s own page.");
    const std::string* site = request.header("sec-fetch-site");
    if (site && equalsIgnoringCase(*site, "cross-site"))
        return refusal(403, "This server only answers Orvelle’s own page.");
    std::string_view path = request.path;
    // The token is the path's first segment: for "/abc/index.html", given is "abc". For "/abc"
    // with no further slash, find gives npos and substr takes all the rest.
    std::string_view given = path.size() > 1 ? path.substr(1, path.find('/', 1) - 1) : std::string_view();
    // The length test requires a "/" after the token, so "/TOKEN" alone is refused, while
    // "/TOKEN/" passes and serves index.html.
    if (!sameSecret(given, options_.token) || path.size() < options_.token.size() + 2)
        return refusal(403, "This address needs the token Orvelle printed when it started.");
    return std::nullopt;
}

WebServer::Answer WebServer::handle(HttpRequest request) {
    if (auto refused = refuse(request)) return Answer{*refused, std::nullopt};
    // This skips "/TOKEN/", leaving for example "ov/NAME" or "index.html".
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
        // The label goes back with the head, so serveConnection keeps the connection as that
        // window's event stream.
        return Answer{head, *label};
    }
    return Answer{asset(request, rest), std::nullopt};
}

HttpResponse WebServer::runCommand(const std::string& name, HttpRequest& request) {
    commands::Request call;
    const std::string* caller = request.header(std::string(CALLER_HEADER));
    // A request without the caller header is taken as coming from the library window.
    std::string label = caller ? *caller : std::string(LIBRARY_LABEL);
    if (!isWindowLabel(label)) return refusal(400, "The request names a window Orvelle doesn’t have.");
    const std::string* type = request.header("content-type");
    // Only a JSON content type is parsed as arguments, with an empty body counting as {}. Any
    // other body is passed on as bytes, unparsed.
    if (type && type->rfind("application/json", 0) == 0) {
        auto args = json::parse(request.body.empty() ? std::string_view("{}") : std::string_view(request.body));
        if (!args || !args->is_object()) return refusal(400, "The command’s arguments must be a JSON object.");
        call.args = std::move(*args);
    } else {
        call.body = std::move(request.body);  // a book of hundreds of megabytes is not copied
    }
    for (const auto& [header, value] : request.headers)
        if (header.rfind("x-", 0) == 0) call.headers[header] = value;
    call.headers[std::string(CALLER_HEADER)] = label;

    const commands::Command* command = registry_.find(name);
    // reply needs a value before run overwrites it, and this failure is that value.
    Result<Reply> reply = fail("");
    auto run = [&] {
        // The scope is made inside run, so the calling window is set on whichever thread runs the
        // command and reset when it returns.
        BrowserWindows::CallerScope scope(label);
        reply = registry_.call(name, call);
    };
    if (command && command->thread == commands::Thread::Window) windowThread_->run(run);
    else run();

    if (!reply) {
        // A failed command is answered 422 with its error sentence. x-orvelle-reply marks it, so
        // it can be told apart from a refusal of the request itself.
        HttpResponse answer = refusal(422, reply.error());
        answer.headers.emplace_back("x-orvelle-reply", "error");
        return answer;
    }
    HttpResponse answer;
    // A reply holds either JSON or bytes with their own type. Bytes are marked with
    // x-orvelle-reply, and their data is moved rather than copied.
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
    // Every failure of readPageAsset gets the same 404, so the answer does not show why a path was
    // refused.
    if (!file) return refusal(404, "Not found");
    HttpResponse answer;
    answer.headers.emplace_back("Content-Type", file->mime);
    answer.body = std::move(file->bytes);
    return plain(std::move(answer));
}

}  // namespace orvelle::host::web
