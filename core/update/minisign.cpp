/*
 * Reads, writes, checks and makes minisign keys and signatures on top of libsodium. The parsers
 * split the text into lines, demand exact decoded lengths and copy fields from fixed offsets; the
 * writers lay out the same offsets. verify() and sign() mirror each other: first the signature
 * over the data or its hash, then the global signature over that signature and the trusted
 * comment. A change to the layout or to the bytes signed on one side has to be made on the other
 * too.
 */
#include "core/update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace core::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodiumReady() {
  // sodium_init() returns 1 when the library was already started, so only a negative result is a
  // failure. The static runs it once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The lines of a text, without their "\n" or "\r\n".
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // A final line break adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string keyIdHex(const KeyId& id) {
  // minisign writes the id as a little-endian 64-bit number in upper-case hex.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The last byte comes first: id bytes 01 02 … 08 print as 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

// The key line of a public key: "Ed", key id, key.
std::optional<PublicKey> publicKeyLine(std::string_view line) {
  const auto raw = unbase64(trimmed(line));
  // 42 bytes are 2 for "Ed", 8 for the key id and 32 for the key; the copies below rely on this
  // length.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  PublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Verification refused(std::string why) { return {false, std::move(why), {}}; }

}  // namespace

// The compiler may drop a plain memset on an object about to end; sodium_memzero is made to stay.
SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

std::string base64(std::span<const std::uint8_t> bytes) {
  sodiumReady();
  // The length counts a closing NUL, which the resize below drops: 3 bytes need 5 here and give 4
  // characters.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  sodiumReady();
  // Four characters hold at most three bytes; the extra 3 cover the rounding down of a length that
  // is no multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With `end` passed, libsodium may stop at a character it can't read without reporting an error,
  // so the text counts as base64 only if `end` reached its end. No characters are skipped, hence
  // callers trim first.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::optional<PublicKey> parsePublicKey(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  if (text.substr(0, kUntrusted.size()) != kUntrusted) {
    if (auto line = publicKeyLine(text)) return line;
    const auto file = unbase64(text);
    if (!file || file->substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
    // The decoded text is known to start with the untrusted comment, so this call goes straight to
    // the lines and recurses no further.
    return parsePublicKey(*file);
  }
  const auto lines = linesOf(text);
  if (lines.size() != 2) return std::nullopt;
  return publicKeyLine(lines[1]);
}

Verification verify(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key) {
  if (!sodiumReady()) return refused("the signature library did not start");
  // `signature` and the lines cut from it may point into this string, so it must live until the
  // end of the function.
  std::string decoded;
  signature = trimmed(signature);
  if (signature.substr(0, kUntrusted.size()) != kUntrusted) {
    auto text = unbase64(signature);
    if (!text) return refused("the signature is neither a minisign signature nor its base64");
    decoded = std::move(*text);
    signature = trimmed(decoded);
    if (signature.substr(0, kUntrusted.size()) != kUntrusted)
      return refused("the signature is not a minisign signature");
  }
  const auto lines = linesOf(signature);
  if (lines.size() != 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
    return refused("the signature is not a minisign signature");
  const auto sig = unbase64(trimmed(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return refused("the signature line is malformed");
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return refused("unknown signature algorithm");
  // This tells a wrong key apart from a changed file. It proves nothing by itself: an id copied
  // into another key's signature passes here and fails at the signature check.
  if (std::memcmp(sig->data() + 2, key.keyId.data(), 8) != 0)
    return refused("the signature was made with another key");
  const auto* signatureBytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int checked;
  if (algorithm == "ED") {
    // 64 bytes, the BLAKE2b-512 size; sign() must hash to the same length and also without a key.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signatureBytes, hash, sizeof hash, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signatureBytes, data.data(), data.size(), key.key.data());
  }
  if (checked != 0) return refused("the signature does not match the file");

  const std::string_view trusted = lines[2].substr(kTrusted.size());
  const auto global = unbase64(trimmed(lines[3]));
  if (!global || global->size() != 64) return refused("the global signature is malformed");
  // The global signature covers the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix.
  std::string signedComment(sig->data() + 10, 64);
  signedComment.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()), signedComment.size(),
                                  key.key.data()) != 0)
    return refused("the trusted comment's signature does not verify");
  // The comment is handed out only here, after both signatures verified, and as a copy because its
  // view may point into `decoded`.
  return {true, {}, std::string(trusted)};
}

KeyPair generateKeyPair() {
  sodiumReady();
  KeyPair pair;
  randombytes_buf(pair.publicKey.keyId.data(), pair.publicKey.keyId.size());
  pair.secretKey.keyId = pair.publicKey.keyId;
  crypto_sign_keypair(pair.publicKey.key.data(), pair.secretKey.key.data());
  return pair;
}

std::string publicKeyFile(const PublicKey& key) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.keyId.data()), 8);
  raw.append(reinterpret_cast<const char*>(key.key.data()), 32);
  return "untrusted comment: minisign public key " + keyIdHex(key.keyId) + "\n" + base64(bytesOf(raw)) + "\n";
}

std::string publicKeySetting(const PublicKey& key) { return base64(bytesOf(publicKeyFile(key))); }

std::string secretKeyFile(const SecretKey& key) {
  std::string raw(reinterpret_cast<const char*>(key.keyId.data()), 8);
  raw.append(reinterpret_cast<const char*>(key.key.data()), 64);
  std::string out = "untrusted comment: varnell release signing key " + keyIdHex(key.keyId) + "\n" +
                    base64(bytesOf(raw)) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return out;
}

std::optional<SecretKey> parseSecretKey(std::string_view text) {
  const auto lines = linesOf(trimmed(text));
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  auto raw = unbase64(trimmed(lines[1]));
  // 8 bytes of key id and 64 of key, with no algorithm in front, unlike the public key.
  if (!raw || raw->size() != 72) return std::nullopt;
  SecretKey key;
  std::memcpy(key.keyId.data(), raw->data(), 8);
  std::memcpy(key.key.data(), raw->data() + 8, 64);
  sodium_memzero(raw->data(), raw->size());
  return key;
}

std::string sign(std::span<const std::uint8_t> data, const SecretKey& key, std::string_view trustedComment,
                 SignatureAlgorithm algorithm) {
  sodiumReady();
  // The trusted comment is one line.
  std::string comment(trustedComment);
  // A line break would split the comment and verify() would not find its four lines; "a\nb" is
  // signed and written as "a b".
  for (char& c : comment)
    if (c == '\n' || c == '\r') c = ' ';
  trustedComment = comment;
  std::string sig = algorithm == SignatureAlgorithm::Prehashed ? "ED" : "Ed";
  sig.append(reinterpret_cast<const char*>(key.keyId.data()), 8);
  unsigned char signature[crypto_sign_BYTES];
  if (algorithm == SignatureAlgorithm::Prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, hash, sizeof hash, key.key.data());
  } else {
    crypto_sign_detached(signature, nullptr, data.data(), data.size(), key.key.data());
  }
  sig.append(reinterpret_cast<const char*>(signature), sizeof signature);
  std::string signedComment(reinterpret_cast<const char*>(signature), sizeof signature);
  signedComment.append(trustedComment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signedComment.data()),
                       signedComment.size(), key.key.data());
  return "untrusted comment: signature from varnell release key\n" + base64(bytesOf(sig)) + "\n" +
         std::string(kTrusted) + std::string(trustedComment) + "\n" +
         base64(std::span<const std::uint8_t>(global, sizeof global)) + "\n";
}

}  // namespace core::update
