// varnell-release-sign: the release signing tool (minisign format, libsodium).
//
//   varnell-release-sign keygen PUBLIC_KEY_FILE SECRET_KEY_FILE
//       writes a new key pair: the public key file (minisign's format) and our secret key file
//       (mode 0600); prints the public key as the build setting VARNELL_UPDATE_PUBLIC_KEY holds it.
//       Keep the secret key file outside any checkout.
//   varnell-release-sign sign SECRET_KEY_FILE FILE [TRUSTED_COMMENT]
//       writes FILE.minisig (prehashed, as minisign 0.11 does) and prints nothing.
//   varnell-release-sign setting PUBLIC_KEY_FILE
//       prints the base64 of the public key file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "core/update/minisign.hpp"

namespace {

bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& content, mode_t mode, bool exclusive) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0), mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

int usage() {
  std::fprintf(stderr,
               "usage: varnell-release-sign keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
               "       varnell-release-sign sign SECRET_KEY_FILE FILE [TRUSTED_COMMENT]\n"
               "       varnell-release-sign setting PUBLIC_KEY_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "keygen" && argc == 4) {
    const auto pair = core::update::generateKeyPair();
    if (!writeFile(argv[3], core::update::secretKeyFile(pair.secretKey), 0600, true)) {
      std::fprintf(stderr, "cannot create %s (it must not exist yet)\n", argv[3]);
      return 1;
    }
    if (!writeFile(argv[2], core::update::publicKeyFile(pair.publicKey), 0644, false)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", core::update::publicKeySetting(pair.publicKey).c_str());
    return 0;
  }
  if (command == "sign" && (argc == 4 || argc == 5)) {
    std::string secretText, data;
    if (!readFile(argv[2], secretText)) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    const auto secret = core::update::parseSecretKey(secretText);
    std::fill(secretText.begin(), secretText.end(), '\0');
    if (!secret) {
      std::fprintf(stderr, "%s is not a release signing key\n", argv[2]);
      return 1;
    }
    if (!readFile(argv[3], data)) {
      std::fprintf(stderr, "cannot read %s\n", argv[3]);
      return 1;
    }
    const char* base = std::strrchr(argv[3], '/');
    const std::string comment = argc == 5 ? std::string(argv[4])
                                          : "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" +
                                                std::string(base ? base + 1 : argv[3]) + "\thashed";
    const std::string sig = core::update::sign(
        {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, *secret, comment);
    if (!writeFile(std::string(argv[3]) + ".minisig", sig, 0644, false)) {
      std::fprintf(stderr, "cannot write %s.minisig\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "setting" && argc == 3) {
    std::string text;
    const auto key = readFile(argv[2], text) ? core::update::parsePublicKey(text) : std::nullopt;
    if (!key) {
      std::fprintf(stderr, "%s is not a minisign public key\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", core::update::publicKeySetting(*key).c_str());
    return 0;
  }
  return usage();
}
