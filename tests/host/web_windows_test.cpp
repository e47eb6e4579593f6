// Browser windows as the host sees them: a window exists while its page holds
// an event stream, and events reach the windows they are for.
#include <gtest/gtest.h>

#include "host/web/browser_windows.h"
#include "host/windows.h"

namespace orvelle::host::web {
namespace {

using json::Json;

struct Received {
    std::vector<Json> messages;
    bool open = true;
    StreamSink sink() {
        return [this](const std::string& frame) {
            // One "data:" line with the JSON and a blank line after it.
            EXPECT_EQ(frame.rfind("data: ", 0), 0u);
            // The sink's return value is `open`, so clearing that field makes the next delivery
            // report failure. The lambda captures `this`, so a Received must outlive every stream
            // it was attached to.
            EXPECT_EQ(frame.substr(frame.size() - 2), "\n\n");
            // substr(6, size - 8) drops the six bytes of "data: " and the final "\n\n". For a
            // 20-byte frame that leaves the 12 bytes between them. The parse result is
            // dereferenced unchecked, so a frame that isn't JSON is undefined behaviour rather
            // than a test failure.
            messages.push_back(*json::parse(frame.substr(6, frame.size() - 8)));
            return open;
        };
    }
    // Returns the payloads of every message whose "event" field equals the name, in arrival order;
    // messages for other events are skipped.
    std::vector<Json> named(std::string_view event) const {
        std::vector<Json> out;
        for (const Json& m : messages)
            if (m["event"] == event) out.push_back(m["payload"]);
        return out;
    }
};

// The payload holds a bare newline, a CR LF pair and U+2028. The first '\n' must be the frame's
// closing pair and no CR may appear, so every line break inside the text has to be escaped.
TEST(WebWindows, AnEventFrameIsOneLineOfJson) {
    Json payload = {{"text", "two\nlines\r\nand \u2028"}};
    std::string frame = sseFrame("orvelle://menu", payload);
    EXPECT_EQ(frame.find('\n'), frame.size() - 2) << frame;
    EXPECT_EQ(frame.find('\r'), std::string::npos);
}

TEST(WebWindows, BookWindowsLiveAsLongAsTheirPages) {
    BrowserWindows windows;
    Received library, book;
    // A fresh set of windows knows only "main", even before any page attaches.
    EXPECT_EQ(windows.labels(), std::vector<std::string>{"main"});
    auto libraryStream = windows.attachStream("main", library.sink());

    NewWindow request;
    request.label = "book-b1";
    request.address = "index.html?w=%7B%7D";
    request.title = "Dusk";
    {
        // The scope names "main" as the caller while it lives. create answers by sending a
        // web-open event to that caller's stream, which is why "to" is "main" below.
        BrowserWindows::CallerScope scope("main");
        ASSERT_TRUE(windows.create(request));
    }
    auto opens = library.named("orvelle://web-open");
    ASSERT_EQ(opens.size(), 1u) << "the library's page opens the browser window";
    EXPECT_EQ(opens[0]["to"], "main");
    EXPECT_EQ(opens[0]["label"], "book-b1");
    EXPECT_EQ(opens[0]["address"], "index.html?w=%7B%7D");
    EXPECT_TRUE(windows.exists("book-b1"));
    EXPECT_FALSE(windows.isVisible("book-b1")) << "hidden until its page is ready";

    // Attaching the stream is what lets present reach the book page: it shows the window and sends
    // web-focus to that stream alone.
    auto bookStream = windows.attachStream("book-b1", book.sink());
    windows.present("book-b1");
    EXPECT_TRUE(windows.isVisible("book-b1"));
    EXPECT_EQ(book.named("orvelle://web-focus").size(), 1u);
    EXPECT_TRUE(library.named("orvelle://web-focus").empty()) << "addressed events go to one window";

    // An emit with no target window reaches both attached streams.
    windows.emit("orvelle://closing", Json{{"why", "quit"}});
    EXPECT_EQ(library.named("orvelle://closing").size(), 1u);
    EXPECT_EQ(book.named("orvelle://closing").size(), 1u);

    // Detaching the only stream of a book window removes the window, while "main" stays after its
    // stream goes.
    windows.detachStream(bookStream);
    EXPECT_FALSE(windows.exists("book-b1")) << "a book window without a page has gone";
    windows.detachStream(libraryStream);
    EXPECT_TRUE(windows.exists("main")) << "the library's address can be opened again";
}

// The sink fails on its first delivery. emit must drop that stream, and with it the book window it
// alone kept alive, leaving no streams counted.
TEST(WebWindows, AStreamThatFailsIsDropped) {
    BrowserWindows windows;
    Received book;
    windows.attachStream("book-b2", book.sink());
    book.open = false;
    windows.emit("orvelle://opened", nullptr);
    EXPECT_FALSE(windows.exists("book-b2"));
    EXPECT_EQ(windows.streamCount(), 0u);
}

// No stream is attached for "main", so create has no page to send web-open to. It fails with a
// non-empty message and adds no window.
TEST(WebWindows, OpeningNeedsAnOpenPage) {
    BrowserWindows windows;
    NewWindow request;
    request.label = "book-b1";
    BrowserWindows::CallerScope scope("main");
    auto made = windows.create(request);
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().empty());
    EXPECT_FALSE(windows.exists("book-b1"));
}

}  // namespace
}  // namespace orvelle::host::web
