/*
 * Exercises the settings file against a real file system, each test in a temporary directory of
 * its own. Most tests save through one JsonSettingsFile and then check the result with a second
 * instance or by parsing the raw file, so that values still held in memory cannot hide a failed
 * write. Damaged and unreadable files are made by hand, with the log handler replaced to count
 * warnings. The last test changes the process environment and puts it back.
 */
#include "shell/native/json_settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/testing/temp_dir.hpp"

namespace shell {
namespace {

using nlohmann::json;
using testing::TempDir;

// Reads the raw bytes without going through JsonSettingsFile; a file that cannot be opened gives
// an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  // The temporary stream is flushed and closed at the end of this statement, so the contents can
  // be read back as soon as the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Swallows the warnings that damaged files cause, and counts them.
class WarningWatch {
 public:
  // The handler is global to the process and holds a pointer to this object, so the destructor
  // must put the previous one back.
  WarningWatch() { previous_ = g_log_set_default_handler(&WarningWatch::handle, this); }
  ~WarningWatch() { g_log_set_default_handler(previous_, nullptr); }
  int warnings = 0;

 private:
  static void handle(const gchar*, GLogLevelFlags level, const gchar*, gpointer self) {
    // The level is a bit set that can carry flags beside the warning bit, hence the mask instead
    // of a comparison.
    if (level & G_LOG_LEVEL_WARNING) ++static_cast<WarningWatch*>(self)->warnings;
  }
  GLogFunc previous_ = nullptr;
};

TEST(JsonSettingsFileTest, ValuesSurviveSaveAndReload) {
  TempDir dir;
  const std::string path = dir.file("backend-config.json");
  {
    JsonSettingsFile settings(path);
    EXPECT_FALSE(settings.get("backendUrl"));
    settings.set("backendUrl", "http://10.0.0.5:8080");
    settings.set("window", {{"w", 1280}, {"h", 800}});
    settings.set("obsolete", true);
    settings.remove("obsolete");
    // Removing a key that was never set must pass without an error.
    settings.remove("never-there");
    settings.save();
  }
  EXPECT_EQ(json::parse(readFile(path)),
            (json{{"backendUrl", "http://10.0.0.5:8080"}, {"window", {{"w", 1280}, {"h", 800}}}}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  JsonSettingsFile reloaded(path);
  EXPECT_EQ(reloaded.get("backendUrl"), json("http://10.0.0.5:8080"));
  EXPECT_EQ(reloaded.get("window"), (json{{"w", 1280}, {"h", 800}}));
  EXPECT_FALSE(reloaded.get("obsolete"));

  reloaded.remove("backendUrl");
  reloaded.save();
  EXPECT_FALSE(JsonSettingsFile(path).get("backendUrl"));
}

TEST(JsonSettingsFileTest, SaveReplacesTheFileInsteadOfRewritingIt) {
  TempDir dir;
  const std::string path = dir.file("backend-config.json");
  JsonSettingsFile settings(path);
  settings.set("backendUrl", "http://old");
  settings.save();
  // A second name for the old file keeps the old contents only when the new file was written
  // aside and renamed over it; a reader of the old file never sees half a file.
  const std::string link = dir.file("old-copy");
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);

  settings.set("backendUrl", "http://new");
  settings.save();
  EXPECT_EQ(json::parse(readFile(link)), (json{{"backendUrl", "http://old"}}));
  EXPECT_EQ(json::parse(readFile(path)), (json{{"backendUrl", "http://new"}}));
  // Nothing else is left in the directory.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // The two are the settings file and the link; a leftover temporary file would make three.
  EXPECT_EQ(entries, 2);
}

TEST(JsonSettingsFileTest, SaveCreatesMissingDirectories) {
  TempDir dir;
  // Two directory levels are missing here, so save has to create parents too.
  const std::string path = dir.file("share/com.varnell.desktop/backend-config.json");
  JsonSettingsFile settings(path);
  settings.set("backendUrl", "http://10.0.0.5");
  settings.save();
  EXPECT_EQ(JsonSettingsFile(path).get("backendUrl"), json("http://10.0.0.5"));
}

TEST(JsonSettingsFileTest, ADamagedFileCountsAsEmptyAndIsHealedBySaving) {
  // Some cases fail in the parser, while the array, the string and null are valid JSON but not
  // objects. The binary case passes its length, 5, because its first byte is NUL and would
  // otherwise end the string. In the last case 0xC3 opens a two-byte UTF-8 sequence that 0x28
  // cannot complete.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "backendUrl=http://x"},
      {"truncated", R"({"backendUrl":"http://x)"},
      {"array", R"(["backendUrl","http://x"])"},
      {"string", R"("http://x")"},
      {"null", "null"},
      {"empty", ""},
      {"binary", std::string("\x00\xff\xfe{\x01", 5)},
      {"invalid utf-8 inside a string", "{\"backendUrl\":\"http://\xc3\x28\"}"},
  };
  for (const auto& [name, contents] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.file("backend-config.json");
    writeFile(path, contents);
    // Must exist before the settings object, whose constructor logs the warning.
    WarningWatch watch;
    JsonSettingsFile settings(path);
    EXPECT_FALSE(settings.get("backendUrl"));
    if (!contents.empty()) {
      EXPECT_GE(watch.warnings, 1);
    }
    settings.set("backendUrl", "http://10.0.0.5");
    settings.save();
    EXPECT_EQ(json::parse(readFile(path)), (json{{"backendUrl", "http://10.0.0.5"}}));
  }
}

TEST(JsonSettingsFileTest, AFileThatCannotBeReadOrWrittenIsEmptyAndSaveThrows) {
  TempDir dir;
  // A directory where the file should be: reading fails, and so does replacing it.
  const std::string path = dir.file("backend-config.json");
  std::filesystem::create_directories(path);
  WarningWatch watch;
  JsonSettingsFile settings(path);
  // Only a missing file is passed over quietly; any other read error logs one warning.
  EXPECT_EQ(watch.warnings, 1);
  EXPECT_FALSE(settings.get("backendUrl"));
  settings.set("backendUrl", "http://10.0.0.5");
  EXPECT_THROW(settings.save(), std::runtime_error);

  // A regular file where the directory should be.
  writeFile(dir.file("not-a-dir"), "x");
  JsonSettingsFile blocked(dir.file("not-a-dir/backend-config.json"));
  blocked.set("backendUrl", "http://10.0.0.5");
  // This throw comes from creating the directory, the one above from replacing the file.
  EXPECT_THROW(blocked.save(), std::runtime_error);
}

TEST(JsonSettingsFileTest, AValueThatCannotBeWrittenLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("backend-config.json");
  JsonSettingsFile settings(path);
  settings.set("backendUrl", "http://10.0.0.5");
  settings.save();
  // The bad bytes are accepted by set and come to light only when save turns the values into text.
  settings.set("note", std::string("broken \xc3\x28 text"));
  EXPECT_THROW(settings.save(), std::runtime_error);
  EXPECT_EQ(json::parse(readFile(path)), (json{{"backendUrl", "http://10.0.0.5"}}));
}

TEST(DataDirectoryTest, FollowsXdgDataHome) {
  TempDir dir;
  const char* before = g_getenv("XDG_DATA_HOME");
  // Copied, because changing the variable may invalidate the pointer g_getenv returned.
  std::string saved = before ? before : "";
  g_setenv("XDG_DATA_HOME", dir.path().c_str(), TRUE);
  EXPECT_EQ(dataDirectory(), dir.path() + "/com.varnell.desktop");
  EXPECT_EQ(backendConfigPath(), dir.path() + "/com.varnell.desktop/backend-config.json");
  EXPECT_EQ(cookieJarPath(), dir.path() + "/com.varnell.desktop/cookies.txt");
  g_setenv("XDG_DATA_HOME", "relative/ignored", TRUE);
  EXPECT_TRUE(g_path_is_absolute(dataDirectory().c_str()));
  // An unset variable is unset again, not left behind as an empty one.
  if (before) {
    g_setenv("XDG_DATA_HOME", saved.c_str(), TRUE);
  } else {
    g_unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace shell
