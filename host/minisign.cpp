/*
 * Verifies a minisign-style package signature with libsodium. Both files arrive base-64 wrapped
 * and are decoded and split into lines. The key line and the signature lines are decoded a second
 * time, and their lengths, algorithm tags and key ids are checked. Two Ed25519 checks must then
 * pass: one over the package or its hash, and one over the signature plus the trusted comment.
 * Each failure returns a single sentence.
 */
#include "host/minisign.h"

#include <sodium.h>

#include <string>
#include <vector>

#include "core/base/base64.h"

namespace orvelle::host {
namespace {

constexpr std::size_t KEY_ID_BYTES = 8;

// Splits on \n and drops a trailing \r from each line. A final newline adds no empty line, so
// "a\n" gives just "a", while blank lines inside the text are kept ("a\n\nb" gives three lines).
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Status verifyPackageSignature(std::string_view package, std::string_view signatureText, std::string_view publicKeyText) {
    if (sodium_init() < 0) return fail("The update’s signature can’t be checked on this computer.");

    // The public-key file: a comment, then "Ed", the key id and the key.
    auto keyLines = linesOf(base64Decode(publicKeyText));
    if (keyLines.size() < 2) return fail("The update key of this build can’t be read.");
    std::string key = base64Decode(keyLines[1]);
    // The decoded key is 2 bytes of "Ed", 8 bytes of key id and 32 bytes of Ed25519 public key, 42
    // bytes in all; any other length or tag is refused before anything is verified.
    if (key.size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES || key.compare(0, 2, "Ed") != 0)
        return fail("The update key of this build can’t be read.");

    // The signature file: a comment, the signature line ("Ed" over the
    // package itself, "ED" over its BLAKE2b-512 hash), the trusted comment and
    // the signature over the signature and that comment.
    auto sigLines = linesOf(base64Decode(signatureText));
    if (sigLines.size() < 4 || !startsWith(sigLines[2], "trusted comment: "))
        return fail("The update’s signature can’t be read.");
    std::string sig = base64Decode(sigLines[1]);
    std::string global = base64Decode(sigLines[3]);
    // A signature line decodes to 2 + 8 + 64 = 74 bytes, and the global signature to the 64
    // signature bytes alone.
    if (sig.size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES || global.size() != crypto_sign_BYTES)
        return fail("The update’s signature can’t be read.");
    bool hashed = sig.compare(0, 2, "ED") == 0;
    if (!hashed && sig.compare(0, 2, "Ed") != 0) return fail("The update’s signature can’t be read.");
    // The key ids are compared before any cryptography runs, so a package signed by another key
    // gets its own sentence instead of a mismatch.
    if (sig.compare(2, KEY_ID_BYTES, key, 2, KEY_ID_BYTES) != 0)
        return fail("The update was signed with a different key than this version of Orvelle trusts.");

    const unsigned char* publicKey = bytes(key) + 2 + KEY_ID_BYTES;
    const unsigned char* signature = bytes(sig) + 2 + KEY_ID_BYTES;
    int checked;
    if (hashed) {
        // crypto_generichash_BYTES_MAX is 64, so the "ED" form verifies the signature against the
        // 64-byte hash of the package rather than the package bytes.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                           nullptr, 0);
        checked = crypto_sign_verify_detached(signature, digest, sizeof digest, publicKey);
    } else {
        checked = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(package.data()),
                                              package.size(), publicKey);
    }
    if (checked != 0) return fail("The update’s signature doesn’t match the downloaded package.");

    // The global signature covers the 64 raw signature bytes followed by the trusted comment, with
    // its 17-character "trusted comment: " prefix cut off.
    std::string signedComment = sig.substr(2 + KEY_ID_BYTES) + sigLines[2].substr(17);
    if (crypto_sign_verify_detached(bytes(global), bytes(signedComment), signedComment.size(), publicKey) != 0)
        return fail("The update’s signature comment was altered.");
    return ok();
}

}  // namespace orvelle::host
