// JSON the way a browser writes it. Records are nlohmann::ordered_json;
// whenever JSON text is stored, hashed or compared, it is made by stringify(),
// which matches JavaScript's JSON.stringify byte for byte, so that both sides
// of the bridge agree on signatures and saved text.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "result.h"

namespace orvelle::json {

using Json = nlohmann::ordered_json;

// JSON.stringify(value): no spaces; numbers in JavaScript's shortest form
// (2, 0.1, 1e+21, 1.5e-7; -0 as 0; NaN and infinities as null); object keys
// that are array indices ("0", "17") first in ascending order, the rest in
// insertion order, as JavaScript objects keep them; strings escaped as
// JSON.stringify does (invalid UTF-8 written as U+FFFD).
std::string stringify(const Json& value);

// JSON.stringify(value, null, indent) with an indent of spaces.
std::string stringifyPretty(const Json& value, int indent = 2);

// JavaScript's Number.prototype.toString() for a double.
std::string formatNumber(double n);

// JSON.parse, forgiving where a browser is: lone surrogate escapes (\ud800)
// and invalid UTF-8 read as U+FFFD instead of failing the whole text.
// Failure: "The data isn’t valid JSON (at character N)."
Result<Json> parse(std::string_view text);

}  // namespace orvelle::json
