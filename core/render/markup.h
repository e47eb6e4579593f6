// Reader markup: each element of a book as the XHTML-compatible HTML that the
// ebook preview shows and the EPUB writer wraps into one page per element.
// The class names written here are the vocabulary of the book stylesheet.
//
// Every function takes the render context of the whole book (renderContext),
// which holds the book, its resolved style and the numbering, so that one
// element rendered alone reads exactly as it does inside the whole book.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/render/context.h"

namespace orvelle::render {

// The address of an element's page: a page file name in an EPUB, an anchor in
// the preview. "#" means the element has no page of its own.
using LinkFunction = std::function<std::string(const json::Json& element)>;

// What a rendering is for.
struct RenderTarget {
    std::string platform;  // a store platform key, or empty
    bool ebook = true;
    bool preview = false;
    bool picturePagesApart = false;
};

// The context of one rendering of the whole book with its resolved style:
// numbering and note numbering computed once. `book` must outlive it.
RenderContext renderContext(const json::Json& book, const json::Json& style, const RenderTarget& target = {});
// Brings the context to the state it has when element `index` is reached in a
// whole-book rendering (the ordered-list run of the elements before it).
void advanceTo(RenderContext& context, int index);

// The scene-break ornament picture of a style as the preview draws it: the
// author's own picture when the style's ornament is "custom", else the
// style's ornament drawn as SVG in the default colour.
std::string ornamentAddress(const json::Json& style);
// The markup of element `index` with its links resolved for the context's
// platform; empty for an index outside the book.
std::string renderElement(RenderContext& context, int index, const LinkFunction& link);

// The preview's link function: "#" plus the element's anchor id ("el-" + id).
std::string previewLink(const json::Json& element);

// ---- Headings ---------------------------------------------------------------

// The element's own heading settings, or the reduced heading of front and back
// matter pages; an empty object for none.
json::Json headOwnOf(const json::Json& style, const json::Json& element);
// The heading (header.chapter-head) of an element with its number.
std::string headHTML(const RenderContext& context, const json::Json& element, long number);
// The heading picture drawn inside the heading ("above" or "below"), if any.
std::string headImageHTML(const RenderContext& context, const json::Json& element);
// The full-page heading picture drawn before the heading, if any.
std::string headPictureHTML(const RenderContext& context, const json::Json& element);
// "above", "below", "fullpage" or "spread", after the style's default and the
// rule that a picture below a heading that is not centred goes above.
std::string headImagePosition(const RenderContext& context, const json::Json& element);

// Measures every heading picture of the book that has no size yet ("w" and
// "h" in pixels) by decoding it. Pictures that cannot be decoded keep no size
// and are not tried again until the program restarts. True when a size was
// added (the book then wants saving).
bool headImageSizes(json::Json& book);

// ---- Pages --------------------------------------------------------------------

std::string titlePageHTML(const RenderContext& context);
std::string halfTitleHTML(const RenderContext& context);

// The table of contents of a contents element, linking with `link`.
std::string tocHTML(const RenderContext& context, const json::Json& element, const LinkFunction& link);
// One contents entry: its class, its markup, its level and whether it holds others.
struct TocEntry {
    std::string cls;
    std::string html;
    int level = 0;
    bool container = false;
};
// The entries as nested ordered lists (without the outer ol).
std::string nestedList(const std::vector<TocEntry>& entries);

// The paragraphs and other blocks of a text element, with openings.
std::string bodyHTML(RenderContext& context, const json::Json& blocks, const json::Json& element);

// The body with its note anchors replaced and its own notes added after it.
// Without a link function the note anchors are removed.
std::string renderNotes(const RenderContext& context, std::string_view body, const json::Json& element,
                        const LinkFunction& link);
// The markup of the Endnotes page: every endnote grouped by the element that
// anchors it.
std::string endnotesHTML(const RenderContext& context, const json::Json& element, const LinkFunction& link);

// The whole markup of one element. `index` is its place in the book.
std::string elementHTML(RenderContext& context, const json::Json& element, int index, long number,
                        const LinkFunction& link);

// ---- Links ----------------------------------------------------------------------

// Internal links made into links to their target's page (or their text when
// the target is gone, left out of the ebook, or has no page); store links to
// the platform's store page (or their text when there is none).
std::string resolveLinks(const RenderContext& context, std::string_view markup, const LinkFunction& link);
// The address of a store entry ({id, custom, aa}) on a platform; empty when
// there is none.
std::string storeURL(const json::Json& book, std::string_view platform, const json::Json& entry);
// The Amazon store domain ending of a book ("com", "de", "co.jp").
std::string amazonStoreOf(const json::Json& book);
// The profile address of a social service entry, or empty when the service
// is unknown and the value is not a web address.
std::string socialURL(std::string_view service, std::string_view value);
// The name a social service is shown with ("Instagram").
std::string socialName(std::string_view service);

}  // namespace orvelle::render
