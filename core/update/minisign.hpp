// minisign signatures (the format of https://jedisct1.github.io/minisign/), checked and made with
// libsodium. Releases of the terminal are signed with it; the updater installs nothing that does
// not verify against the key compiled into the shell.
//
// A public key file is two lines: "untrusted comment: …" and the base64 of "Ed", the 8-byte key id
// and the 32-byte Ed25519 key. A signature file (.minisig) is four lines: an untrusted comment, the
// base64 of the algorithm ("ED": the file's BLAKE2b-512 hash is signed; legacy "Ed": the file
// itself), the key id and the 64-byte signature; "trusted comment: …"; and the base64 of the
// global signature over the signature and the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  KeyId keyId{};
  std::array<std::uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed and public key)
  ~SecretKey();                        // wiped
};

// A public key from the base64 of the key file (as builds store it, 152 characters), the key
// file's text, or its second line alone. Nothing for anything else.
std::optional<PublicKey> parsePublicKey(std::string_view text);

struct Verification {
  bool verified = false;
  std::string error;           // why not, when not verified (for the log, never shown)
  std::string trustedComment;  // the signed comment, when verified
};

// Checks `data` against a signature: the .minisig text, or the base64 of it. The key id must be
// the key's; the signature over the data and the global signature over signature and trusted
// comment must both verify.
Verification verify(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key);

// ---- signing (the release tool and the tests) ----------------------------------------------------

struct KeyPair {
  PublicKey publicKey;
  SecretKey secretKey;
};
KeyPair generateKeyPair();

// The public key file's text, as minisign writes it.
std::string publicKeyFile(const PublicKey& key);
// The base64 of publicKeyFile(): how the build settings hold a key.
std::string publicKeySetting(const PublicKey& key);

// Our secret key file (not minisign's encrypted format): a comment line and the base64 of the key
// id and the secret key. Keep it out of any checkout, readable by its owner only.
std::string secretKeyFile(const SecretKey& key);
std::optional<SecretKey> parseSecretKey(std::string_view text);

enum class SignatureAlgorithm { Prehashed, Legacy };  // "ED", "Ed"

// The .minisig text of `data`.
std::string sign(std::span<const std::uint8_t> data, const SecretKey& key, std::string_view trustedComment,
                 SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed);

// Standard base64 (with padding) of bytes, and back (nothing for text that is not base64).
std::string base64(std::span<const std::uint8_t> bytes);
std::optional<std::string> unbase64(std::string_view text);

}  // namespace core::update
