#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/base64.h"

namespace orvelle {
namespace {

TEST(DataAddress, BytesOfBase64AndPercentEncodedAddresses) {
    struct Case {
        const char* address;
        std::optional<std::string> bytes;
    } cases[] = {
        {"data:image/png;base64,iVBORw==", std::string("\x89PNG", 4)},
        {"data:image/png;BASE64,iVBORw==", std::string("\x89PNG", 4)},
        {"data:image/svg+xml,%3Csvg%2F%3E", std::string("<svg/>")},
        {"data:text/plain,100%25 sure %zz", std::string("100% sure %zz")},  // a broken escape stays as written
        {"data:,", std::string()},
        {"data:image/png;base64", std::nullopt},  // no comma, no data
        {"file:///etc/passwd", std::nullopt},     // never a path or a server
        {"https://example.com/a.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dataAddressBytes(c.address), c.bytes) << c.address;
}

}  // namespace
}  // namespace orvelle
