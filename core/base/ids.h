// Identifiers, names and times shared by every subsystem.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

// A short random identifier: characters 3 to 10 of a random fraction written in
// base 36 (as Math.random().toString(36).slice(2, 10)), so at most 8 characters
// from 0-9 and a-z, fewer when the fraction has fewer digits.
std::string uid();
// x.toString(36) as V8 writes it, for 0 <= x < 1: "0." and the shortest run of
// base-36 digits that reads back as x ("0.i" for 0.5, "0" for 0). uid() is
// built on it; it is declared so its digits can be checked against a browser.
std::string fractionToBase36(double x);

// A version-4 UUID in lower case ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string uuidV4();
// Any UUID written as 8-4-4-4-12 hexadecimal digits, upper or lower case.
bool isUuid(std::string_view s);
// Only what uuidV4() makes: lower-case hexadecimal, version 4, RFC 4122 variant.
bool isUuidV4(std::string_view s);

// A title made safe as a file name: accents removed by decomposition, trimmed,
// every run of characters other than letters and digits turned into "-",
// hyphens at the ends removed, cut to 60 characters, a trailing hyphen removed
// again; "book" when nothing is left.
std::string titleSlug(std::string_view title);

// Name of a picture by its base-64 text: two FNV-style 32-bit accumulators over
// the UTF-16 code units, written as 16 lower-case hexadecimal digits.
std::string pictureKey(std::string_view base64);

// Milliseconds since 1970, now.
std::int64_t nowMs();
// ISO 8601 in UTC with milliseconds, as Date.prototype.toISOString: 2026-12-13T01:16:31.042Z
std::string isoTime(std::int64_t ms);
std::string isoNow();
// The current year in local time.
int currentYear();

}  // namespace orvelle
