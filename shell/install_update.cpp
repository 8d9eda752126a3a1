/*
 * Takes a signed package from a path to an installed program and stops at the first check that
 * fails. Both files are read into memory under a size limit, and the signature is verified before
 * anything is written. A copy then goes into a fresh folder, and the dpkg tools are asked about
 * that copy, not the original path. External programs go through settings.run, and once the folder
 * exists, each way out has to pass cleanUp.
 */
#include "shell/install_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <glib.h>

#include "shell/private_file.hpp"

namespace shell {

namespace {

// Reads a whole regular file of at most `limit` bytes; false and `why` otherwise.
bool readLimited(const std::string& path, std::uint64_t limit, std::string& out, std::string& why) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link; O_CLOEXEC
  // keeps the descriptor out of the programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is read
  // below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    why = path + " is not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    why = path + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  out.clear();
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is built before the close, which could change errno.
      why = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Counted again while reading, because the file can grow after fstat. out can pass the limit
    // by at most one buffer, 65536 bytes, before the read is given up.
    if (out.size() > limit) {
      ::close(fd);
      why = path + " is larger than " + std::to_string(limit) + " bytes";
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string trimmedLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A Debian version: digits, letters and . + ~ - : only (it goes to dpkg as an argument).
bool plainVersion(const std::string& v) {
  if (v.empty() || v.size() > 128) return false;
  for (char c : v)
    if (!g_ascii_isalnum(c) && !std::strchr(".+~-:", c)) return false;
  return true;
}

}  // namespace

// Runs without a shell, so spaces or quotes in an argument need no escaping. The call blocks until
// the program ends, which lets args point into the strings of argv.
CommandResult runCommand(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  // The argument array has to end with a null pointer.
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &wait, &error)) {
    g_clear_error(&error);
    return {};
  }
  CommandResult r;
  r.output = out ? out : "";
  g_free(out);
  // The wait status is not the exit code itself: an exit with 100 arrives as 25600 and is unpacked
  // to 100. A program ended by a signal gives -1, the same as one that could not start.
  r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return r;
}

std::string installUpdate(const UpdateInstallRequest& request, const UpdateInstallSettings& settings) {
  if (!plainVersion(request.version)) return "the version is not a plain version text";
  std::string package, signature, why;
  if (!readLimited(request.packagePath, settings.sizeLimit, package, why)) return why;
  // The signature has its own limit of 65536 bytes, apart from the package's sizeLimit.
  if (!readLimited(request.signaturePath, 64 * 1024, signature, why)) return why;
  // What is verified is what is installed: the copy below is written from these same bytes.
  const auto verification = core::update::verify(
      {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, signature, settings.key);
  if (!verification.verified) return "the package's signature does not verify: " + verification.error;

  if (g_mkdir_with_parents(settings.workRoot.c_str(), 0700) != 0)
    return "cannot create " + settings.workRoot + ": " + std::strerror(errno);
  const std::string pattern = settings.workRoot + "/install-XXXXXX";
  // g_mkdtemp_full replaces the X characters in place, so it needs a writable buffer with a
  // closing NUL; the real folder name is read back from it afterwards.
  std::vector<char> dirName(pattern.begin(), pattern.end());
  dirName.push_back('\0');
  if (!g_mkdtemp_full(dirName.data(), 0700)) return "cannot create a folder below " + settings.workRoot;
  const std::string dir = dirName.data();
  const std::string copy = dir + "/" + settings.packageName + ".deb";
  // The file has to go first, since rmdir removes only an empty folder.
  auto cleanUp = [&] {
    ::unlink(copy.c_str());
    ::rmdir(dir.c_str());
  };
  if (!writeNewPrivateFile(copy, package, why)) {
    cleanUp();
    return why;
  }
  // Swapping with an empty string gives the memory back, where clear() could keep it. With the
  // default limit that is up to 512 MiB, not needed while the programs below run.
  std::string().swap(package);

  // A failed query gives an empty string. For the version that ends in a refusal, because
  // request.version has passed plainVersion and so is not empty.
  auto field = [&](const char* name) {
    const auto r = settings.run({"dpkg-deb", "--field", copy, name});
    return r.status == 0 ? trimmedLine(r.output) : std::string();
  };
  std::string refusal;
  const std::string name = field("Package"), architecture = field("Architecture"), version = field("Version");
  if (name != settings.packageName) {
    refusal = "the package is \"" + name + "\", not " + settings.packageName;
  } else if (architecture != settings.architecture) {
    refusal = "the package is for \"" + architecture + "\", not " + settings.architecture;
  } else if (version != request.version) {
    refusal = "the package's version " + version + " is not the announced " + request.version;
  } else {
    // dpkg-query fills in ${Version} itself. If it reports no installed version, current stays
    // empty and the comparison below is skipped.
    const auto installed = settings.run({"dpkg-query", "--show", "--showformat=${Version}", settings.packageName});
    const std::string current = installed.status == 0 ? trimmedLine(installed.output) : std::string();
    // dpkg exits with 0 only if the relation holds. For 0.2.0 over 0.2.0 it does not, so
    // installing the same version again is refused; 0.10.0 over 0.2.0 passes, because runs of
    // digits compare as numbers. A comparison that could not run gives -1 and also refuses.
    if (!current.empty() && settings.run({"dpkg", "--compare-versions", version, "gt", current}).status != 0)
      refusal = "the package's version " + version + " is not newer than the installed " + current;
  }
  if (refusal.empty()) {
    // The slash in the path makes apt-get take it as a file and not as a package name. -y answers
    // its questions, as the program has no terminal input.
    const auto r = settings.run({"apt-get", "install", "-y", copy});
    if (r.status != 0) refusal = "apt-get could not install the package (status " + std::to_string(r.status) + ")";
  }
  // Reached after success and refusal alike, and only once apt-get has ended, since it reads the
  // copy while it installs.
  cleanUp();
  return refusal;
}

}  // namespace shell
