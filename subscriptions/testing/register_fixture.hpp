// The subscription register on the whole interface, on virtual time, against a scripted server
// with a few subscriptions, two sellable plans and every version of them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace subscriptions::testing {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// Overwrites a complete default record key by key with `fields`, so a test names just what
// differs. The merge is shallow: a given `credentials` or `plates` replaces the whole default
// array.
inline json sub(json fields) {
  json s = {{"id", "s-1"},           {"holderName", "Ana Hoxha"}, {"contact", nullptr},
            {"planId", nullptr},      {"planVersionId", nullptr},  {"quantity", 1},
            {"maxConcurrent", 1},     {"validFrom", "2025-03-01T00:00:00.000Z"},
            {"validTo", nullptr},     {"credentials", json::array({{{"kind", "qr"}, {"value", "Q-100"}}})},
            {"plates", json::array()}, {"status", "active"},       {"priceMinor", nullptr},
            {"currency", nullptr}};
  for (auto it = fields.begin(); it != fields.end(); ++it) s[it.key()] = it.value();
  return s;
}

// The second record is revoked and keeps the null plan and price of the defaults. Its id holds a
// slash and a space and its name holds markup, so tests can check how both are escaped. The extra
// braces around its credential make an array of one object; with one pair fewer the JSON library
// would build a plain object.
inline json subscriptionsAnswer() {
  return {{"subscriptions",
           {sub({{"id", "s-1"}, {"planId", "p-month"}, {"planVersionId", "v-m2"}, {"priceMinor", 3000}, {"currency", "EUR"},
                 {"maxConcurrent", 2}, {"plates", {"AA 123 BB"}}}),
            sub({{"id", "SUB/2024 017"}, {"holderName", "Arben <b>Dervishi</b>"}, {"status", "revoked"},
                 {"credentials", {{{"kind", "rf"}, {"value", "0042"}}}}})}}};
}

// `planId` names the plan and `id` one version of it; overrides merge as in sub().
inline json planVersion(json fields) {
  json v = {{"id", "v-m2"},        {"planId", "p-month"}, {"name", "Monthly"},  {"period", "month"},
            {"pricePerPeriodMinor", 3000}, {"currency", "EUR"}, {"timeframes", nullptr},
            {"effectiveFrom", "2025-06-01T08:00:00.000Z"}, {"active", true}};
  for (auto it = fields.begin(); it != fields.end(); ++it) v[it.key()] = it.value();
  return v;
}

inline json sellablePlans() {
  return {{"plans",
           {planVersion({}),
            planVersion({{"id", "v-w1"}, {"planId", "p-week"}, {"name", "Weekly <night>"}, {"period", "week"},
                         {"pricePerPeriodMinor", 123456}, {"currency", "ALL"}})}}};
}

// Three versions share `p-month`. The window of `v-m1` starts at 1200 and ends at 480: read as
// minutes of the day, that is 20:00 to 08:00, across midnight. `v-m3` has a date that can't be
// parsed and an empty list of days. `v-w1` differs in name, price and currency from its entry in
// sellablePlans(), which tells the two lists apart.
inline json allPlans() {
  return {{"plans",
           {planVersion({}),
            planVersion({{"id", "v-m1"}, {"effectiveFrom", "2025-01-10T09:30:00.000Z"},
                         {"timeframes", {{"days", {1, 2, 3, 4, 5}}, {"fromMin", 1200}, {"toMin", 480}, {"graceMin", 0}}}}),
            planVersion({{"id", "v-m3"}, {"effectiveFrom", "not a date"}, {"timeframes", {{"days", json::array()}, {"fromMin", 0}, {"toMin", 60}}}}),
            planVersion({{"id", "v-w1"}, {"planId", "p-week"}, {"name", "Weekly"}, {"period", "week"}}),
            planVersion({{"id", "v-d1"}, {"planId", "p-day"}, {"name", "Daily"}, {"period", "day"}})}}};
}

const std::vector<std::string> kRegister{"subscription:read", "subscription:create", "subscription:update", "subscription:plan"};

// Each element's texts, " | " between them; a select as [select].
inline std::string pieces(const ui::Element& e) {
  std::string out;
  auto walk = [&](auto& self, const ui::Element& el) -> void {
    // A leaf has at least one child and nothing but text children. Text that stands beside a child
    // element is left out of the result.
    bool leaf = !el.isText() && !el.children().empty();
    for (const auto& c : el.children()) leaf = leaf && c.isText();
    if (leaf && el.tag() != "option") {
      if (!out.empty()) out += " | ";
      out += el.textContent();
      return;
    }
    // Returns before the options are reached, so they don't enter the string: spans `A` and `B`
    // followed by a select give `A | B | [select]`.
    if (el.tag() == "select") {
      if (!out.empty()) out += " | ";
      out += "[select]";
      return;
    }
    for (const auto& c : el.children()) self(self, c);
  };
  walk(walk, e);
  return out;
}

// Constructing it scripts the answers, open() signs in and brings up the list, and the other
// helpers then act on or read the page and the recorded requests.
struct Register {
  AppHarness h;

  Register() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, subscriptionsAnswer(), 10));
    h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(200, sellablePlans(), 10));
    h.server.on("GET", "http://10.1.1.1:3000/api/subscription-plans?all=1", ScriptedAnswer::json(200, allPlans(), 10));
  }
  // Runs before `h` itself is destroyed, so the interface and then the app go while the rest of
  // the harness still exists.
  ~Register() {
    h.ui.reset();
    h.app.reset();
  }
  // The advance of 20 outlasts the 10 given to the list answers. A failed ASSERT leaves just this
  // function, so the calling test carries on.
  void open(std::vector<std::string> permissions = kRegister, const std::string& language = "en") {
    h.startSignedIn(AppHarness::user(std::move(permissions), {"parking"}, {{"language", language}}));
    h.navigate("/subscriptions");
    h.advance(20);
    ASSERT_TRUE(h.ui->exists(byTestId("subs-list"))) << h.ui->screenText();
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto* r : h.ui->findAll(byTestId("subs-row"))) out.push_back(pieces(*r));
    return out;
  }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A request without a body becomes a JSON null, which keeps one entry per request.
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  std::size_t count(const std::string& method, const std::string& path) const {
    return h.server.requestsTo(method, path).size();
  }
  std::string message() const {
    const auto* e = h.ui->find(byTestId("subs-message"));
    return e ? e->textContent() : std::string();
  }
  // False also when no message is shown, so a test for a failure should check message() as well.
  bool messageGood() const {
    const auto* e = h.ui->find(byTestId("subs-message"));
    const std::string* c = e ? e->attr("class") : nullptr;
    return c && c->find("tone-green") != std::string::npos;
  }
  std::string value(const std::string& testId) const { return h.ui->valueOf(byTestId(testId)); }
  void type(const std::string& testId, const std::string& text) { h.ui->type(byTestId(testId), text); }
  void choose(const std::string& testId, const std::string& v) { h.ui->change(byTestId(testId), v); }
  void click(const std::string& testId) { h.ui->click(byTestId(testId)); }
  bool shown(const std::string& testId) const { return h.ui->exists(byTestId(testId)); }
  bool disabled(const std::string& testId) const { return h.ui->isDisabled(byTestId(testId)); }
  std::string text(const std::string& testId) const { return h.ui->textOf(byTestId(testId)); }
};

}  // namespace subscriptions::testing
