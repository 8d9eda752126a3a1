// A stand-in booth screen for the tests of the event and snapshot elements: a list of event rows
// that open the detail dialog, and a snapshot strip, shown by the whole interface (frame, page,
// cache and a scripted server on virtual time) in place of the booth view.
#pragma once

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "booth/event_detail_dialog.hpp"
#include "booth/event_row.hpp"
#include "booth/snapshots.hpp"
#include "core/live_records.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace booth::testing {

class HostView : public frame::RoutedView {
 public:
  explicit HostView(frame::Env& env) : env(env), dialog(env), strip(env, "host.snapshots") {}

  void sync() override {
    dialog.sync();
    strip.sync();
  }

  ui::Element render() const override {
    using namespace ui;
    auto* self = forHandlers(this);
    Element list = div(testId("event-list"));
    for (const auto& e : events) {
      list.addChild(eventRow(e, [self, e] { self->dialog.open(e, [self] { ++self->closes; }); }));
    }
    Element stripArea = showStrip ? div(testId("host-strip"), strip.render()) : nothing();
    return div(std::move(list), std::move(stripArea), dialog.render());
  }

  frame::Env& env;
  std::vector<core::LedgerEvent> events;
  EventDetailDialog dialog;
  SnapshotStrip strip;
  bool showStrip = false;
  int closes = 0;
};

// A ledger event from the server's JSON (the test fails when it is not readable).
inline core::LedgerEvent event(const nlohmann::json& j) {
  auto e = core::LedgerEvent::fromJson(j);
  EXPECT_TRUE(e.has_value()) << j.dump();
  return e.value_or(core::LedgerEvent{});
}

// Every element at or below `root` whose class list holds `token`.
inline std::vector<const ui::Element*> byClass(const ui::Element& root, const std::string& token) {
  return ui::testing::withClass(root, token);
}
inline std::vector<std::string> textsByClass(const ui::Element& root, const std::string& token) {
  std::vector<std::string> out;
  for (const auto* e : byClass(root, token)) out.push_back(e->textContent());
  return out;
}
using ui::testing::hasClass;

// The interface signed in (in English unless asked otherwise) on the stand-in booth screen, in UTC.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    h.viewOverrides.emplace_back(frame::RouteView::Booth, [this](frame::Env& env) {
      auto v = std::make_unique<HostView>(env);
      host = v.get();
      v->events = initialEvents;
      return v;
    });
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  void start(const std::string& language = "en") {
    h.startSignedIn(frame::testing::AppHarness::user({"session:read", "shift:read", "event:read"},
                                                     {"parking", "validation", "carwash"},
                                                     {{"language", language}}));
    ASSERT_NE(host, nullptr) << "the booth route did not show the stand-in view";
  }
  // Puts events on the screen and renders them.
  void show(std::vector<core::LedgerEvent> events) {
    host->events = std::move(events);
    host->env.render();
    h.advance(0);
  }
  // The rows on the screen, in order.
  std::vector<const ui::Element*> rows() const { return h.ui->findAll(ui::testing::byTestId("event-row")); }
  const ui::Element& dialog() const { return h.ui->get(ui::testing::byRole("dialog")); }
  // The value of a label-and-value line of the dialog, or nothing when there is no such line.
  std::optional<std::string> detail(const std::string& label) const {
    for (const auto* row : byClass(dialog(), "lv-row")) {
      auto labels = textsByClass(*row, "lv-label");
      auto values = byClass(*row, "lv-value");
      if (!labels.empty() && labels[0] == label && !values.empty()) return values[0]->textContent();
    }
    return std::nullopt;
  }
  const ui::Element* detailValue(const std::string& label) const {
    for (const auto* row : byClass(dialog(), "lv-row")) {
      auto labels = textsByClass(*row, "lv-label");
      auto values = byClass(*row, "lv-value");
      if (!labels.empty() && labels[0] == label && !values.empty()) return values[0];
    }
    return nullptr;
  }
  std::string lastHtml() const { return h.app->page().lastHtml(); }
  // How many requests for snapshot sets the server received.
  std::size_t snapshotRequests() const {
    std::size_t n = 0;
    for (const auto& r : h.server.requests()) {
      if (r.url.find("/api/snapshots/") != std::string::npos) ++n;
    }
    return n;
  }

  frame::testing::AppHarness h;
  HostView* host = nullptr;
  std::vector<core::LedgerEvent> initialEvents;

 private:
  std::optional<std::string> savedTz_;
};

}  // namespace booth::testing
