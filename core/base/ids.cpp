// Identifiers, names and times. Several of these must match what the page
// makes in the browser (uid, pictureKey, isoTime), so each follows the
// JavaScript expression it stands for rather than a C++ habit.
#include "core/base/ids.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

#include "core/base/text.h"

namespace orvelle {
namespace {

constexpr char BASE36_DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char HEX_DIGITS[] = "0123456789abcdef";
// A slug is cut to this many code points, so a file name stays readable in
// every file manager whatever the script of the title.
constexpr std::size_t SLUG_MAX = 60;
constexpr std::int64_t MS_PER_DAY = 86'400'000;

std::mt19937_64& generator() {
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

// A double in [0, 1) from 53 random bits, every value equally likely.
double randomFraction() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

int base36Value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

bool isHex(char c, bool lowerOnly) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowerOnly && c >= 'A' && c <= 'F');
}

bool isUuidShape(std::string_view s, bool lowerOnly) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isHex(s[i], lowerOnly)) return false;
    }
    return true;
}

void appendTwoDigits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

// V8's DoubleToRadixCString, reduced to fractions: digits are produced until
// the remaining fraction is smaller than half the gap to the next double (delta,
// scaled along with the fraction), so the text is the shortest that reads back
// as x. When the last digit rounds up, the carry runs back through 'z's and may
// reach the integer part, which then reads "1" with no fraction at all.
std::string fractionToBase36(double x) {
    double fraction = x;
    double delta = 0.5 * (std::nextafter(x, std::numeric_limits<double>::infinity()) - x);
    delta = std::max(std::nextafter(0.0, 1.0), delta);
    bool carriedToInteger = false;
    std::string digits;
    if (fraction >= delta) {
        do {
            fraction *= 36;
            delta *= 36;
            int digit = static_cast<int>(fraction);
            digits += BASE36_DIGITS[digit];
            fraction -= digit;
            // Round half to even.
            if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1))) && fraction + delta > 1) {
                while (true) {
                    if (digits.empty()) {
                        carriedToInteger = true;
                        break;
                    }
                    int last = base36Value(digits.back());
                    digits.pop_back();
                    if (last + 1 < 36) {
                        digits += BASE36_DIGITS[last + 1];
                        break;
                    }
                }
                break;
            }
        } while (fraction >= delta);
    }
    std::string out = carriedToInteger ? "1" : "0";
    if (!digits.empty()) out += "." + digits;
    return out;
}

std::string uid() {
    // The page's expression gives "" for the fractions 0 and those that round
    // up to 1; an empty id would collide with every other, so draw again.
    while (true) {
        std::string text = fractionToBase36(randomFraction());
        if (text.size() > 2) return text.substr(2, 8);
    }
}

std::string uuidV4() {
    thread_local std::random_device device;
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 4) {
        std::uint32_t word = device();
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // variant 10xx
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += HEX_DIGITS[bytes[i] >> 4];
        out += HEX_DIGITS[bytes[i] & 0x0f];
    }
    return out;
}

bool isUuid(std::string_view s) { return isUuidShape(s, false); }

bool isUuidV4(std::string_view s) {
    return isUuidShape(s, true) && s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

std::string titleSlug(std::string_view title) {
    std::string plain = text::trim(text::removeAccents(title));
    std::vector<char32_t> slug;
    bool inRun = false;
    for (std::size_t pos = 0; pos < plain.size();) {
        char32_t c = text::nextCodePoint(plain, pos);
        if (text::isLetterOrDigit(c)) {
            // A run between two kept characters becomes one hyphen; runs at
            // either end are dropped.
            if (inRun && !slug.empty()) slug.push_back(U'-');
            inRun = false;
            slug.push_back(c);
        } else {
            inRun = true;
        }
    }
    // Sixty code points, not UTF-16 units: a cut never splits a character.
    if (slug.size() > SLUG_MAX) slug.resize(SLUG_MAX);
    if (!slug.empty() && slug.back() == U'-') slug.pop_back();
    if (slug.empty()) return "book";
    std::string out;
    for (char32_t c : slug) text::appendUtf8(out, c);
    return out;
}

std::string pictureKey(std::string_view base64) {
    std::uint32_t first = 2166136261u;
    std::uint32_t second = 16777619u;
    auto mix = [&](std::uint32_t unit) {
        first = (first ^ unit) * 16777619u;
        second = (second ^ unit) * 2246822507u;
    };
    for (std::size_t pos = 0; pos < base64.size();) {
        char32_t c = text::nextCodePoint(base64, pos);
        if (c >= 0x10000) {
            mix(0xD800 + ((c - 0x10000) >> 10));
            mix(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            mix(c);
        }
    }
    char out[17];
    std::snprintf(out, sizeof out, "%08x%08x", first, second);
    return out;
}

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Days since 1970 to a proleptic Gregorian date, by eras of 400 years, so
// dates before 1970 and before year 1 come out right.
std::string isoTime(std::int64_t ms) {
    std::int64_t days = ms / MS_PER_DAY;
    std::int64_t inDay = ms % MS_PER_DAY;
    if (inDay < 0) {
        inDay += MS_PER_DAY;
        --days;
    }
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);

    char head[16];
    // Years outside 0..9999 take the six-digit signed form, as in JavaScript.
    if (year >= 0 && year <= 9999)
        std::snprintf(head, sizeof head, "%04lld", static_cast<long long>(year));
    else
        std::snprintf(head, sizeof head, "%c%06lld", year < 0 ? '-' : '+', static_cast<long long>(year < 0 ? -year : year));

    auto inDayMs = static_cast<unsigned>(inDay);
    std::string out = head;
    out += '-';
    appendTwoDigits(out, month);
    out += '-';
    appendTwoDigits(out, day);
    out += 'T';
    appendTwoDigits(out, inDayMs / 3'600'000);
    out += ':';
    appendTwoDigits(out, inDayMs / 60'000 % 60);
    out += ':';
    appendTwoDigits(out, inDayMs / 1000 % 60);
    out += '.';
    unsigned millis = inDayMs % 1000;
    out += static_cast<char>('0' + millis / 100);
    appendTwoDigits(out, millis % 100);
    out += 'Z';
    return out;
}

std::string isoNow() { return isoTime(nowMs()); }

int currentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace orvelle
