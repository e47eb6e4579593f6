// What happens to a book after a manuscript came in: the import check (the
// usual manuscript problems, each with its places and a one-click fix),
// text conversations typed as "Name: message" lines turned into chat-bubble
// blocks, and comments from the file tied to the elements they mark.
//
// Places are element indices in `elements` and, within an element, the
// position of the top-level block that holds the paragraph, which is what
// the editor can select.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::import {

using json::Json;

struct CheckOptions {
    bool chatTool = false;  // the workspace shows the conversation tool
};

// {head, findings}: the summary line ("12 chapters · 84,210 words") and the
// findings in their fixed order, each {key, icon, text, more, hits: [{el,
// para?}], fix?: {label, action}, act?: {label, action}}. A finding with
// several fixes (the heading levels chapters could come from) lists them all
// in `fixes`, `fix` being the first.
Json importFindings(const Json& book, const CheckOptions& options = {});

// Runs one finding's fix (the `action` of its `fix`) on the places the check
// finds now: "remove-title-pages", "split-at-lines", "scene-breaks",
// "double-spaces", "curly-quotes", "em-dashes", "underline-italic", and
// "chapter-level-" + a level, which takes chapters from that level. Answers
// the sentence for the author; an unknown action fails.
Result<std::string> applyImportFix(Json& book, std::string_view action);

// Starts an element at each marked top-level position (element index →
// block positions), as "Start Chapters There" does; answers the count of
// new elements.
int splitAtLines(Json& book, const std::map<int, std::vector<int>>& marks);

// --- text conversations ---------------------------------------------------------

// The sender's name when a line of text reads as a chat line ("Steph: r u
// serious" → "Steph"), else nothing.
std::optional<std::string> senderOf(std::string_view line);

struct ChatMessage {
    std::string sender;
    std::string html;  // inline HTML of the message (may be empty)
};
struct ChatRun {
    int el = 0;     // element index
    int first = 0;  // first and last top-level block positions
    int last = 0;
    std::vector<ChatMessage> messages;
    bool capitals = false;  // a sender's name was written in capitals
    Json toJson() const;
};

// The conversations of the book's text elements (detectChats).
std::vector<ChatRun> detectChats(const Json& book);

// The senders of the runs, most frequent first: [{name, count}].
Json chatSenders(const std::vector<ChatRun>& runs);

// Turns the chosen runs (indices into detectChats' list for this book) into
// chat blocks, messages of `me` on the right; stores `chatMe`. Answers the
// count of conversations made.
int applyChats(Json& book, const std::vector<int>& chosen, std::string_view me);
std::string chatsMessage(int count);

// --- comments -------------------------------------------------------------------

// Comments of a file (id → record) added to the book's `comments` with the
// element that marks them and, as quote, the words they mark (tracked
// deletions left out, white space collapsed, at most 240 characters).
// Comments already in the book stay as they are. Answers the count added.
int linkImportedComments(Json& book, const std::map<std::string, Json>& comments);

}  // namespace orvelle::import
