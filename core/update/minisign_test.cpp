/*
 * Tests the key formats, signing and checking with freshly made keys. The first two tests stay
 * within this library: keys must survive being written and parsed, and a signature must verify for
 * the untouched data and be refused, with the expected reason, after each of a series of changes.
 * The last test runs the installed minisign command in a temporary directory and has each side
 * check the other's signatures, which can catch a mistake that sign() and verify() share.
 */
#include "core/update/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace core::update {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The .minisig text with its n-th line replaced.
std::string withLine(const std::string& sig, int n, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Lines count from 0, and at() throws for a line that is not there.
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The signature line of a .minisig decoded, changed and encoded again.
std::string withSignatureBytes(const std::string& sig, const std::function<void(std::string&)>& change) {
  std::stringstream in(sig);
  std::string line;
  // Read twice on purpose: the first line is the untrusted comment, the second the signature.
  std::getline(in, line);
  std::getline(in, line);
  auto raw = unbase64(line);
  EXPECT_TRUE(raw.has_value());
  change(*raw);
  return withLine(sig, 1, base64(bytes(*raw)));
}

const std::string kPackage = [] {
  std::string s(300000, '\0');
  // Values from 0 to 250 in a repeating order: 0, 131, 11 and so on, as 2 * 131 = 262 leaves 11.
  // They include NUL, so code that took the data for a C string would stop early.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}();

TEST(Minisign, KeysTravelAsTheBuildSettingHoldsThem) {
  const KeyPair pair = generateKeyPair();
  const std::string setting = publicKeySetting(pair.publicKey);
  // The key file has a comment line of 55 characters, a key line of 56 and two line breaks, 113
  // bytes in all. Base64 turns them into 38 groups of 4, which is 152.
  EXPECT_EQ(setting.size(), 152u) << "base64 of the two-line key file";
  for (const std::string& form : {setting, publicKeyFile(pair.publicKey),
                                  publicKeyFile(pair.publicKey).substr(publicKeyFile(pair.publicKey).find('\n') + 1)}) {
    const auto key = parsePublicKey(form);
    ASSERT_TRUE(key.has_value()) << form;
    EXPECT_EQ(key->keyId, pair.publicKey.keyId);
    EXPECT_EQ(key->key, pair.publicKey.key);
  }
  // Empty, not base64, a file whose key line decodes to 3 bytes, and a bare line far short of 42
  // bytes.
  for (const char* bad : {"", "not a key", "untrusted comment: x\nAAAA\n", "RWQ="})
    EXPECT_FALSE(parsePublicKey(bad).has_value()) << bad;
  const auto secret = parseSecretKey(secretKeyFile(pair.secretKey));
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->key, pair.secretKey.key);
}

TEST(Minisign, OnlyTheUntouchedFileSignedByTheKeyVerifies) {
  const KeyPair pair = generateKeyPair();
  const KeyPair other = generateKeyPair();
  for (auto algorithm : {SignatureAlgorithm::Prehashed, SignatureAlgorithm::Legacy}) {
    const bool legacy = algorithm == SignatureAlgorithm::Legacy;
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const std::string sig = sign(bytes(kPackage), pair.secretKey, "timestamp:1765000000\tfile:varnell.deb", algorithm);
    const auto ok = verify(bytes(kPackage), sig, pair.publicKey);
    EXPECT_TRUE(ok.verified) << ok.error;
    EXPECT_EQ(ok.trustedComment, "timestamp:1765000000\tfile:varnell.deb");
    EXPECT_TRUE(verify(bytes(kPackage), base64(bytes(sig)), pair.publicKey).verified) << "base64 of the .minisig";

    std::string flipped = kPackage;
    flipped[123456] ^= 1;
    // The other key signs, then the expected key's id is written over bytes 2 to 9. This gets past
    // the key id comparison, so the refusal has to come from the signature itself.
    const std::string forgedId = withSignatureBytes(sign(bytes(kPackage), other.secretKey, "t", algorithm), [&](std::string& raw) {
      std::copy(pair.publicKey.keyId.begin(), pair.publicKey.keyId.end(), raw.begin() + 2);
    });
    struct Refusal {
      const char* what;
      std::string data;
      std::string signature;
      const PublicKey* key;
      const char* error;
    };
    // Each case expects a part of the error text, which shows that the intended check refused it.
    // Switching "ED" and "Ed" keeps the signature bytes but changes what they are checked against,
    // the hash or the data. Empty text decodes to nothing without an error, so it is refused for
    // its missing comment line.
    const Refusal refusals[] = {
        {"a flipped byte", flipped, sig, &pair.publicKey, "does not match"},
        {"truncated", kPackage.substr(0, kPackage.size() - 1), sig, &pair.publicKey, "does not match"},
        {"empty", "", sig, &pair.publicKey, "does not match"},
        {"another key", kPackage, sig, &other.publicKey, "another key"},
        {"a forged key id", kPackage, forgedId, &pair.publicKey, "does not match"},
        {"an edited trusted comment", kPackage, withLine(sig, 2, "trusted comment: timestamp:1765000000\tfile:evil.deb"),
         &pair.publicKey, "trusted comment"},
        {"another algorithm", kPackage, withSignatureBytes(sig, [](std::string& raw) { raw[1] = 'X'; }), &pair.publicKey,
         "algorithm"},
        {"the hash algorithm switched", kPackage,
         withSignatureBytes(sig, [&](std::string& raw) { raw[1] = legacy ? 'D' : 'd'; }), &pair.publicKey, "does not match"},
        {"three lines", kPackage, sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1), &pair.publicKey, "not a minisign"},
        {"not base64", kPackage, "@@@", &pair.publicKey, "neither"},
        {"nothing", kPackage, "", &pair.publicKey, "not a minisign"},
    };
    for (const auto& r : refusals) {
      SCOPED_TRACE(r.what);
      const auto result = verify(bytes(r.data), r.signature, *r.key);
      EXPECT_FALSE(result.verified);
      EXPECT_NE(result.error.find(r.error), std::string::npos) << result.error;
      EXPECT_TRUE(result.trustedComment.empty());
    }
  }
}

// Debian's minisign and ours read each other's signatures.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a missing tool shows as a failure
    // and not as a skip.
    ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0) << "the minisign package is needed (scripts/setup.sh)";
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/varnell-minisign-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    writeFile(dir_ / "package.deb", kPackage);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Returns the status as system() gives it, so compare it with 0 only. The command runs in dir_,
  // and its output is dropped.
  int run(const std::string& command) { return std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1").c_str()); }
  fs::path dir_;
};

TEST_F(MinisignTool, OurSignaturesPassItsCheckAndItsPassOurs) {
  // Ours, checked by minisign -V, in both formats (-H demands the prehashed one).
  const KeyPair pair = generateKeyPair();
  writeFile(dir_ / "ours.pub", publicKeyFile(pair.publicKey));
  writeFile(dir_ / "package.deb.minisig", sign(bytes(kPackage), pair.secretKey, "timestamp:1\tfile:package.deb"));
  EXPECT_EQ(run("minisign -V -H -p ours.pub -m package.deb"), 0);
  // Written over the first signature, since minisign -V looks for package.deb.minisig beside the
  // file by default.
  writeFile(dir_ / "package.deb.minisig",
            sign(bytes(kPackage), pair.secretKey, "timestamp:1\tfile:package.deb", SignatureAlgorithm::Legacy));
  EXPECT_EQ(run("minisign -V -p ours.pub -m package.deb"), 0);
  EXPECT_NE(run("minisign -V -H -p ours.pub -m package.deb"), 0) << "a legacy signature is not prehashed";
  writeFile(dir_ / "package.deb", kPackage + "x");
  EXPECT_NE(run("minisign -V -p ours.pub -m package.deb"), 0);
  // Put back so that minisign signs the same bytes that verify() gets below.
  writeFile(dir_ / "package.deb", kPackage);

  // Theirs, checked by us: a key without a password, a prehashed and a legacy signature.
  ASSERT_EQ(run("minisign -G -W -p theirs.pub -s theirs.key"), 0);
  const auto theirs = parsePublicKey(readFile(dir_ / "theirs.pub"));
  ASSERT_TRUE(theirs.has_value());
  for (const char* flags : {"", "-l"}) {
    SCOPED_TRACE(*flags ? "legacy" : "prehashed");
    ASSERT_EQ(run(std::string("minisign -S ") + flags + " -s theirs.key -m package.deb -t 'release 0.3.0'"), 0);
    const std::string sig = readFile(dir_ / "package.deb.minisig");
    const auto result = verify(bytes(kPackage), sig, *theirs);
    EXPECT_TRUE(result.verified) << result.error;
    EXPECT_EQ(result.trustedComment, "release 0.3.0");
    // Another key is refused by its id, one added byte by the signature.
    EXPECT_FALSE(verify(bytes(kPackage), sig, pair.publicKey).verified);
    EXPECT_FALSE(verify(bytes(kPackage + " "), sig, *theirs).verified);
  }
}

}  // namespace
}  // namespace core::update
