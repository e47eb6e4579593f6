// The loopback server behind `orvelle serve`: the page's files, the command
// table and the host's events for a browser, on 127.0.0.1 only.
//
// Every address starts with a random token made per run
// (http://127.0.0.1:PORT/TOKEN/index.html), so only someone who was shown the
// printed address can reach the server, and the page's relative addresses
// carry the token without any help. The Host header must name the loopback
// address and port, which keeps pages of other sites from reaching it
// through a rebound name; a request with an Origin other than the server's
// own, or marked "Sec-Fetch-Site: cross-site", is refused before the token
// is even looked at. No CORS headers are ever sent.
//
// Limits: the whole request head must arrive within 10 seconds of the
// connection (one deadline, not one per read, so a byte now and then buys
// nothing); one peer address may have at most MAX_HEADS_PER_PEER connections
// still sending their head, and a new one pushes out its oldest; when all
// MAX_CONNECTIONS are taken a new connection pushes out the oldest one still
// sending its head, and only when none is does it get the 503 sentence.
// Refusals are closed gracefully (the write side first, then what the client
// still sends is read and dropped for a moment), so the client reads the
// sentence instead of a reset.
//
//   GET  /TOKEN/<file>               a file of the page
//   POST /TOKEN/ov/<name>            a command; JSON arguments as an
//                                    application/json body, or raw bytes with
//                                    "x-" headers; the caller's label in
//                                    x-orvelle-window
//   GET  /TOKEN/events?label=LABEL   the host's events, as Server-Sent Events
//
// A command answers 200 with JSON (application/json) or bytes (its own type,
// and "x-orvelle-reply: bytes"); a failure answers 422 with the sentence as
// plain text, shown to the author unchanged.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/commands/registry.h"
#include "host/web/browser_windows.h"
#include "host/web/http.h"

namespace orvelle::host {
class ChosenFiles;
}

namespace orvelle::host::web {

class BrowserFiles;

// At most this many connections at once (event streams included); more wait
// for a refusal rather than for a thread each.
inline constexpr std::size_t MAX_CONNECTIONS = 64;
// Connections from one peer address still sending their request's head.
inline constexpr std::size_t MAX_HEADS_PER_PEER = 16;
// Refused connections closed gracefully at a time; more are closed at once.
inline constexpr std::size_t MAX_REFUSING = 64;

struct ServerOptions {
    std::string pageRoot;
    std::uint16_t port = 0;  // 0: any free port
    std::string token;       // empty: a fresh random one
    // The whole request head must have arrived this long after the accept.
    std::chrono::milliseconds headDeadline{10'000};
};

// 32 hexadecimal digits from the system's random source.
std::string randomToken();

// Adds the adapter's own command: ov_web_upload, a file the person chose in
// the browser's file chooser (raw body, its name percent-encoded in "x-name"),
// kept by `files` and readable by the page for this run; answers its path.
void registerWebCommands(commands::Registry& registry, BrowserFiles& files, ChosenFiles& chosen);

class WindowThread;

class WebServer {
public:
    WebServer(const commands::Registry& registry, BrowserWindows& windows, ServerOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds 127.0.0.1 and the port; the failure is the system's.
    Status listen();
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return options_.token; }
    // The address to print and to open: http://127.0.0.1:PORT/TOKEN/index.html
    std::string address() const;

    // Accepts connections until stop(), then waits for those still open.
    void serve();
    // From any thread: stops accepting and ends every open connection.
    void stop();

    // A whole request's answer. For an events request the answer is the
    // stream's head and streamLabel names the window that listens.
    struct Answer {
        HttpResponse response;
        std::optional<std::string> streamLabel;
    };
    // Taken by value: a command's body moves on to the command, never copied.
    Answer handle(HttpRequest request);
    // The checks made before a body is read: the Host header, the origin and
    // the token.
    std::optional<HttpResponse> refuse(const HttpRequest& request) const;

private:
    struct Connection {
        std::string peer;  // the peer's address, without the port
        std::chrono::steady_clock::time_point accepted;
        bool readingHead = true;
        bool cut = false;  // pushed out by newer connections
    };

    void serveConnection(int fd, std::chrono::steady_clock::time_point accepted);
    void stream(int fd, const std::string& label, const HttpResponse& head);
    HttpResponse runCommand(const std::string& name, HttpRequest& request);
    HttpResponse asset(const HttpRequest& request, const std::string& path);
    // Under mutex_: makes room for a new connection from peer; false when
    // every connection is past its head and none can be pushed out.
    bool makeRoomLocked(const std::string& peer);
    void cutLocked(int fd, Connection& connection);
    void headArrived(int fd);
    bool wasCut(int fd);
    // Answers 503 and closes gracefully, without holding up the accept loop.
    void refuseBusy(int fd);

    const commands::Registry& registry_;
    BrowserWindows& windows_;
    ServerOptions options_;
    std::unique_ptr<WindowThread> windowThread_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<int, Connection> open_;
    std::size_t refusing_ = 0;
};

}  // namespace orvelle::host::web
