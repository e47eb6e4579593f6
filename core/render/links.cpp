// Links in reader markup: internal links to other pages of the book, store
// links resolved for the platform being built, and social profile links.
#include <array>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;

// encodeURIComponent.
std::string encodeComponent(std::string_view s) {
    // Each byte outside the kept set is written as %XX in uppercase hexadecimal, so UTF-8
    // characters give one escape per byte: "a b" becomes "a%20b".
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// A store domain ending as the store settings allow: two or three letters,
// optionally a dot and two or three more ("com", "co.uk").
bool isStoreEnding(std::string_view s) {
    // Lowercase ASCII only: "com" and "co.uk" pass, while "COM", "c" and "co.uk.x" fail, the last
    // because its second part keeps a dot.
    auto letters = [](std::string_view part) {
        if (part.size() < 2 || part.size() > 3) return false;
        for (char c : part)
            if (c < 'a' || c > 'z') return false;
        return true;
    };
    std::size_t dot = s.find('.');
    if (dot == std::string_view::npos) return letters(s);
    return letters(s.substr(0, dot)) && letters(s.substr(dot + 1));
}

bool isWebAddress(std::string_view s) {
    std::string lower = text::toLower(s.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

struct Social {
    std::string_view key;
    std::string_view label;
    // The profile address with {} for the user name; a pattern starting with
    // "{}" puts the name in the host.
    std::string_view pattern;
};

constexpr std::array<Social, 23> SOCIALS = {{
    {"amazon", "Amazon Author", "https://www.amazon.com/author/{}"},
    {"bluesky", "Bluesky", "https://bsky.app/profile/{}"},
    {"bookbub", "BookBub", "https://www.bookbub.com/authors/{}"},
    {"facebook", "Facebook", "https://www.facebook.com/{}"},
    {"fourthwall", "Fourthwall", "https://{}.fourthwall.com"},
    {"goodreads", "Goodreads", "https://www.goodreads.com/{}"},
    {"gumroad", "Gumroad", "https://{}.gumroad.com"},
    {"instagram", "Instagram", "https://www.instagram.com/{}"},
    {"kofi", "Ko-fi", "https://ko-fi.com/{}"},
    {"linkedin", "LinkedIn", "https://www.linkedin.com/in/{}"},
    {"mastodon", "Mastodon", "https://mastodon.social/@{}"},
    {"patreon", "Patreon", "https://www.patreon.com/{}"},
    {"payhip", "Payhip", "https://payhip.com/{}"},
    {"pinterest", "Pinterest", "https://www.pinterest.com/{}"},
    {"shopify", "Shopify", "https://{}.myshopify.com"},
    {"snapchat", "Snapchat", "https://www.snapchat.com/add/{}"},
    {"substack", "Substack", "https://{}.substack.com"},
    {"threads", "Threads", "https://www.threads.net/@{}"},
    {"tiktok", "TikTok", "https://www.tiktok.com/@{}"},
    {"x", "X (Twitter)", "https://x.com/{}"},
    {"youtube", "YouTube", "https://www.youtube.com/@{}"},
    {"shop", "Shop", "https://{}"},
    {"website", "Website", "https://{}"},
}};

const Social* socialOf(std::string_view key) {
    for (const Social& s : SOCIALS)
        if (s.key == key) return &s;
    return nullptr;
}

// A host name made of letters, digits, hyphens and dots, for the services
// (and plain "example.com" websites) that put the name in the address's host.
bool isHostName(std::string_view s) {
    // The first character may not be a dot or hyphen. Underscores, spaces and non-ASCII letters
    // all fail.
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return s.front() != '.' && s.front() != '-';
}

}  // namespace

std::string amazonStoreOf(const Json& book) {
    static const Json NONE = Json::object();
    auto settings = book.find("store");
    const Json& store = settings != book.end() && settings->is_object() ? *settings : NONE;
    std::string chosen = model::str(store, "amazonStore");
    // A valid ending is used when it was explicitly picked, or when it is anything but "com". An
    // unpicked "com" is treated as unset and left to the book language.
    if (isStoreEnding(chosen) && (model::isTrue(store, "amazonPicked") || chosen != "com")) return chosen;
    std::string language = bookLanguageOf(book);
    // Takes the primary language subtag, so "de-AT" gives "de". Without a hyphen, find gives npos
    // and the whole language is used.
    std::string primary = language.substr(0, language.find('-'));
    if (primary == "de" || primary == "fr" || primary == "es" || primary == "it" || primary == "nl" || primary == "pl")
        return primary;
    if (primary == "sv") return "se";
    if (primary == "ja") return "co.jp";
    return "com";
}

std::string storeURL(const Json& book, std::string_view platform, const Json& entry) {
    if (!entry.is_object()) return {};
    if (entry.contains("custom")) {
        std::string custom = text::trim(model::str(entry, "custom"));
        return isWebAddress(custom) && isLinkAddress(custom) ? custom : std::string();
    }
    std::string id = text::trim(model::str(entry, "id"));
    if (id.empty()) return {};
    // The id is percent-encoded, so a '/' or '?' in it cannot change the path or add a query.
    std::string encoded = encodeComponent(id);
    static const Json NONE = Json::object();
    auto settings = book.find("store");
    const Json& store = settings != book.end() && settings->is_object() ? *settings : NONE;
    if (platform == "kindle") {
        std::string url = "https://www.amazon." + amazonStoreOf(book) + "/dp/" + encoded;
        std::string aa = model::str(entry, "aa");
        std::string tag = text::trim(model::str(store, "amazonTag"));
        if (!aa.empty()) url += (aa[0] == '?' ? "" : "?") + aa;
        else if (!tag.empty()) url += "?tag=" + encodeComponent(tag);
        return url;
    }
    if (platform == "apple") {
        std::string token = text::trim(model::str(store, "appleToken"));
        return "https://books.apple.com/book/id" + encoded + (token.empty() ? "" : "?at=" + encodeComponent(token));
    }
    if (platform == "nook") return "https://www.barnesandnoble.com/w/?ean=" + encoded;
    if (platform == "kobo") return "https://www.kobo.com/ebook/" + encoded;
    if (platform == "google") return "https://play.google.com/store/books/details?id=" + encoded;
    // Other platforms have no store address.
    return {};
}

std::string socialName(std::string_view service) {
    const Social* s = socialOf(service);
    // Unknown services fall back to showing their key.
    return s ? std::string(s->label) : std::string(service);
}

std::string socialURL(std::string_view service, std::string_view value) {
    std::string name = text::trim(value);
    if (name.empty()) return {};
    // A full http or https address is used as given, but only if it passes isLinkAddress.
    if (isWebAddress(name)) return isLinkAddress(name) ? name : std::string();
    const Social* s = socialOf(service);
    if (!s) return {};
    // "@name" is the handle; "@name@server" is a server handle and stays whole.
    if (name[0] == '@' && name.find('@', 1) == std::string::npos) name.erase(0, 1);
    if (name.empty()) return {};
    std::string_view pattern = s->pattern;
    std::string url;
    if (s->key == "mastodon") {
        std::string handle = name[0] == '@' ? name.substr(1) : name;
        std::size_t at = handle.find('@');
        if (at != std::string::npos && isHostName(handle.substr(at + 1)))
            url = "https://" + handle.substr(at + 1) + "/@" + encodeComponent(handle.substr(0, at));
        else url = "https://mastodon.social/@" + encodeComponent(handle);
    } else if (pattern.rfind("https://{}", 0) == 0) {
        // The name is (part of) a host: only a plain host name may go there.
        std::string host = name;
        std::string path;
        // For these two services, anything from the first '/' on is kept as a path without
        // encoding. Only the part before it must be a host name.
        if (s->key == "shop" || s->key == "website") {
            std::size_t slash = host.find('/');
            if (slash != std::string::npos) {
                path = host.substr(slash);
                host.erase(slash);
            }
        }
        if (!isHostName(host)) return {};
        url = std::string(pattern.substr(0, 8)) + host + std::string(pattern.substr(10)) + path;
    } else {
        std::size_t slot = pattern.find("{}");
        url = std::string(pattern.substr(0, slot)) + encodeComponent(name) + std::string(pattern.substr(slot + 2));
    }
    // The final check also filters the raw path kept for shop and website addresses.
    return isLinkAddress(url) ? url : std::string();
}

std::string resolveLinks(const RenderContext& context, std::string_view markup, const LinkFunction& link) {
    // Markup that mentions neither class is returned without parsing.
    if (markup.find("internal-link") == std::string_view::npos && markup.find("store-link") == std::string_view::npos)
        return std::string(markup);
    const Json& book = *context.book;
    const Json& els = elementsOf(book);
    auto fragment = html::parseFragment(markup);
    for (html::Node* a : fragment->querySelectorAll("a.internal-link, a.store-link")) {
        std::string address;
        if (a->hasClass("internal-link")) {
            std::string target = a->attrOr("data-target");
            // The search stops at the first element with the target id, and an empty target skips
            // it. An element outside the ebook, a missing link callback, or a callback returning
            // "#" all leave no address.
            for (int i = 0; i < static_cast<int>(els.size()) && !target.empty(); ++i) {
                if (model::str(els[i], "id") != target) continue;
                if (inEbook(book, i) && link) {
                    std::string page = link(els[i]);
                    if (page != "#") address = page;
                }
                break;
            }
            // The data attributes are always removed, whether or not an address was found.
            a->removeAttr("data-target");
        } else {
            auto ids = storeLinkIds(a->attrOr("data-ids"));
            auto entry = ids.find(context.platform);
            // Without a platform in the context, store links get no address.
            if (!context.platform.empty() && entry != ids.end()) address = storeURL(book, context.platform, *entry);
            a->removeAttr("data-ids");
        }
        // An anchor without an address is unwrapped, so its text stays in place.
        if (address.empty()) a->unwrap();
        else a->setAttr("href", address);
    }
    return html::innerXHTML(*fragment);
}

}  // namespace orvelle::render
