#include "frame/testing/app_harness.hpp"

namespace frame::testing {

AppHarness::AppHarness() { TranslationCatalog::builtIn().setLanguage("sq"); }

AppHarness::~AppHarness() {
  ui.reset();
  app.reset();
  TranslationCatalog::builtIn().setLanguage("sq");
}

void AppHarness::start() {
  app = std::make_unique<App>(Services{clock, server, settings}, fakePage);
  ui = std::make_unique<ui::testing::PageHarness>(app->page(), fakePage, [this] { return clock.runDue(); });
  ui->load();
}

void AppHarness::advance(std::int64_t ms) {
  clock.advance(ms);
  ui->settle();
}

}  // namespace frame::testing
