// Browser windows as the host sees them: a window exists while its page holds
// an event stream, events reach the windows they are for, and a dialog waits
// for the page's answer (or ends as cancelled when the page goes).
#include <gtest/gtest.h>

#include <future>
#include <thread>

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
            EXPECT_EQ(frame.substr(frame.size() - 2), "\n\n");
            messages.push_back(*json::parse(frame.substr(6, frame.size() - 8)));
            return open;
        };
    }
    std::vector<Json> named(std::string_view event) const {
        std::vector<Json> out;
        for (const Json& m : messages)
            if (m["event"] == event) out.push_back(m["payload"]);
        return out;
    }
};

TEST(WebWindows, AnEventFrameIsOneLineOfJson) {
    Json payload = {{"text", "two\nlines\r\nand \u2028"}};
    std::string frame = sseFrame("orvelle://menu", payload);
    EXPECT_EQ(frame.find('\n'), frame.size() - 2) << frame;
    EXPECT_EQ(frame.find('\r'), std::string::npos);
}

TEST(WebWindows, BookWindowsLiveAsLongAsTheirPages) {
    BrowserWindows windows;
    Received library, book;
    EXPECT_EQ(windows.labels(), std::vector<std::string>{"main"});
    auto libraryStream = windows.attachStream("main", library.sink());

    NewWindow request;
    request.label = "book-b1";
    request.address = "index.html?w=%7B%7D";
    request.title = "Dusk";
    {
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

    auto bookStream = windows.attachStream("book-b1", book.sink());
    windows.present("book-b1");
    EXPECT_TRUE(windows.isVisible("book-b1"));
    EXPECT_EQ(book.named("orvelle://web-focus").size(), 1u);
    EXPECT_TRUE(library.named("orvelle://web-focus").empty()) << "addressed events go to one window";

    windows.emit("orvelle://closing", Json{{"why", "quit"}});
    EXPECT_EQ(library.named("orvelle://closing").size(), 1u);
    EXPECT_EQ(book.named("orvelle://closing").size(), 1u);

    windows.detachStream(bookStream);
    EXPECT_FALSE(windows.exists("book-b1")) << "a book window without a page has gone";
    windows.detachStream(libraryStream);
    EXPECT_TRUE(windows.exists("main")) << "the library's address can be opened again";
}

TEST(WebWindows, AStreamThatFailsIsDropped) {
    BrowserWindows windows;
    Received book;
    windows.attachStream("book-b2", book.sink());
    book.open = false;
    windows.emit("orvelle://opened", nullptr);
    EXPECT_FALSE(windows.exists("book-b2"));
    EXPECT_EQ(windows.streamCount(), 0u);
}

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

TEST(WebWindows, DialogsWaitForThePagesAnswer) {
    BrowserWindows windows;
    Received book;
    windows.attachStream("book-b1", book.sink());
    auto asked = std::async(std::launch::async, [&] {
        BrowserWindows::CallerScope scope("book-b1");
        SaveDialog dialog;
        dialog.suggestedName = "Dusk.orvelle";
        dialog.startFolder = "/home/a/Orvelle Books";
        return windows.pickSave(dialog);
    });
    std::vector<Json> dialogs;
    for (int i = 0; i < 500 && (dialogs = book.named("orvelle://web-dialog")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["kind"], "save");
    EXPECT_EQ(dialogs[0]["name"], "Dusk.orvelle");
    EXPECT_EQ(dialogs[0]["to"], "book-b1");
    std::uint64_t id = dialogs[0]["id"].get<std::uint64_t>();
    EXPECT_FALSE(windows.answerDialog(id + 1, Json::array({"/x"}))) << "no such dialog";
    EXPECT_TRUE(windows.answerDialog(id, Json::array({"/home/a/Dusk.orvelle"})));
    auto answer = asked.get();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, "/home/a/Dusk.orvelle");
    EXPECT_FALSE(windows.answerDialog(id, Json::array({"/again"}))) << "answered once";
}

TEST(WebWindows, ADialogEndsCancelledWhenItsPageGoes) {
    BrowserWindows windows;
    Received book;
    auto stream = windows.attachStream("book-b1", book.sink());
    auto asked = std::async(std::launch::async, [&] {
        BrowserWindows::CallerScope scope("book-b1");
        return windows.pickOpen(OpenDialog{"", FileFilter{"Books", {"orvelle"}}, true});
    });
    for (int i = 0; i < 500 && book.named("orvelle://web-dialog").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    windows.detachStream(stream);
    auto answer = asked.get();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    BrowserWindows::CallerScope scope("book-b9");
    EXPECT_FALSE(windows.pickFolder(FolderDialog{})) << "no page to ask";
}

}  // namespace
}  // namespace orvelle::host::web
