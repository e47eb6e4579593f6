// QR code pictures for printed links: a reader of the paper book points a
// phone at the code instead of typing the address.
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvelle::render {

// Pixels per module and the white margin around the code, in modules.
inline constexpr int QR_MODULE_PIXELS = 12;
inline constexpr int QR_QUIET_MODULES = 4;

// A PNG (1-bit greyscale, black modules on white) of the text's QR code:
// error correction level M, the smallest version that holds the text as
// 8-bit data. Fails when the text is too long for any QR code.
Result<std::string> qrPng(std::string_view text);

// The QR code of a web address as a data address ("data:image/png;base64,..."),
// made once per address and kept for the life of the process; empty when the
// address does not fit in a QR code. The reference stays valid.
const std::string& qrDataAddress(std::string_view address);

}  // namespace orvelle::render
