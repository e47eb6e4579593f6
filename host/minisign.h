// Update packages are signed with minisign (Ed25519). The manifest carries the
// signature file and the build carries the public-key file, each wrapped in
// base-64; both are checked here with libsodium, the package's signature and
// the signature over the trusted comment alike.
#pragma once
#include <string_view>

#include "core/base/result.h"

namespace orvelle::host {

// Success when `package` was signed by the key of `publicKeyText`; otherwise
// one sentence saying what was wrong.
Status verifyPackageSignature(std::string_view package, std::string_view signatureText, std::string_view publicKeyText);

}  // namespace orvelle::host
