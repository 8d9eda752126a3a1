// What an operator does at the real shell, shared by the end-to-end tests: scan a ticket with real
// X key presses, find a button by its text, and take a screenshot once the page has settled.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/run_program.hpp"
#include "e2e/webdriver.hpp"

namespace e2e {

inline constexpr const char* kXdotool = "/usr/bin/xdotool";
inline constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The window as the operator sees it. The engine's snapshot can lag a frame or two behind the
// page, so shots are taken until two in a row agree (at most ten).
inline void settledScreenshot(Session& s, const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  s.executeAsync("const done = arguments[arguments.length - 1];"
                 "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  std::string shot = s.screenshot();
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(150ms);
    std::string next = s.screenshot();
    const bool settled = next == shot;
    shot = std::move(next);
    if (settled) break;
  }
  std::ofstream(file, std::ios::binary) << shot;
}

// The visible button whose text is `label` inside the first element matching `scope`; its element
// reference. Waits up to 20 s for it.
inline std::string buttonNamed(Session& s, const std::string& scope, const std::string& label) {
  nlohmann::json el = s.waitFor(R"JS(
      const box = document.querySelector(arguments[0]);
      if (!box) return null;
      return [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]) || null;
    )JS",
                                "a button \"" + label + "\" in " + scope, std::chrono::seconds(20),
                                nlohmann::json::array({scope, label}));
  return el.at(kElementKey).get<std::string>();
}

// A scanner: the text and Return as real X key presses, 10 ms apart, into the window named
// Varnell. With `intoPage` the focus goes back to the page itself first (the booth listens there);
// otherwise the keys go to whatever holds the focus (a view's own ticket field).
inline void scanWithKeys(Session& s, const std::string& text, bool intoPage = true) {
  std::stringstream found(runProgram({kXdotool, "search", "--onlyvisible", "--name", "^Varnell$"}));
  std::string window;
  found >> window;
  if (window.empty()) throw std::runtime_error("no window named Varnell on the display");
  runProgram({kXdotool, "windowfocus", "--sync", window});
  if (intoPage) {
    s.execute("document.activeElement && document.activeElement.blur();");
    if (s.execute("return document.activeElement === document.body;") != true)
      throw std::runtime_error("the focus did not go back to the page");
  }
  runProgram({kXdotool, "type", "--args", "1", "--delay", "10", text, "key", "Return"});
}

}  // namespace e2e
