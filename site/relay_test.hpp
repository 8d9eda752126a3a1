// The relay test of the setup list: in a controller's row, one button per barrier relay (not the
// lamp relays) that pulses the relay after a yes/no question, the outcome beside the buttons; and
// the row's summary badges.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace site {

// POST /api/setup/test-relay  {id, relay}: pulses the relay (opens the barrier); answer `ok` and,
// on failure, `detail` and/or `reason`. `assignmentId` travels as given (a text or a number).
core::RequestId testRelay(core::ApiClient& api, const nlohmann::json& assignmentId, int relay, core::ApiCallback done);

// The summary badges of a controller's row: one per relay coloured by its direction, or
// `setup.noRelaysSet` in amber italics when it has none.
ui::Element wiringBadges(const nlohmann::json& config);

// The relay tests of every controller row of a list. One object serves the whole list: each row
// renders its part with its assignment's id and stored config; a test running in one row
// disables only that row's buttons.
class RelayTests {
 public:
  explicit RelayTests(frame::Env& env);

  // The row's test buttons, the question while it is asked for this row, and the row's last
  // outcome. Nothing when the controller has no barrier relay and no outcome to show.
  // `assignmentId` keys the row; the request carries `idValue` (the id as the server wrote it)
  // when given, else `assignmentId`.
  ui::Element render(const std::string& assignmentId, const nlohmann::json& config,
                     const nlohmann::json& idValue = nullptr) const;

  // Changes whenever anything a row shows changes (for the deps of a memoised row).
  long long revision() const { return revision_; }

 private:
  struct Outcome {
    int relay = 0;
    bool ok = false;
    std::string detail;
  };
  struct Row {
    std::optional<int> running;  // the relay being pulsed
    std::optional<Outcome> outcome;
  };
  struct Asked {
    std::string assignmentId;
    nlohmann::json idValue;
    int relay = 0;
  };

  void ask(const std::string& assignmentId, const nlohmann::json& idValue, int relay);
  void confirm();
  void changed();

  frame::Env& env_;
  std::map<std::string, Row> rows_;
  std::optional<Asked> asked_;
  long long revision_ = 0;
  core::Lifetime lifetime_;
};

}  // namespace site
