/*
 * Turns positive counts into marker labels: Roman numerals by greedy subtraction from the largest
 * value down, and letters in bijective base 26 where there is no zero digit. Both build their text
 * left to right and return an empty string when n is below 1.
 */
#include "core/render/counters.h"

#include <algorithm>

namespace orvelle::render {

std::string roman(long n) {
    static constexpr struct {
        long value;
        const char* digits;
    } PAIRS[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                 {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string out;
    for (const auto& pair : PAIRS) {
        // Each value is used as many times as it fits before moving on. For example, 1994 takes M,
        // then CM, then XC, then IV, giving MCMXCIV.
        while (n >= pair.value) {
            out += pair.digits;
            n -= pair.value;
        }
    }
    return out;
}

std::string letters(long n, bool upper) {
    std::string out;
    const char a = upper ? 'A' : 'a';
    while (n > 0) {
        // Decrementing before taking the remainder makes the count bijective. For example, 27
        // becomes 26, which gives 'a' and leaves 1; that becomes 0, which gives 'a' again, so the
        // reversed result is "aa".
        --n;
        out += static_cast<char>(a + n % 26);
        n /= 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace orvelle::render
