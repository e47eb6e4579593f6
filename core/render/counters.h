// Number styles shared by list markers and note markers.
#pragma once
#include <string>

namespace orvelle::render {

// Upper-case Roman numeral, greedy from M, CM, D ... IV, I; empty for n < 1.
std::string roman(long n);

// Bijective base-26 letters: 1 a, 26 z, 27 aa, 28 ab ...; empty for n < 1.
std::string letters(long n, bool upper = false);

}  // namespace orvelle::render
