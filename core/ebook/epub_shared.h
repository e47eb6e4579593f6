// What the stores' files of one book have in common, made once: every step of
// a build that is a pure function of its input (parsing an element's blocks,
// writing a page as XHTML, fitting a picture, the font analysis, compressing a
// file) goes through a memo keyed by that input. A store whose rules change
// the input gets its own result; the others share the first one. Two stores
// asking for the same result at once get it computed once: the second waits.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"
#include "core/base/zip.h"
#include "core/ebook/font_usage.h"
#include "core/ebook/pictures.h"

namespace orvelle::ebook {

template <typename Value>
class Memo {
public:
    const Value& get(const std::string& key, const std::function<Value()>& make) {
        std::shared_ptr<Slot> slot;
        {
            std::lock_guard guard(lock_);
            std::shared_ptr<Slot>& held = slots_[key];
            if (!held) held = std::make_shared<Slot>();
            slot = held;
        }
        std::call_once(slot->once, [&] { slot->value = make(); });
        return slot->value;
    }

private:
    struct Slot {
        std::once_flag once;
        Value value;
    };
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

struct FontAnalysis {
    std::set<std::uint32_t> codepoints;
    std::optional<FontUses> uses;
};

struct EpubShared {
    Memo<json::Json> blocks;             // element markup -> its blocks
    Memo<std::string> pages;             // page parts -> the XHTML document
    Memo<std::optional<Picture>> pictures;  // source and store limits -> fitted picture
    Memo<FontAnalysis> fonts;            // every page and the stylesheet -> what the fonts must hold
    Memo<std::string> subsets;           // font, variant and characters -> the subset
    Memo<zip::Deflated> deflated;        // a file's bytes -> compressed
    std::once_flag emojiOnce;
    bool hasEmoji = false;
};

}  // namespace orvelle::ebook
