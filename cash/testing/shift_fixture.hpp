// The whole interface on virtual time with a scripted server, for the tests of the shift
// elements: the header's toggle as the frame places it, and a stand-in screen (in place of the
// shift history) that holds the wash till's toggle, start buttons, the end-shift and takings
// dialogs, and reads a few other entries of the cache so that a test can see them refetched.
#pragma once

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cash/shift_dialogs.hpp"
#include "cash/shift_toggle.hpp"
#include "core/testing/raw_query.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"

namespace cash::testing {

using core::testing::ScriptedAnswer;
using nlohmann::json;

class HostView : public frame::RoutedView {
 public:
  explicit HostView(frame::Env& env) : env(env) {}

  void sync() override {
    if (washToggle) washToggle->sync();
    if (takings) takings->sync();
  }

  ui::Element render() const override {
    using namespace ui;
    Element body = div(testId("host"));
    if (washToggle) body.addChild(div(testId("host-wash"), washToggle->render()));
    for (auto& b : startButtons) body.addChild(b->render());
    if (endDialog) body.addChild(endDialog->render());
    if (takings) body.addChild(takings->render());
    return body;
  }

  // Reads an entry the way another view would (the path answers it).
  void read(const core::CacheKey& key, const std::string& path) {
    reads.push_back(env.cache.watch(core::testing::rawGet(env.api, key, path)));
  }

  void openEndDialog(const ShiftReport& shift) {
    endDialog = std::make_unique<EndShiftDialog>(
        env, shift, [this] { endDialog.reset(); ++endCloses; }, [this] { ++endDones; });
  }
  void openTakings(const std::string& till) {
    takings = std::make_unique<TakingsDialog>(env, till, [this] {
      takings.reset();
      ++takingsCloses;
    });
  }
  void addStartButton(const std::string& till, bool named) {
    startButtons.push_back(std::make_unique<StartShiftButton>(env, till, named, [this, till] { startedTills.push_back(till); }));
    env.render();
  }
  void showWashToggle() {
    washToggle = std::make_unique<ShiftToggle>(env, kWashTill);
    env.render();
  }

  frame::Env& env;
  std::unique_ptr<ShiftToggle> washToggle;
  std::vector<std::unique_ptr<StartShiftButton>> startButtons;
  std::unique_ptr<EndShiftDialog> endDialog;
  std::unique_ptr<TakingsDialog> takings;
  std::vector<core::Query<nlohmann::json>> reads;
  int endCloses = 0;
  int endDones = 0;
  int takingsCloses = 0;
  std::vector<std::string> startedTills;
};

inline bool hasClassToken(const ui::Element& e, const std::string& token) { return ui::testing::hasClass(e, token); }
using ui::testing::withClass;

// The cells of a figures grid as the operator reads them, line by line: "Label | value" for a
// figure (with " (bold)" / " (indented)" when so shown), "" for an empty cell, "---" for a rule.
inline std::vector<std::string> gridCells(const ui::Element& grid) {
  std::vector<std::string> out;
  for (const auto& c : grid.children()) {
    if (c.tag() == "hr") {
      out.push_back("---");
    } else if (hasClassToken(c, "shift-cell-empty")) {
      out.push_back("");
    } else {
      const auto labels = withClass(c, "lv-label");
      const auto values = withClass(c, "lv-value");
      std::string line = (labels.empty() ? "?" : labels[0]->textContent()) + " | " +
                         (values.empty() ? "?" : values[0]->textContent());
      if (hasClassToken(c, "lv-bold")) line += " (bold)";
      if (hasClassToken(c, "lv-indent")) line += " (indented)";
      out.push_back(line);
    }
  }
  return out;
}

// What a toggle shows, side by side: the text of each of its parts, in order.
inline std::vector<std::string> partsOf(const ui::Element& box) {
  std::vector<std::string> out;
  for (const auto& c : box.children()) {
    if (c.attr("data-testid")) out.push_back(c.textContent());
  }
  return out;
}

// An X report of the booth till with every figure; `extra` replaces fields.
inline nlohmann::json sampleReport(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json r = {{"till", "booth"},
                      {"operator", "ana"},
                      {"startedAt", "2025-12-15T08:00:00Z"},
                      {"asOf", "2025-12-15T11:59:00Z"},
                      {"currency", "EUR"},
                      {"paymentCount", 3},
                      {"cashTotalMinor", 123450},
                      {"cardTotalMinor", 999},
                      {"ticketTotalMinor", 1200},
                      {"subscriptionTotalMinor", 650},
                      {"subscriptionSalesMinor", 500},
                      {"subscriptionWindowMinor", 150},
                      {"chargesByModuleMinor", {{"carwash", 500}}},
                      {"openingFloatMinor", 5000},
                      {"cashAddedMinor", 1000},
                      {"cashRemovedMinor", 300},
                      {"expectedDrawerMinor", 129150}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

class ShiftFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Amounts follow the booth computer's locale.
    zone_.emplace("UTC");
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    for (auto route : {frame::RouteView::Shifts, frame::RouteView::Profile}) {
      h.viewOverrides.emplace_back(route, [this](frame::Env& env) {
        auto v = std::make_unique<HostView>(env);
        host = v.get();
        return v;
      });
    }
  }

  void TearDown() override {
    h.ui.reset();
    h.app.reset();
    zone_.reset();
  }

  // Signs in and lands on the stand-in screen (/shifts with shift:read, else /profile).
  void start(std::vector<std::string> permissions = {"shift:read", "shift:create"}, const std::string& language = "en") {
    h.startSignedIn(frame::testing::AppHarness::user(permissions, {"parking", "carwash"}, {{"language", language}}));
    h.advance(10);
    ASSERT_NE(host, nullptr) << "the stand-in screen did not open: " << h.ui->screenText();
  }

  // The status of a till's shift as the server answers it.
  static json noShift(bool canWork = true) { return {{"open", nullptr}, {"isMine", false}, {"canWork", canWork}}; }
  static json heldBy(const json& operatorName, bool mine, bool canWork = true) {
    json open = {{"startedAt", "2025-12-15T08:00:00Z"}};
    if (!operatorName.is_null()) open["operator"] = operatorName;
    return {{"open", open}, {"isMine", mine}, {"canWork", canWork}, {"drawerMinor", 5000}, {"currency", "EUR"}};
  }

  std::size_t requests(const std::string& method, const std::string& path) const {
    return h.server.requestsTo(method, path).size();
  }
  std::vector<std::string> urls(const std::string& method, const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(r.url);
    return out;
  }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(r.body ? json::parse(*r.body, nullptr, false) : json());
    return out;
  }
  bool exists(const ui::testing::Query& q) const { return h.ui->exists(q); }
  const ui::Element& get(const ui::testing::Query& q) const { return h.ui->get(q); }
  std::string textOf(const ui::testing::Query& q) const { return h.ui->textOf(q); }
  // The figures grid of the open dialog.
  std::vector<std::string> dialogCells() const { return gridCells(get(ui::testing::byTestId("shift-figures"))); }

  frame::testing::AppHarness h;
  HostView* host = nullptr;

 private:
  std::optional<frame::testing::ZoneScope> zone_;
};

}  // namespace cash::testing
