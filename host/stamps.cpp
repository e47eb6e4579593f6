/*
 * Builds a file's stamp from stat: its size and modification time in nanoseconds. Both are written
 * as decimal digits by hand, since the standard conversions do not take 128-bit integers.
 */
#include "host/stamps.h"

#include <sys/stat.h>

namespace orvelle::host {
namespace {

// Produces digits least significant first, each inserted at the front; the do loop makes zero give
// "0".
std::string decimal(unsigned __int128 n) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

}  // namespace

std::optional<std::string> stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
    // 128 bits: seconds times 10^9 leaves 64 bits in the year 2262.
    unsigned __int128 nanos = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
                              static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
    return decimal(static_cast<unsigned __int128>(info.st_size)) + ":" + decimal(nanos);
}

}  // namespace orvelle::host
