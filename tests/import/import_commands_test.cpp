// The import commands as the page and the command line reach them.
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/model/book.h"
#include "core/model/util.h"

namespace orvelle::commands {
namespace {

// Calls a registered command and returns its JSON reply. A failed call, or a reply holding another
// alternative, gives null; a failed call also fails the test with the command's name and error.
json::Json callJson(const Registry& r, const char* name, const Request& request) {
    auto reply = r.call(name, request);
    EXPECT_TRUE(reply.ok()) << name << ": " << (reply.ok() ? "" : reply.error());
    if (!reply.ok() || !std::holds_alternative<json::Json>(*reply)) return nullptr;
    return std::get<json::Json>(*reply);
}

TEST(ImportCommands, FileInBooksOut) {
    Registry r;
    registerEngineCommands(r);
    Request request;
    // The file name comes from the x-name header and the file's bytes from the raw body. The
    // book's title is the name without its extension.
    request.headers["x-name"] = "Night Boats.md";
    request.body = "# Chapter 1\n\nThe boat.\n\n# Chapter 2\n\nThe sea.\n";
    json::Json out = callJson(r, "ov_import_file", request);
    ASSERT_EQ(out["books"].size(), 1u);
    EXPECT_EQ(model::str(out["books"][0]["book"], "title"), "Night Boats");
    EXPECT_EQ(out["batch"]["done"], json::Json::array({"Night Boats"}));

    // A failure is a reason in the batch, in the author's words.
    Request empty;
    // Here the name and data come as args. Empty data is not an error reply: the call succeeds
    // with no books and a reason in the batch.
    empty.args["name"] = "x.docx";
    empty.args["data"] = "";
    json::Json failed = callJson(r, "ov_import_file", empty);
    EXPECT_TRUE(failed["books"].empty());
    EXPECT_EQ(failed["batch"]["reasons"][0], "\u201Cx.docx\u201D is empty: there\u2019s nothing in it to import.");

    Request add;
    // A blank book with element 3 selected. The file's bytes are base64 in the args. One chapter
    // is read from the text and checked at index 4.
    add.args["book"] = model::blankBook();
    add.args["selected"] = 3;
    add.args["name"] = "more.txt";
    add.args["data"] = base64Encode("Chapter 9\nText.\n");
    json::Json added = callJson(r, "ov_add_chapters_from_file", add);
    EXPECT_EQ(added["count"], 1);
    EXPECT_EQ(model::str(added["book"]["elements"][4], "type"), "chapter");

    Request noName;
    // With no name in the headers or the args, the call fails with this message instead of
    // returning a batch.
    EXPECT_EQ(r.call("ov_import_file", noName).error(), "Name the file to import.");

    Request series;
    // The "(Series, Book N)" part of the name gives series and number, the number kept as a
    // string. The part before it is the title.
    series.args["name"] = "Night (Boats, Book 2).docx";
    EXPECT_EQ(callJson(r, "ov_series_from_name", series),
              (json::Json{{"series", "Boats"}, {"number", "2"}, {"title", "Night"}}));
}

}  // namespace
}  // namespace orvelle::commands
