// A small W3C WebDriver client for the end-to-end tests: starts WebKitWebDriver on a free
// loopback port and drives the terminal's shell through it (synchronous libsoup requests).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

namespace e2e {

struct WebDriverError : std::runtime_error {
  WebDriverError(const std::string& error, const std::string& message)
      : std::runtime_error(error + ": " + message), error(error) {}
  std::string error;  // the WebDriver error code ("no such element", ...)
};

// The WebKitWebDriver process. The shell it starts inherits its environment, so per-test
// variables (XDG_DATA_HOME) are given here.
class Driver {
 public:
  explicit Driver(const std::map<std::string, std::string>& extraEnv, const std::string& logPath);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // One WebDriver command; the answer's "value", or WebDriverError.
  nlohmann::json command(const char* method, const std::string& path, const nlohmann::json& body = nullptr);

 private:
  std::string base_;
  SoupSession* http_ = nullptr;
  GPid pid_ = 0;
};

class Session {
 public:
  // Starts `binary` with `args` through the driver and attaches to its window.
  Session(Driver& driver, const std::string& binary, const std::vector<std::string>& args);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // The script's last argument is the callback that ends it.
  nlohmann::json executeAsync(const std::string& script, const nlohmann::json& args = nlohmann::json::array());

  // Element reference of the first match, or WebDriverError "no such element".
  std::string find(const std::string& css);
  void click(const std::string& element);
  void sendKeys(const std::string& element, const std::string& text);
  std::string text(const std::string& element);
  // Asks for a window size; the rectangle the window has afterwards.
  nlohmann::json setWindowRect(int width, int height);
  // The viewport as PNG bytes.
  std::string screenshot();

  // Runs `script` until it returns something truthy; returns that value, or throws after
  // `limit` with `what` in the message.
  nlohmann::json waitFor(const std::string& script, const std::string& what,
                         std::chrono::milliseconds limit = std::chrono::seconds(20),
                         const nlohmann::json& args = nlohmann::json::array());

  void end();

 private:
  Driver& driver_;
  std::string id_;
};

// Key codes of the WebDriver keyboard (send keys).
namespace keys {
inline constexpr const char* kNull = "\xEE\x80\x80";       // U+E000 releases modifiers
inline constexpr const char* kBackspace = "\xEE\x80\x83";  // U+E003
inline constexpr const char* kEnter = "\xEE\x80\x87";      // U+E007
inline constexpr const char* kControl = "\xEE\x80\x89";    // U+E009
inline constexpr const char* kEscape = "\xEE\x80\x8C";     // U+E00C
inline constexpr const char* kArrowLeft = "\xEE\x80\x92";  // U+E012
inline constexpr const char* kTab = "\xEE\x80\x84";        // U+E004
inline constexpr const char* kShift = "\xEE\x80\x88";      // U+E008
}  // namespace keys

// A free TCP port on 127.0.0.1 (bound and released).
int freeLoopbackPort();

}  // namespace e2e
