// Emoji in ebooks for readers that draw none of their own (Kindle, Kobo,
// Nook): each emoji of a page's text becomes a small picture from the colour
// emoji set, stored once per package.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/print/print_emoji.h"

namespace orvelle::ebook {

// Whether the platform's files carry emoji pictures.
bool emojiPlatform(std::string_view platform);

// Whether any element's HTML or title holds an emoji, so that the picture set
// is loaded only for books that need it.
bool bookHasEmoji(const json::Json& book);

// The page (a whole XHTML document) with every emoji in its body text that
// has a picture replaced by <img class="emoji" src="images/emoji/KEY.png"
// alt="EMOJI"/>; text inside tags, the head and SVG is left alone. `used`
// gathers the pictures the page needs, PNG bytes by key; an emoji without a
// picture stays text.
std::string emojiImages(std::string_view page, const print::EmojiIndex& index,
                        std::map<std::string, std::string>& used);

}  // namespace orvelle::ebook
