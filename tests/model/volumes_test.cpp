#include <gtest/gtest.h>

#include "core/model/volumes.h"
#include "helpers.h"

using namespace orvelle;
using namespace orvelle::testing;

// Chapters from the chosen one up to the next volume join the new volume;
// back matter and the chapters before stay out, and an older volume's
// membership is taken over only where the new volume now sits between.
TEST(CreateVolume, TakesTheChosenElementAndTheBodyAfterItUpToTheNextVolume) {
    Json book = bookOf({el("title", "t"), el("chapter", "c1"), el("volume", "v1"), el("chapter", "c2", {{"vol", "v1"}}),
                        el("chapter", "c3", {{"vol", "v1"}}), el("volume", "v2"), el("chapter", "c4", {{"vol", "v2"}}),
                        el("about", "a")});
    auto at = model::createVolumeAt(book, 4);  // c3
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(*at, 4);
    EXPECT_EQ(typesOf(book), (std::vector<std::string>{"title", "chapter", "volume", "chapter", "volume", "chapter",
                                                        "volume", "chapter", "about"}));
    const Json& made = book["elements"][4];
    EXPECT_EQ(made["title"], "");
    const std::string id = made["id"];
    EXPECT_FALSE(id.empty());
    EXPECT_NE(id, "v1");
    EXPECT_EQ(book["elements"][3]["vol"], "v1");  // c2 stays in the first volume
    EXPECT_EQ(book["elements"][5]["vol"], id);    // c3 moves to the new one
    EXPECT_EQ(book["elements"][7]["vol"], "v2");  // the next volume keeps its own
    EXPECT_FALSE(book["elements"][8].contains("vol"));

    Json plain = bookOf({el("chapter", "c1"), el("chapter", "c2"), el("also", "x")});
    plain["elements"][2]["type"] = "alsoby";
    ASSERT_TRUE(model::createVolumeAt(plain, 0));
    EXPECT_EQ(plain["elements"][1]["vol"], plain["elements"][0]["id"]);
    EXPECT_EQ(plain["elements"][2]["vol"], plain["elements"][0]["id"]);
    EXPECT_FALSE(plain["elements"][3].contains("vol"));
}

TEST(CreateVolume, RefusesPlacesThatCannotStartAVolume) {
    Json book = bookOf({el("title", "t"), el("volume", "v"), el("chapter", "c")});
    const Json before = book;
    for (int index : {-1, 0, 1, 3}) {
        EXPECT_FALSE(model::createVolumeAt(book, index)) << index;
        EXPECT_EQ(book, before) << index;
    }
}
