// The shared tables of data/, embedded in the engine. The page loads the same
// files, so a table is written once.
#pragma once
#include <string_view>

#include "core/base/json.h"

namespace orvelle::data {

// The bytes of data/NAME ("types.json"); empty when there is no such file.
std::string_view file(std::string_view name);
// data/NAME parsed once and kept for the life of the process.
const json::Json& table(std::string_view name);

namespace detail {
struct EmbeddedFile {
    const char* name;
    const char* begin;
    const char* end;
};
extern const EmbeddedFile FILES[];
}  // namespace detail

}  // namespace orvelle::data
