// What the import tests read back from a book made of a manuscript.
#pragma once
#include <utility>

#include "core/base/json.h"
#include "core/model/util.h"

namespace orvelle::import::testing {

// The book with only the elements that came from the file: the title page,
// copyright page and contents the import adds are not what is tested here.
inline json::Json manuscriptOnly(json::Json book) {
    json::Json kept = json::Json::array();
    for (json::Json& el : book["elements"])
        if (model::isTrue(el, "fromImport")) kept.push_back(std::move(el));
    book["elements"] = std::move(kept);
    return book;
}

}  // namespace orvelle::import::testing
