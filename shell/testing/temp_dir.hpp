// A fresh directory under the system's temporary directory, removed with everything in it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <glib.h>

namespace shell::testing {

class TempDir {
 public:
  TempDir() {
    GError* error = nullptr;
    // Creates the directory as well as its name, with the X's replaced; the returned string is
    // ours to free once copied.
    gchar* dir = g_dir_make_tmp("varnell-test-XXXXXX", &error);
    if (!dir) {
      std::string message = error->message;
      g_clear_error(&error);
      throw std::runtime_error("cannot create a temporary directory: " + message);
    }
    path_ = dir;
    g_free(dir);
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken write permission from the directory, and remove_all could then not
    // delete its entries. The error_code overloads keep both calls from throwing in a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace shell::testing
