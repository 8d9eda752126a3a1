/*
 * Assembles the interface on the harness's fakes and moves it along in virtual time. start creates
 * the App and then the page harness on top of its page, and advance runs the clock before letting
 * the page settle. The catalogue is shared by the whole process, so its language is set to
 * Albanian both before and after each harness.
 */
#include "frame/testing/app_harness.hpp"

namespace frame::testing {

AppHarness::AppHarness() { TranslationCatalog::builtIn().setLanguage("sq"); }

AppHarness::~AppHarness() {
  // The page harness was built on the App's page, so it goes first.
  ui.reset();
  app.reset();
  TranslationCatalog::builtIn().setLanguage("sq");
}

void AppHarness::start() {
  app = std::make_unique<App>(Services{clock, server, settings, sockets, &exporter, updater,
                                          [this](const std::string& text) { clipboard.push_back(text); }}, fakePage);
  for (auto& [route, factory] : viewOverrides) app->setView(route, factory);
  ui = std::make_unique<ui::testing::PageHarness>(app->page(), fakePage, [this] { return clock.runDue(); });
  ui->load();
}

void AppHarness::startSignedIn(const nlohmann::json& u, const std::string& address) {
  settings.saved["backendUrl"] = address;
  server.on("GET", "/api/auth/me", core::testing::ScriptedAnswer::json(200, u, 20));
  start();
  // Matches the 20 ms delay of the scripted answer.
  advance(20);
}

nlohmann::json AppHarness::user(std::vector<std::string> permissions, std::vector<std::string> modules,
                                nlohmann::json extra) {
  nlohmann::json u = {{"username", "ana"},      {"roleName", "Booth operator"}, {"fullName", "Ana Hoxha"},
                      {"email", "ana@site.al"}, {"permissions", permissions},   {"modules", modules},
                      {"language", "sq"},       {"theme", "dark"},              {"fontScale", 100},
                      {"csrfToken", "csrf-1"}};
  // An extra key replaces a default of the same name: {"language", "en"} overrides "sq".
  for (auto it = extra.begin(); it != extra.end(); ++it) u[it.key()] = it.value();
  return u;
}

void AppHarness::navigate(const std::string& path) {
  app->navigate(path);
  advance(0);
}

void AppHarness::advance(std::int64_t ms) {
  clock.advance(ms);
  ui->settle();
}

}  // namespace frame::testing
