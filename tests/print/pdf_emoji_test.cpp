// Emoji found in text and the keys of their pictures.
#include <gtest/gtest.h>

#include "core/print/pdf_emoji.h"

namespace orvelle::print {
namespace {

TEST(PrintEmoji, FoundWithTheirKeys) {
    struct Case {
        const char* text;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"plain words", {}},
        {"🙋🏽‍♀️", {"1f64b-1f3fd-200d-2640"}},        // skin tone, joiner, presentation selector
        {"#️⃣ and 7⃣", {"23-20e3", "37-20e3"}},          // keycaps with and without U+FE0F
        {"🇦🇨🇫🇷", {"1f1e6-1f1e8", "1f1eb-1f1f7"}},    // two flags side by side
        {"🏴󠁧󠁢󠁳󠁣󠁴󠁿", {"1f3f4-e0067-e0062-e0073-e0063-e0074-e007f"}},  // a subdivision flag
        {"© 2024 ™ ↔ 7 #", {}},                         // text-style characters stay text
        {"❤️ ❤", {"2764"}},                              // only the one asked to be an emoji
        {"Hi 😀!", {"1f600"}},
        {"👩‍👩‍👧", {"1f469-200d-1f469-200d-1f467"}},
        {"😀‍", {"1f600"}},                               // a joiner with nothing after it is left
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys;
        for (const auto& m : findEmoji(c.text)) keys.push_back(m.key);
        EXPECT_EQ(keys, c.keys) << c.text;
    }
    std::string text = "ab😀cd";
    auto found = findEmoji(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(text.substr(found[0].start, found[0].length), "😀");
}

TEST(PrintEmoji, SkinTonesFallBackToThePictureWithout) {
    EXPECT_EQ(withoutSkinTone("1f64b-1f3fd-200d-2640"), "1f64b-200d-2640");
    EXPECT_EQ(withoutSkinTone("1f9d1-1f3fb-200d-1f91d-200d-1f9d1-1f3ff"), "1f9d1-200d-1f91d-200d-1f9d1");
    EXPECT_EQ(withoutSkinTone("1f3fb"), "1f3fb");
    EXPECT_EQ(withoutSkinTone("1f600"), "1f600");

    std::map<std::string, std::string, std::less<>> index = {{"1f44b", "wave"}, {"1f44b-1f3fb", "light wave"}};
    EXPECT_EQ(*emojiPicture(index, "1f44b-1f3fb"), "light wave");
    EXPECT_EQ(*emojiPicture(index, "1f44b-1f3ff"), "wave");
    EXPECT_EQ(emojiPicture(index, "1f600"), nullptr);
}

}  // namespace
}  // namespace orvelle::print
