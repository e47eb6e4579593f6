#include "core/aids/counts.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::aids {

namespace {

// The memo is dropped whole when it grows past this, which keeps a long
// session's memory flat while still sparing recounts of unchanged chapters.
constexpr std::size_t MEMO_LIMIT = 4000;

bool endsWithBreak(const html::Node& node) {
    static const char* const BLOCKS[] = {"p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "div", "blockquote"};
    if (!node.isElement()) return false;
    for (const char* tag : BLOCKS)
        if (node.name == tag) return true;
    return false;
}

// The text of the tree with a space before the end of every block, so that
// "<p>one</p><p>two</p>" is two words. Iterative: content can nest deeply.
std::string countableText(html::Node& root) {
    std::string out;
    struct Frame { html::Node* node; std::size_t next; };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            html::Node* child = top.node->children[top.next++].get();
            if (child->isText()) out += child->text;
            else if (child->isElement()) {
                bool skip = (child->is("del") && child->hasClass("tc")) || (child->is("sup") && child->hasClass("noteref"));
                if (!skip) stack.push_back({child, 0});
            }
            continue;
        }
        if (endsWithBreak(*top.node)) out += ' ';
        stack.pop_back();
    }
    return out;
}

}  // namespace

std::size_t wordsOfHTML(std::string_view htmlText) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::size_t> memo;
    {
        std::lock_guard guard(lock);
        if (auto it = memo.find(std::string(htmlText)); it != memo.end()) return it->second;
    }
    auto fragment = html::parseFragment(htmlText);
    std::size_t words = text::countWords(countableText(*fragment));
    std::lock_guard guard(lock);
    if (memo.size() > MEMO_LIMIT) memo.clear();
    memo.emplace(std::string(htmlText), words);
    return words;
}

std::size_t wordsOfElement(const json::Json& element) {
    if (model::kindOf(model::str(element, "type")) != "text") return 0;
    return wordsOfHTML(model::str(element, "html"));
}

}  // namespace orvelle::aids
