// A web server on 127.0.0.1 for the host's network tests: it answers GET
// requests from a table of paths, one connection per request, and keeps the
// last request so a test can read the headers sent.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvelle::host::testing {

class LoopbackServer {
public:
    struct Page {
        std::string status = "200 OK";
        std::string body;
        std::string headers;        // extra header lines, each ending in \r\n
        bool announceLength = true;  // a Content-Length header
    };
    // Read by the server thread without the mutex, so tests fill it before making any request.
    std::map<std::string, Page> pages;

    // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
    // back. The thread starts only once the port is known.
    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown makes the blocked accept fail, so serve returns and the join can finish.
    ~LoopbackServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string address(const std::string& path) const { return base() + path; }
    int requests() const { return requests_; }
    std::string lastRequest() {
        std::lock_guard hold(mutex_);
        return last_;
    }

private:
    // Serves one connection at a time and reads only up to the blank line after the headers; any
    // request body is ignored.
    void serve() {
        for (;;) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                // When the peer closes or the read fails, whatever has arrived so far is answered.
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // Counted for every connection, malformed ones included.
            ++requests_;
            {
                std::lock_guard hold(mutex_);
                last_ = request;
            }
            // The path is the text between the first two spaces. For "GET /a?b HTTP/1.1" it is
            // "/a?b", so a query string must be part of the key in pages.
            std::size_t start = request.find(' ') + 1;
            std::string path = request.substr(start, request.find(' ', start) - start);
            auto it = pages.find(path);
            // An unknown path gets a 404 whose body is "missing".
            Page page = it == pages.end() ? Page{"404 Not Found", "missing"} : it->second;
            std::string answer = "HTTP/1.1 " + page.status + "\r\nConnection: close\r\n" + page.headers;
            if (page.announceLength) answer += "Content-Length: " + std::to_string(page.body.size()) + "\r\n";
            answer += "\r\n" + page.body;
            std::size_t done = 0;
            while (done < answer.size()) {
                // MSG_NOSIGNAL stops a client that has gone away from raising SIGPIPE, which would
                // otherwise end the whole test process.
                ssize_t n = ::send(client, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::string last_;
};

}  // namespace orvelle::host::testing
