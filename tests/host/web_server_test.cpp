// The loopback server's gate and its command bridge: every request needs the
// printed token and a Host header naming the loopback address, commands go
// through the table with the caller's label, and page files never come from
// outside the page folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/data.h"
#include "core/commands/registry.h"
#include "host/host.h"
#include "host/web/browser_windows.h"
#include "host/web/page_assets.h"
#include "host/web/server.h"

namespace orvelle::host::web {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A fixed 32-hex-character token lets the tests build the paths the server accepts.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

class WebServerTest : public ::testing::Test {
protected:
    WebServerTest() {
        std::string pattern = (fs::temp_directory_path() / "orvelle-web-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the writable buffer with a unique name, creates the
        // folder and returns its path.
        root_ = ::mkdtemp(pattern.data());
        page = root_ + "/page";
        fs::create_directories(page + "/css");
        std::ofstream(page + "/index.html") << "<!DOCTYPE html><title>Orvelle</title>";
        std::ofstream(page + "/css/boot.css") << "body{}";
        std::ofstream(page + "/.hidden") << "secret";
        std::ofstream(root_ + "/outside.txt") << "outside";
        // link.txt lies in the page folder but points outside it.
        fs::create_symlink(root_ + "/outside.txt", page + "/link.txt");

        // Records each request in seen. With a body it answers bytes wrapped in '<' and '>' with a
        // test MIME type; otherwise it echoes the JSON arguments.
        registry.add("ov_echo", commands::Thread::Pool, [this](const commands::Request& r) -> Result<commands::Reply> {
            seen = r;
            if (!r.body.empty()) return commands::Reply(commands::Bytes{"<" + r.body + ">", "application/x-test"});
            return commands::Reply(r.args);
        });
        registry.add("ov_caller", commands::Thread::Window, [](const commands::Request& r) -> Result<commands::Reply> {
            // at() throws if the server didn't set the caller header, which fails the test.
            return commands::Reply(Json(r.headers.at(std::string(CALLER_HEADER))));
        });
        registry.add("ov_refuse", commands::Thread::Pool,
                     [](const commands::Request&) -> Result<commands::Reply> { return fail("That isn’t a web address."); });
        // Port 0 lets the system choose a free port; host is built after listen from the port
        // actually bound.
        server = std::make_unique<WebServer>(registry, windows, ServerOptions{page, 0, TOKEN});
        EXPECT_TRUE(server->listen());
        host = "127.0.0.1:" + std::to_string(server->port());
    }
    ~WebServerTest() override {
        // The server goes first, before the folder it serves is removed.
        server.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Builds a request as if parseHead had already read it: the query is split off, Host is added
    // unless given, and contentLength is the body size.
    HttpRequest request(std::string method, std::string path, std::string body = "",
                        std::map<std::string, std::string> headers = {}) {
        HttpRequest r;
        r.method = std::move(method);
        std::size_t question = path.find('?');
        r.path = path.substr(0, question);
        if (question != std::string::npos) r.query = path.substr(question + 1);
        r.headers = std::move(headers);
        if (!r.headers.count("host")) r.headers["host"] = host;
        r.body = std::move(body);
        r.contentLength = r.body.size();
        return r;
    }
    // Names compare exactly, case included; an absent header gives "", the same as an empty one.
    static std::string headerOf(const HttpResponse& response, std::string_view name) {
        for (const auto& [key, value] : response.headers)
            if (key == name) return value;
        return "";
    }

    std::string root_, page, host;
    commands::Registry registry;
    BrowserWindows windows;
    std::unique_ptr<WebServer> server;
    commands::Request seen;
};

TEST_F(WebServerTest, RefusesRequestsWithoutTheTokenOrFromAForeignHost) {
    const std::string tokenPath = std::string("/") + TOKEN + "/index.html";
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> hostHeader;  // nullopt: no Host header at all
        bool allowed;
    };
    const Case cases[] = {
        {"the printed address", tokenPath, host, true},
        {"localhost on the same port", tokenPath, "localhost:" + std::to_string(server->port()), true},
        {"no token", "/index.html", host, false},
        {"the token alone", std::string("/") + TOKEN, host, false},
        {"a wrong token of the same length", "/0123456789abcdef0123456789abcdee/index.html", host, false},
        {"the token with more after it", std::string("/") + TOKEN + "0/index.html", host, false},
        {"the token cut short", "/0123456789abcdef/index.html", host, false},
        {"the token as a query", std::string("/index.html?") + TOKEN, host, false},
        {"no Host header", tokenPath, std::nullopt, false},
        {"a rebound name", tokenPath, "evil.example:" + std::to_string(server->port()), false},
        {"another port", tokenPath, "127.0.0.1:1", false},
        {"no port", tokenPath, "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        HttpRequest r = request("GET", c.path);
        if (c.hostHeader) r.headers["host"] = *c.hostHeader;
        else r.headers.erase("host");
        // refuse returns a reason only for a request it turns away, so no reason means allowed.
        auto refused = server->refuse(r);
        EXPECT_EQ(!refused, c.allowed) << c.name;
        auto answer = server->handle(r);
        EXPECT_EQ(answer.response.status, c.allowed ? 200 : 403) << c.name;
        if (!c.allowed) {
            EXPECT_FALSE(answer.response.body.empty()) << c.name;
        }
        // No answer carries a CORS header, so browsers keep every answer away from scripts of
        // other origins.
        EXPECT_EQ(headerOf(answer.response, "Access-Control-Allow-Origin"), "") << c.name;
    }
}

TEST_F(WebServerTest, RefusesOtherOriginsBeforeTheToken) {
    const std::string port = std::to_string(server->port());
    const std::string page = std::string("/") + TOKEN + "/index.html";
    const std::string command = std::string("/") + TOKEN + "/ov/ov_echo";
    struct Case {
        const char* name;
        std::map<std::string, std::string> headers;
        bool allowed;
    };
    const Case cases[] = {
        {"no origin at all", {}, true},
        {"its own origin", {{"origin", "http://127.0.0.1:" + port}}, true},
        {"its own origin by name", {{"origin", "http://localhost:" + port}}, true},
        {"a fetch of its own page", {{"sec-fetch-site", "same-origin"}}, true},
        {"an address typed by hand", {{"sec-fetch-site", "none"}}, true},
        {"another site", {{"origin", "https://evil.example"}}, false},
        {"another port of this computer", {{"origin", "http://127.0.0.1:1"}}, false},
        {"its own address over https", {{"origin", "https://127.0.0.1:" + port}}, false},
        {"a sandboxed or file page", {{"origin", "null"}}, false},
        {"an empty origin", {{"origin", ""}}, false},
        {"a cross-site fetch", {{"sec-fetch-site", "cross-site"}}, false},
        {"a cross-site fetch in capitals", {{"sec-fetch-site", "Cross-Site"}}, false},
        {"its own origin, sent cross-site", {{"origin", "http://127.0.0.1:" + port}, {"sec-fetch-site", "cross-site"}},
         false},
    };
    for (const Case& c : cases) {
        auto get = server->handle(request("GET", page, "", c.headers));
        EXPECT_EQ(get.response.status, c.allowed ? 200 : 403) << c.name;
        auto headers = c.headers;
        headers["content-type"] = "application/json";
        // seen is cleared first, so a refused POST shows the command never ran.
        seen = commands::Request();
        auto post = server->handle(request("POST", command, R"({"ran": true})", headers));
        EXPECT_EQ(post.response.status, c.allowed ? 200 : 403) << c.name;
        EXPECT_EQ(seen.args.contains("ran"), c.allowed) << c.name;
        if (!c.allowed) {
            EXPECT_EQ(post.response.body, "This server only answers Orvelle’s own page.") << c.name;
        }
    }
    // Told before the token: a foreign page learns nothing about it.
    auto wrongToken = server->handle(request("GET", "/0123/index.html", "", {{"origin", "https://evil.example"}}));
    EXPECT_EQ(wrongToken.response.status, 403);
    EXPECT_EQ(wrongToken.response.body, "This server only answers Orvelle’s own page.");
}

TEST_F(WebServerTest, EachRunHasItsOwnToken) {
    // Each token is 32 lower-case hex characters, and two calls differ.
    std::string a = randomToken(), b = randomToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Without a token in the options, the server makes one of its own.
    WebServer fresh(registry, windows, ServerOptions{page, 0, {}});
    EXPECT_EQ(fresh.token().size(), 32u);
    EXPECT_NE(fresh.token(), TOKEN);
}

TEST_F(WebServerTest, CommandsTakeJsonOrBytesAndAnswerInKind) {
    const std::string base = std::string("/") + TOKEN + "/ov/";
    // A charset parameter after the JSON content type is accepted, and the reply is JSON again.
    auto json = server->handle(request("POST", base + "ov_echo", R"({"a":[1,"é"]})",
                                       {{"content-type", "application/json; charset=utf-8"}}));
    EXPECT_EQ(json.response.status, 200);
    EXPECT_EQ(headerOf(json.response, "Content-Type"), "application/json");
    EXPECT_EQ(json.response.body, R"({"a":[1,"é"]})");

    // An octet-stream body reaches the command as raw bytes, NUL and 0xff included; a bytes reply
    // carries the command's own MIME type and x-orvelle-reply: bytes.
    auto bytes = server->handle(request("POST", base + "ov_echo", std::string("\0\xff", 2),
                                        {{"content-type", "application/octet-stream"},
                                         {"x-path", "%2Ftmp%2Fa.orvelle"},
                                         {"accept", "*/*"}}));
    EXPECT_EQ(bytes.response.status, 200);
    EXPECT_EQ(headerOf(bytes.response, "x-orvelle-reply"), "bytes");
    EXPECT_EQ(headerOf(bytes.response, "Content-Type"), "application/x-test");
    EXPECT_EQ(bytes.response.body, std::string("<\0\xff>", 4));
    EXPECT_EQ(seen.headers.at("x-path"), "%2Ftmp%2Fa.orvelle");
    // Only headers starting "x-" are passed on to a command; accept is dropped.
    EXPECT_FALSE(seen.headers.count("accept")) << "only x- headers reach a command";

    // A command that fails answers 422 with its message as the body and x-orvelle-reply: error.
    auto failed = server->handle(request("POST", base + "ov_refuse", "{}", {{"content-type", "application/json"}}));
    EXPECT_EQ(failed.response.status, 422);
    EXPECT_EQ(failed.response.body, "That isn’t a web address.");
    EXPECT_EQ(headerOf(failed.response, "x-orvelle-reply"), "error");

    // An unknown command also answers 422, and the body names it.
    auto unknown = server->handle(request("POST", base + "ov_try_features", "{}", {{"content-type", "application/json"}}));
    EXPECT_EQ(unknown.response.status, 422);
    EXPECT_NE(unknown.response.body.find("ov_try_features"), std::string::npos);

    // A JSON body must be an object: an array or text that isn't JSON gives 400, and a command
    // called with GET gives 405.
    auto notObject = server->handle(request("POST", base + "ov_echo", "[1]", {{"content-type", "application/json"}}));
    EXPECT_EQ(notObject.response.status, 400);
    auto notJson = server->handle(request("POST", base + "ov_echo", "{", {{"content-type", "application/json"}}));
    EXPECT_EQ(notJson.response.status, 400);
    auto viaGet = server->handle(request("GET", base + "ov_echo"));
    EXPECT_EQ(viaGet.response.status, 405);
}

TEST_F(WebServerTest, TheCallerIsAKnownWindowLabel) {
    const std::string path = std::string("/") + TOKEN + "/ov/ov_caller";
    auto library = server->handle(request("POST", path, "", {{"content-type", "application/json"}}));
    // Without x-orvelle-window the caller is "main". "book-b1" passes, while an empty id, a dot, a
    // space or "library" give 400.
    EXPECT_EQ(library.response.body, "\"main\"") << "without a label the caller is the library window";
    auto book = server->handle(
        request("POST", path, "", {{"content-type", "application/json"}, {"x-orvelle-window", "book-b1"}}));
    EXPECT_EQ(book.response.body, "\"book-b1\"");
    for (const char* bad : {"book-", "book-a.b", "library", "book-a b"}) {
        auto refused =
            server->handle(request("POST", path, "", {{"content-type", "application/json"}, {"x-orvelle-window", bad}}));
        EXPECT_EQ(refused.response.status, 400) << bad;
    }
}

// "/<token>/" serves index.html, and text files get their MIME type with a UTF-8 charset.
TEST_F(WebServerTest, ServesOnlyFilesInsideThePageFolder) {
    const std::string base = std::string("/") + TOKEN + "/";
    auto index = server->handle(request("GET", base));
    EXPECT_EQ(index.response.status, 200);
    EXPECT_EQ(headerOf(index.response, "Content-Type"), "text/html; charset=utf-8");
    auto css = server->handle(request("GET", base + "css/boot.css"));
    EXPECT_EQ(css.response.status, 200);
    EXPECT_EQ(headerOf(css.response, "Content-Type"), "text/css; charset=utf-8");
    // Every path that leaves the page folder or isn't a plain file answers the same 404 "Not
    // found": ".." plain or encoded, dot files, the symlink, doubled slashes, backslashes, a
    // missing file, a folder and an encoded NUL.
    for (const char* outside : {"../outside.txt", "%2e%2e/outside.txt", "css/..%2f..%2foutside.txt", ".hidden",
                                "link.txt", "css//boot.css", "css\\boot.css", "missing.js", "css", "%00"}) {
        auto answer = server->handle(request("GET", base + outside));
        EXPECT_EQ(answer.response.status, 404) << outside;
        EXPECT_EQ(answer.response.body, "Not found") << outside;
    }
    // data/ answers from the tables built into the program, not from disk: the page folder has no
    // data folder. Only a single name directly under data/ is served.
    auto table = server->handle(request("GET", base + "data/types.json"));
    EXPECT_EQ(table.response.status, 200);
    EXPECT_EQ(headerOf(table.response, "Content-Type"), "application/json");
    EXPECT_EQ(table.response.body, std::string(data::file("types.json")));
    for (const char* missing : {"data/nothing.json", "data/", "data/x/types.json"})
        EXPECT_EQ(server->handle(request("GET", base + missing)).response.status, 404) << missing;
    // Page files are only served to GET; POST gives 405.
    auto posted = server->handle(request("POST", base + "index.html"));
    EXPECT_EQ(posted.response.status, 405);
}

// The events path must carry a valid window label; streamLabel tells the server to keep that
// connection open as an event stream, and a missing, empty, dotted or unknown label gives 400.
TEST_F(WebServerTest, EventsNeedAWindowLabel) {
    const std::string base = std::string("/") + TOKEN + "/events";
    auto stream = server->handle(request("GET", base + "?label=book-b1"));
    ASSERT_TRUE(stream.streamLabel);
    EXPECT_EQ(*stream.streamLabel, "book-b1");
    EXPECT_EQ(headerOf(stream.response, "Content-Type"), "text/event-stream");
    for (const char* query : {"", "?label=", "?label=book-a%2Eb", "?label=other"}) {
        auto answer = server->handle(request("GET", base + query));
        EXPECT_FALSE(answer.streamLabel) << query;
        EXPECT_EQ(answer.response.status, 400) << query;
    }
}

// Over a real socket: the body arrives in pieces and the answer goes back
// whole; a stranger is turned away before the body is read.
class WebServerSocketTest : public WebServerTest {
protected:
    // The base constructor has already made the server listen, so the serving thread can start at
    // once; the destructor stops the server before joining it.
    WebServerSocketTest() : serving_([this] { server->serve(); }) {}
    ~WebServerSocketTest() override {
        server->stop();
        serving_.join();
    }

    // Sends each piece with a 5 ms pause in between, so the server can see them as separate reads,
    // then collects everything until the server closes.
    std::string exchange(const std::vector<std::string>& pieces) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        for (const std::string& piece : pieces) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string answer;
        char buffer[4096];
        // recv returns 0 when the server closes the connection, which ends the loop.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return answer;
    }

private:
    std::thread serving_;
};

TEST_F(WebServerSocketTest, AnswersACommandWhoseBodyArrivesInPieces) {
    // Content-Length says 6 while the head carries only "ab"; "cd" and "ef" follow in later sends.
    std::string head = std::string("POST /") + TOKEN + "/ov/ov_echo HTTP/1.1\r\nHost: " + host +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: 6\r\n\r\nab";
    std::string answer = exchange({head, "cd", "ef"});
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("x-orvelle-reply: bytes\r\n"), std::string::npos);
    // The last 8 bytes are ov_echo's bytes reply: the six body bytes between '<' and '>'.
    EXPECT_EQ(answer.substr(answer.size() - 8), "<abcdef>");
}

TEST_F(WebServerSocketTest, TurnsAStrangerAwayBeforeTheBody) {
    // The head promises 100000 bytes that are never sent: the 403 comes without waiting for them,
    // and the empty seen.body shows ov_echo never ran.
    std::string head = "POST /wrong/ov/ov_echo HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 100000\r\n\r\n";
    std::string answer = exchange({head});
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << answer;
    EXPECT_TRUE(seen.body.empty());
    // Over the wire too, two different lengths give 400 once the head is read.
    std::string broken = exchange({"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"});
    EXPECT_EQ(broken.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << broken;
}

// The server's limits over real sockets: one deadline for the request head,
// slow clients pushed out instead of locking others out, and refusals that
// arrive whole rather than as a reset.
class WebServerLimitsTest : public WebServerTest {
protected:
    // Replaces the base fixture's server, which listens but isn't serving, with one built with the
    // given head deadline, and only then starts serving.
    void start(std::chrono::milliseconds headDeadline) {
        server = std::make_unique<WebServer>(registry, windows, ServerOptions{page, 0, TOKEN, headDeadline});
        ASSERT_TRUE(server->listen());
        host = "127.0.0.1:" + std::to_string(server->port());
        serving_ = std::thread([this] { server->serve(); });
    }
    ~WebServerLimitsTest() override {
        // Only a started test has a thread: it closes the held sockets, then stops the server and
        // joins.
        if (serving_.joinable()) {
            for (int fd : held_) ::close(fd);
            server->stop();
            serving_.join();
        }
    }

    int connectToServer() {
        // SOCK_CLOEXEC keeps the socket out of any program the process starts.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Kept open until the test ends.
    int hold(int fd) {
        held_.push_back(fd);
        return fd;
    }
    static void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // Everything until the server closes, or until the time is up; "RESET"
    // when the connection was reset.
    static std::string readAnswer(int fd, std::chrono::milliseconds within = std::chrono::seconds(5)) {
        std::string answer;
        auto until = std::chrono::steady_clock::now() + within;
        char buffer[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0) return answer + "RESET";
            if (n == 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        return answer;
    }
    std::string realRequest() const {
        return std::string("GET /") + TOKEN + "/index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }

    std::vector<int> held_;
    std::thread serving_;
};

TEST_F(WebServerLimitsTest, TheHeadHasOneDeadlineFromTheAccept) {
    // The 400 ms deadline counts from the accept, so bytes trickling in don't extend it.
    start(std::chrono::milliseconds(400));
    int fd = connectToServer();
    sendText(fd, "GET /");
    // A byte now and then used to buy another 30 seconds each time.
    auto began = std::chrono::steady_clock::now();
    std::string answer;
    // At most 30 rounds of about 100 ms each; the 408 must arrive well before that, within 2
    // seconds.
    for (int i = 0; i < 30 && answer.empty(); ++i) {
        sendText(fd, "x");
        answer = readAnswer(fd, std::chrono::milliseconds(100));
    }
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(answer.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("The request took too long to arrive."), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(2));
    ::close(fd);
}

TEST_F(WebServerLimitsTest, SlowClientsDontLockOthersOut) {
    // The 10-second deadline is far longer than the test runs, so any 408 here comes from a slow
    // client being pushed out, not from its deadline.
    start(std::chrono::seconds(10));
    // As many connections as the server takes, each sending a head slowly
    // and without the token.
    std::vector<int> slow;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        slow.push_back(hold(connectToServer()));
        sendText(slow.back(), "GET /index.html HTTP/1.1\r\nX-Slow: ");
    }
    // The pause gives the server time to accept all the slow connections before the real requests
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
        int fd = connectToServer();
        sendText(fd, realRequest());
        std::string answer = readAnswer(fd);
        ::close(fd);
        // Every real request is served even though all places were taken.
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    }
    // The oldest slow ones were pushed out with a 408, the newest still wait.
    std::string oldest = readAnswer(slow.front(), std::chrono::milliseconds(500));
    EXPECT_EQ(oldest.rfind("HTTP/1.1 408", 0), 0u) << oldest;
    pollfd newest{slow.back(), POLLIN, 0};
    // A zero timeout makes poll return 0 when nothing has arrived, so the newest slow connection
    // is still open without an answer.
    EXPECT_EQ(::poll(&newest, 1, 0), 0);
}

TEST_F(WebServerLimitsTest, ABusyServerAnswersWithTheSentenceNotAReset) {
    start(std::chrono::seconds(10));
    // Every place taken by an event stream, which is never cut short.
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        int fd = hold(connectToServer());
        sendText(fd, std::string("GET /") + TOKEN + "/events?label=book-s" + std::to_string(i) +
                         " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        std::string head;
        char c;
        while (head.find(": connected\n\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
        ASSERT_NE(head.find("200 OK"), std::string::npos) << head;
    }
    // Requests with bodies the server never wants: closing on them unread
    // used to reset the connection before the client read the answer.
    const std::string body(256 * 1024, 'b');
    std::vector<int> refused;
    for (int i = 0; i < 16; ++i) {
        int fd = connectToServer();
        sendText(fd, std::string("POST /") + TOKEN + "/ov/ov_echo HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n");
        refused.push_back(fd);
    }
    for (int fd : refused) sendText(fd, body);
    for (int fd : refused) {
        std::string answer = readAnswer(fd);
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
        // "Too many requests at once." is 26 bytes; an answer shorter than that is compared whole
        // instead of making substr throw.
        EXPECT_EQ(answer.substr(answer.size() < 26 ? 0 : answer.size() - 26), "Too many requests at once.");
    }
    // seen.body stays empty: no refused request reached ov_echo.
    EXPECT_TRUE(seen.body.empty());
}

}  // namespace
}  // namespace orvelle::host::web
