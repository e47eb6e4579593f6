// Small EPUB files built in the tests: the container pointing at
// "OPS/book.opf", then the given entries.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/zip.h"

namespace orvelle::import::testing {

inline std::string epubOf(const std::vector<std::pair<std::string, std::string>>& files) {
    zip::Writer w;
    EXPECT_TRUE(w.add("mimetype", "application/epub+zip", zip::Method::Store).ok());
    EXPECT_TRUE(w.add("META-INF/container.xml",
                      "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                      "<rootfiles><rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>")
                    .ok());
    for (const auto& [name, data] : files) EXPECT_TRUE(w.add(name, data).ok());
    auto bytes = w.finish();
    return bytes ? *bytes : "";
}

}  // namespace orvelle::import::testing
