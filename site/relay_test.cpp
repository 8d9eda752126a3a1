/*
 * Draws a controller row's relay badges and test buttons, and pulses a relay once the user has
 * said yes. A button's ask() stores the question in asked_, render() shows it in that row, and
 * confirm() takes it out, marks the row as running and sends the request; the answer becomes the
 * row's outcome. asked_ is one slot for the whole list, while running and outcome are kept per row
 * in rows_. Changes of this state end in changed(), which also moves the revision.
 */
#include "site/relay_test.hpp"

#include "core/json_fields.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"
#include "site/controller_wiring.hpp"

namespace site {

using namespace ui;
using frame::arg;
using frame::t;
namespace fields = core::fields;

core::RequestId testRelay(core::ApiClient& api, const nlohmann::json& assignmentId, int relay, core::ApiCallback done) {
  return api.send("POST", "/api/setup/test-relay", nlohmann::json{{"id", assignmentId}, {"relay", relay}}, std::move(done));
}

Element wiringBadges(const nlohmann::json& config) {
  const std::vector<WiringBadge> badges = summaryBadges(config);
  if (badges.empty()) return span(cls("tone-amber wiring-none"), testId("wiring-badges"), t("setup.noRelaysSet"));
  Element out = span(cls("wiring-badges"), testId("wiring-badges"));
  for (const WiringBadge& b : badges) out.addChild(span(cls("badge wiring-badge " + b.tone), testId("wiring-badge"), b.text));
  return out;
}

RelayTests::RelayTests(frame::Env& env) : env_(env) {}

void RelayTests::changed() {
  // Counted before the render is asked for, so a memoised row that depends on revision() sees a
  // new value.
  ++revision_;
  env_.render();
}

void RelayTests::ask(const std::string& assignmentId, const nlohmann::json& idValue, int relay) {
  auto row = rows_.find(assignmentId);
  // An open question in one row blocks asking in the others too, and a press in a row whose test
  // runs is dropped.
  if (asked_ || (row != rows_.end() && row->second.running)) return;
  asked_ = Asked{assignmentId, idValue.is_null() ? nlohmann::json(assignmentId) : idValue, relay};
  changed();
}

void RelayTests::confirm() {
  if (!asked_) return;
  const Asked asked = *asked_;
  // Emptied before the request goes out: a second yes finds no question and sends nothing.
  asked_.reset();
  Row& row = rows_[asked.assignmentId];
  if (row.running) {
    changed();
    return;
  }
  row.running = asked.relay;
  // The old outcome goes at once, so it cannot be taken for the result of this pulse.
  row.outcome.reset();
  const std::string key = asked.assignmentId;
  const int relay = asked.relay;
  testRelay(env_.api, asked.idValue, relay, lifetime_.wrap([this, key, relay](core::ApiResult r) {
    Row& done = rows_[key];
    done.running.reset();
    // Starts as a failure with no detail; an answer counts as success only when ok is a true
    // boolean.
    Outcome outcome{relay, false, {}};
    if (!r.ok()) {
      outcome.detail = r.error->message;
    } else if (fields::isTrue(r.value, "ok")) {
      outcome.ok = true;
    } else {
      // A detail of 5 is no text, so the reason is shown instead; with neither, the detail stays
      // empty.
      outcome.detail = fields::nonEmptyText(r.value, "detail").value_or(fields::text(r.value, "reason").value_or(""));
    }
    done.outcome = std::move(outcome);
    changed();
  }));
  changed();
}

Element RelayTests::render(const std::string& assignmentId, const nlohmann::json& config, const nlohmann::json& idValue) const {
  auto* self = forHandlers(this);
  const std::vector<StoredRelay> relays = barrierRelays(config);
  const auto found = rows_.find(assignmentId);
  const Row* row = found == rows_.end() ? nullptr : &found->second;
  const bool running = row && row->running;
  // A row without barrier relays is still drawn when it has an outcome or the open question.
  if (relays.empty() && !(row && row->outcome) && !(asked_ && asked_->assignmentId == assignmentId)) return nothing();

  Element out = span(cls("relay-tests"), testId("relay-tests"));
  for (const StoredRelay& relay : relays) {
    const int number = relay.relay;
    const bool pulsing = running && *row->running == number;
    // The event key joins row and relay, as in c-1/3, so equal relay numbers in two rows stay
    // apart. The handler copies its values because it runs after render() has returned.
    out.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                        testId("relay-test-" + std::to_string(number)),
                        title(t("setup.testRelayTitle", {arg("relay", number)})), disabled(running),
                        attr("aria-busy", pulsing ? "true" : "false"),
                        onClick("relayTest.ask", assignmentId + "/" + std::to_string(number),
                                [self, assignmentId, idValue, number] { self->ask(assignmentId, idValue, number); }),
                        pulsing ? t("setup.relayTesting") : t("setup.testRelay", {arg("relay", number)})));
  }
  if (row && row->outcome) {
    const Outcome& o = *row->outcome;
    out.addChild(span(cls(o.ok ? "tone-green relay-test-outcome" : "tone-red relay-test-outcome"), role("status"),
                      testId("relay-test-outcome"),
                      o.ok ? t("setup.relayTestOk", {arg("relay", o.relay)})
                           : t("setup.relayTestFailed", {arg("relay", o.relay), arg("detail", o.detail)})));
  }
  if (asked_ && asked_->assignmentId == assignmentId) {
    const int number = asked_->relay;
    frame::ConfirmProps confirm;
    confirm.id = "relay-test-confirm";
    confirm.title = t("setup.testRelayTitle", {arg("relay", number)});
    confirm.question = t("setup.confirmRelayTest", {arg("relay", number)});
    confirm.yesLabel = t("setup.testRelay", {arg("relay", number)});
    confirm.yesKind = frame::ButtonKind::Danger;
    confirm.yesId = "relay-test-yes";
    confirm.noId = "relay-test-no";
    confirm.onYes = [self] { self->confirm(); };
    // No drops the question without touching rows_, so an earlier outcome stays visible.
    confirm.onNo = [self] {
      self->asked_.reset();
      self->changed();
    };
    out.addChild(frame::confirmDialog(confirm));
  }
  return out;
}

}  // namespace site
