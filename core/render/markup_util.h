// Small helpers shared by the reader markup files.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/render/blocks.h"
#include "core/render/context.h"

namespace orvelle::render {

// The book's elements, or an empty list.
inline const json::Json& elementsOf(const json::Json& book) {
    static const json::Json NONE = json::Json::array();
    auto it = book.find("elements");
    return it != book.end() && it->is_array() ? *it : NONE;
}

// The address written for a picture (the context maps data addresses to
// package files in an EPUB).
inline std::string pictureAddress(const RenderContext& context, const std::string& src) {
    return context.img ? context.img(src) : src;
}

// The id of the n-th subhead (from 1) of an element.
inline std::string subheadId(const json::Json& element, long ordinal) {
    auto id = element.find("id");
    std::string base = id != element.end() && id->is_string() ? id->get<std::string>() : std::string();
    return base + "-sh" + std::to_string(ordinal);
}

// Where a link to something on `page` points. Anchors of the same document
// (the preview shows the whole book as one page) stand alone.
inline std::string onPage(const std::string& page, std::string_view fragment) {
    if (page.empty() || page[0] == '#') return "#" + std::string(fragment);
    return page + "#" + std::string(fragment);
}

inline std::string escaped(std::string_view text) { return escapeHTML(text); }

// The index of the element in the book: the same record, else the first of
// the same id; -1 when it is not there.
int indexOfElement(const json::Json& book, const json::Json& element);

// " own-KEY-VALUE" for each of `keys` set in the own heading settings.
std::string ownClasses(const json::Json& own, std::initializer_list<std::string_view> keys);

}  // namespace orvelle::render
