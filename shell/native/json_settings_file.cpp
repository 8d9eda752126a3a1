/*
 * Works out where the terminal keeps its per-user files and holds the settings as a JSON object in
 * memory. The constructor loads the file once; get, set and remove then work on values_ alone, and
 * changes reach the disk only through save. values_ stays a JSON object throughout, which the key
 * lookups and the indexing in set rely on. Trouble while loading ends in an empty object and a log
 * line, while trouble in saving is thrown to the caller.
 */
#include "shell/native/json_settings_file.hpp"

#include <cerrno>
#include <stdexcept>

#include <glib.h>
#include <glib/gstdio.h>

namespace shell {

namespace {

constexpr const char* kIdentifier = "com.varnell.desktop";

}  // namespace

std::string dataDirectory() {
  // The XDG base directory rule, read afresh (GLib caches its answer on first use, and would
  // take a relative XDG_DATA_HOME, which the rule says to ignore).
  const char* xdg = g_getenv("XDG_DATA_HOME");
  std::string base = (xdg && g_path_is_absolute(xdg))
                         ? std::string(xdg)
                         : std::string(g_get_home_dir()) + "/.local/share";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // For an XDG_DATA_HOME of "/data//" the loop leaves "/data", so a single slash stands before the
  // identifier.
  return base + "/" + kIdentifier;
}

std::string backendConfigPath() { return dataDirectory() + "/" + kBackendConfigFileName; }

std::string cookieJarPath() { return dataDirectory() + "/" + kCookieJarFileName; }

JsonSettingsFile::JsonSettingsFile(std::string path) : path_(std::move(path)) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path_.c_str(), &contents, &length, &error)) {
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_debug("settings file %s does not exist yet", path_.c_str());
    } else {
      g_warning("settings file %s cannot be read, starting empty: %s", path_.c_str(),
                error->message);
    }
    g_clear_error(&error);
    return;
  }
  // The last argument turns exceptions off: a syntax error comes back as a discarded value, tested
  // below.
  auto parsed = nlohmann::json::parse(contents, contents + length, nullptr, false);
  g_free(contents);
  if (parsed.is_discarded()) {
    g_warning("settings file %s is not valid JSON, starting empty", path_.c_str());
    return;
  }
  if (!parsed.is_object()) {
    g_warning("settings file %s does not hold a JSON object, starting empty", path_.c_str());
    return;
  }
  values_ = std::move(parsed);
}

std::optional<nlohmann::json> JsonSettingsFile::get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void JsonSettingsFile::set(const std::string& key, nlohmann::json value) {
  values_[key] = std::move(value);
}

void JsonSettingsFile::remove(const std::string& key) { values_.erase(key); }

void JsonSettingsFile::save() {
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8. It runs before the disk is touched, so the
    // old file then stays as it was.
    text = values_.dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("cannot write settings file " + path_ + ": " + e.what());
  }
  text.push_back('\n');

  gchar* dir = g_path_get_dirname(path_.c_str());
  int made = g_mkdir_with_parents(dir, 0700);
  // Kept at once, because the calls that follow may change errno.
  int madeErrno = errno;
  std::string dirName = dir;
  g_free(dir);
  if (made != 0) {
    throw std::runtime_error("cannot create directory " + dirName + ": " +
                             g_strerror(madeErrno));
  }
  GError* error = nullptr;
  if (!g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    std::string message = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot write settings file: " + message);
  }
}

}  // namespace shell
