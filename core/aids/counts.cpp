#include "core/aids/counts.h"

#include <mutex>
#include <set>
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

// Elements whose end is a word break. A line break parts words as much as a
// paragraph end does ("one<br>two" is two words); so do table cells, and a
// list nested in an item ends where the item's own text would run on.
bool endsWithBreak(const html::Node& node) {
    static const char* const BLOCKS[] = {"p",  "li", "h1", "h2", "h3",         "h4",     "h5",      "h6",
                                         "div", "blockquote", "br", "hr", "td", "th", "tr", "pre",
                                         "figure", "figcaption", "section", "dt", "dd", "table", "ul", "ol"};
    if (!node.isElement()) return false;
    for (const char* tag : BLOCKS)
        if (node.name == tag) return true;
    return false;
}

// The text of the tree with a space at the start and end of every block, so
// that "<p>one</p><p>two</p>" is two words. Iterative: content can nest deeply.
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
                if (skip) continue;
                // A block starting inside another's text (a list inside an
                // item) parts the words before it too.
                if (endsWithBreak(*child)) out += ' ';
                stack.push_back({child, 0});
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

std::size_t wordsOfElement(const json::Json& element, const json::Json* notes) {
    if (model::kindOf(model::str(element, "type")) != "text") return 0;
    const std::string& htmlText = model::str(element, "html");
    std::size_t words = wordsOfHTML(htmlText);
    if (!notes || !notes->is_object() || htmlText.find("data-note") == std::string::npos) return words;
    // The notes this element cites are its words too; a note cited twice
    // is counted once.
    auto fragment = html::parseFragment(htmlText);
    std::set<std::string> counted;
    for (html::Node* ref : fragment->querySelectorAll("sup.noteref[data-note]")) {
        std::string id = ref->attrOr("data-note");
        if (!counted.insert(id).second) continue;
        auto note = notes->find(id);
        if (note != notes->end() && note->is_object()) words += wordsOfHTML(model::str(*note, "html"));
    }
    return words;
}

}  // namespace orvelle::aids
