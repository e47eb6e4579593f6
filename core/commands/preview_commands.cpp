// The ebook preview's parts: every element a reader of the device's store
// gets, rendered with one context for the whole book (so numbering and notes
// read as in the ebook), each in a section the preview pages through, with
// links between elements pointing at those sections ("#pv-" + id).
#include <map>
#include <memory>

#include "core/base/base64.h"
#include "core/base/data.h"
#include "core/base/html.h"
#include "core/commands/registry.h"
#include "core/ebook/emoji_images.h"
#include "core/ebook/platforms.h"
#include "core/model/util.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "core/print/print_emoji.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

// The scene-break ornament in the text colour of the reader's page colour,
// unless the style brings its own picture.
std::string ornamentFor(const Json& style, std::string_view theme) {
    const std::string own = model::str(style, "ornamentImg");
    if (!own.empty() && model::str(style, "ornament") == "custom") return own;
    const char* colour = theme == "night" ? "#d6d2ca" : theme == "sepia" ? "#3b2f22" : "#2b2b2b";
    return render::ornamentDataAddress(model::str(style, "ornament", "dots"), colour);
}

// Readers without emoji of their own (Kindle, Kobo, Nook) show the pictures
// their files carry; the preview puts the same pictures in as data addresses.
class EmojiPictures {
public:
    EmojiPictures(const Json& book, std::string_view platform) {
        if (ebook::emojiPlatform(platform) && ebook::bookHasEmoji(book))
            if (auto pack = print::emojiPack()) pack_ = *pack;
    }
    std::string apply(const std::string& html) {
        if (!pack_) return html;
        static constexpr std::string_view OPEN = "<body>", CLOSE = "</body>";
        std::string page = ebook::emojiImages(std::string(OPEN) + html + std::string(CLOSE), *pack_, used_);
        page = page.substr(OPEN.size(), page.size() - OPEN.size() - CLOSE.size());
        for (const auto& [key, png] : used_) {
            const std::string file = "src=\"images/emoji/" + key + ".png\"";
            auto& address = addresses_[key];
            if (address.empty()) address = "src=\"data:image/png;base64," + base64Encode(png) + "\"";
            for (std::size_t at = page.find(file); at != std::string::npos; at = page.find(file, at + address.size()))
                page.replace(at, file.size(), address);
        }
        return page;
    }

private:
    std::shared_ptr<const print::EmojiIndex> pack_;
    std::map<std::string, std::string> used_, addresses_;
};

}  // namespace

void registerPreviewCommands(Registry& r) {
    // {book, platform, theme?, saved?} -> {parts: [{i, id, type, title, html}]}; a
    // cover part (i -1) first when the platform's file carries the cover.
    r.add("ov_preview_parts", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const std::string platform = model::str(request.args, "platform");
        if (!platform.empty() && !data::table("platforms.json").at("platforms").contains(platform))
            return fail("Orvelle doesn’t know the store platform “" + platform + "”.");
        const Json* saved = optionalArg(request, "saved");
        const Json style = render::currentStyle(*book, saved && saved->is_array() ? *saved : Json::array());
        render::RenderTarget target;
        target.platform = platform;
        target.preview = true;
        render::RenderContext context = render::renderContext(*book, style, target);
        context.ornament = ornamentFor(style, model::str(request.args, "theme"));
        auto link = [](const Json& element) { return "#pv-" + model::str(element, "id"); };

        Json parts = Json::array();
        if (!platform.empty() && ebook::coverInEbook(*book, platform)) {
            std::string alt = model::str(*book, "coverAlt");
            if (alt.empty()) alt = model::str(*book, "title");
            parts.push_back({{"i", -1},
                             {"id", "cover"},
                             {"title", "Cover"},
                             {"html", "<section class=\"pv-part pv-cover\" id=\"pv-cover\"><figure class=\"full-image "
                                      "cover\"><img src=\"" +
                                          html::escapeAttr(model::str(*book, "cover")) + "\" alt=\"" +
                                          html::escapeAttr(alt) + "\"/></figure></section>"}});
        }
        EmojiPictures emoji(*book, platform);
        const Json& elements = (*book)["elements"];
        for (int i = 0; i < static_cast<int>(elements.size()); ++i) {
            if (!render::inEbook(*book, i)) continue;
            render::advanceTo(context, i);
            const Json& element = elements[static_cast<std::size_t>(i)];
            const std::string id = model::str(element, "id");
            const long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[static_cast<std::size_t>(i)] : 0;
            parts.push_back({{"i", i},
                             {"id", id},
                             {"type", model::str(element, "type")},
                             {"title", render::displayTitle(*book, style, element, number)},
                             {"html", "<section class=\"pv-part\" id=\"pv-" + html::escapeAttr(id) + "\">" +
                                          emoji.apply(render::renderElement(context, i, link)) + "</section>"}});
        }
        return Reply(Json{{"parts", std::move(parts)}});
    });
}

}  // namespace orvelle::commands
