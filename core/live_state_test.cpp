/*
 * Exercises the live state through its public operations, then the JSON readers that produce its
 * records. The state tests share a fixture whose listener counts emissions, so they check both the
 * stored values and how often listeners were told. The record tests run tables of malformed and
 * well-formed input and separate what rejects a record from what only blanks a field.
 */
#include "core/live_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

using json = nlohmann::json;

// Builds an event through the real JSON reader from three default fields; keys in `extra` override
// the defaults or add to them. It throws when the reader rejects the input, because a helper that
// returns a value cannot use gtest's fatal assertions.
LedgerEvent event(const std::string& id, json extra = json::object()) {
  json j = {{"id", id}, {"type", "vehicle_entry"}, {"occurredAt", "2025-12-15T12:00:00Z"}};
  j.update(extra);
  auto e = LedgerEvent::fromJson(j);
  if (!e) throw std::runtime_error("fixture event rejected");
  return *e;
}

// Flattens the feed to its ids, newest first, so that one comparison checks both content and
// order.
std::vector<std::string> feedIds(const LiveState& s) {
  std::vector<std::string> out;
  for (const auto& e : s.feed()) out.push_back(e->id);
  return out;
}

// Counts the change notifications the views would get.
struct StateFixture : ::testing::Test {
  // The order of these members matters: the connection's initializer uses `state`, and its lambda
  // writes to `changes`, so both must be constructed before it.
  LiveState state;
  int changes = 0;
  ui::Connection listening = state.changed.connect([this] { ++changes; });
};

TEST_F(StateFixture, FeedIsNewestFirstCappedAtTwoHundredWithoutDuplicates) {
  // Ids run from e0 to e9999. The newest 200 are e9999 down to e9800, and each of the 10,000
  // pushes is a change even when it also drops an old event.
  for (int i = 0; i < 10'000; ++i) state.pushEvent(event("e" + std::to_string(i)));
  ASSERT_EQ(state.feed().size(), LiveState::kFeedLimit);
  EXPECT_EQ(state.feed().front()->id, "e9999");
  EXPECT_EQ(state.feed().back()->id, "e9800");
  EXPECT_EQ(changes, 10'000);

  // An id still in the feed is ignored and tells nobody; one that fell out comes back in.
  EXPECT_FALSE(state.pushEvent(event("e9900", {{"type", "payment"}})));
  EXPECT_EQ(changes, 10'000);
  // Index 0 holds e9999, so index 99 holds e9900, the id just pushed again with another type.
  EXPECT_EQ(state.feed()[99]->type, "vehicle_entry") << "the first copy stays as it was";
  // e0 was cut long ago, so its id is free again. Adding it pushes out e9800 and leaves e9801
  // last.
  EXPECT_TRUE(state.pushEvent(event("e0")));
  EXPECT_EQ(state.feed().front()->id, "e0");
  EXPECT_EQ(state.feed().back()->id, "e9801");
  EXPECT_EQ(state.feed().size(), LiveState::kFeedLimit);
}

// Checks the exact boundary: 200 events all fit, with e1 still last, and one more removes just e1.
TEST_F(StateFixture, TheTwoHundredAndFirstEventPushesOutTheOldest) {
  for (int i = 1; i <= 200; ++i) state.pushEvent(event("e" + std::to_string(i)));
  EXPECT_EQ(state.feed().back()->id, "e1");
  state.pushEvent(event("e201"));
  EXPECT_EQ(state.feed().size(), 200u);
  EXPECT_EQ(state.feed().front()->id, "e201");
  EXPECT_EQ(state.feed().back()->id, "e2");
}

// Four events cover the cases: matching without a plate, matching with one, another identity, and
// a null identity. Pushed as a, b, c, d, they sit in the feed as d, c, b, a, so index 3 is the
// only event to be patched.
TEST_F(StateFixture, PatchPlateFillsOnlyEventsOfThatIdentityWithoutAPlate) {
  state.pushEvent(event("a", {{"identity", "T-1"}}));
  state.pushEvent(event("b", {{"identity", "T-1"}, {"plate", "AA-111"}}));
  state.pushEvent(event("c", {{"identity", "T-2"}}));
  state.pushEvent(event("d", {{"identity", nullptr}}));
  const int before = changes;

  state.patchPlate("T-1", "ZZ-999");
  // One patch call gives one notification, however many events it fills.
  EXPECT_EQ(changes, before + 1);
  ASSERT_EQ(feedIds(state), (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(state.feed()[3]->plate, "ZZ-999");
  EXPECT_EQ(state.feed()[3]->raw["plate"], "ZZ-999") << "the raw record shows the late plate too";
  EXPECT_EQ(state.feed()[2]->plate, "AA-111") << "a plate already read is kept";
  EXPECT_FALSE(state.feed()[1]->plate);
  EXPECT_FALSE(state.feed()[0]->plate);

  state.patchPlate("T-404", "XX");
  state.patchPlate("T-1", "YY");  // every T-1 event has a plate by now
  EXPECT_EQ(changes, before + 1) << "a patch that changes nothing tells nobody";
}

TEST_F(StateFixture, DevicesAreReplacedAsAWholeAndUpsertedOneByOne) {
  auto device = [](const std::string& id, const std::string& st) {
    return *DeviceReadiness::fromJson({{"deviceId", id}, {"category", "camera"}, {"state", st}});
  };
  // Three entries with two distinct ids give two devices; cam-1 ends up degraded because its
  // second entry overwrites the first.
  state.setDevices({device("cam-1", "ready"), device("cam-2", "offline"), device("cam-1", "degraded")});
  ASSERT_EQ(state.devices().size(), 2u);
  EXPECT_EQ(state.devices().at("cam-1").state, "degraded") << "the later entry for an id wins";

  state.upsertDevice(device("cam-2", "ready"));
  // cam-2 was updated in place and rdr-9 is new, which brings the map from two devices to three.
  state.upsertDevice(device("rdr-9", "ready"));
  EXPECT_EQ(state.devices().at("cam-2").state, "ready");
  EXPECT_EQ(state.devices().size(), 3u);

  state.setDevices({device("prn-1", "ready")});
  EXPECT_EQ(state.devices().size(), 1u);
  EXPECT_TRUE(state.devices().count("prn-1"));

  // Counted from here so that only the two repeated calls below are measured, one for each way of
  // writing devices.
  const int before = changes;
  state.upsertDevice(device("prn-1", "ready"));
  state.setDevices({device("prn-1", "ready")});
  EXPECT_EQ(changes, before) << "the same readiness again is no change";
}

TEST_F(StateFixture, ListenersHearEachRealChangeAndMayLeaveWhileBeingCalled) {
  EXPECT_EQ(state.status(), LiveStatus::Connecting);
  EXPECT_FALSE(state.occupancy());
  EXPECT_FALSE(state.lanes());
  EXPECT_FALSE(state.radar());

  int second = 0;
  // Declared ahead of the connect call so that the lambda can capture it by reference; it is
  // assigned before the first emission, so the listener disconnects a live connection.
  ui::Connection once;
  once = state.changed.connect([&] {
    ++second;
    once.disconnect();
  });
  state.setStatus(LiveStatus::Open);
  state.setStatus(LiveStatus::Open);
  state.setLanes({true, false});
  state.setLanes({true, false});
  state.setRadar({false, true});
  state.setOccupancy({12, 100, 88, false});
  state.setOccupancy({12, 100, 88, false});
  // Seven calls but four changes: the repeated status, lanes and occupancy are silent. The second
  // listener heard only the first change, as it left during that call.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(state.lanes(), (LaneState{true, false}));
  EXPECT_EQ(state.radar(), (LaneState{false, true}));
  EXPECT_EQ(state.occupancy()->free, 88);
}

// --- reading the records --------------------------------------------------------------------

TEST(LiveRecords, LedgerEventNeedsATextOrNumberIdAndTakesSafeValuesForTheRest) {
  struct Case {
    json input;
    std::optional<std::string> id;  // nothing: rejected
  };
  const std::vector<Case> cases = {
      {{{"id", "ev-1"}}, "ev-1"},
      {{{"id", 42}}, "42"},
      {{{"id", 42.0}}, "42"},
      {{{"id", ""}}, std::nullopt},
      {{{"id", nullptr}}, std::nullopt},
      {{{"id", true}}, std::nullopt},
      {{{"id", {{"v", 1}}}}, std::nullopt},
      {{{"type", "payment"}}, std::nullopt},
      {json::array({{{"id", "x"}}}), std::nullopt},
      {"ev-1", std::nullopt},
  };
  // The input is printed on failure, since the table rows have no names.
  for (const auto& c : cases) {
    auto e = LedgerEvent::fromJson(c.input);
    EXPECT_EQ(e ? std::optional<std::string>(e->id) : std::nullopt, c.id) << c.input.dump();
  }

  // Only the id has a usable type here. The record must still be accepted, with optional fields
  // absent, plain texts empty and the payload null.
  const json wrongTypes = {{"id", "ev-2"},      {"index", "7"},     {"type", 3},           {"occurredAt", nullptr},
                           {"identity", 12},    {"plate", false},   {"payload", "signed"}, {"signature", {1, 2}},
                           {"prevHash", nullptr}, {"subscriberLabel", json::object()}};
  auto e = LedgerEvent::fromJson(wrongTypes);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->index);
  EXPECT_EQ(e->type, "");
  EXPECT_EQ(e->occurredAt, "");
  EXPECT_FALSE(e->identity);
  EXPECT_FALSE(e->plate);
  EXPECT_FALSE(e->subscriberLabel);
  EXPECT_TRUE(e->payload.is_null());
  EXPECT_EQ(e->signature, "");
  EXPECT_FALSE(e->prevHash);
  EXPECT_EQ(e->raw, wrongTypes) << "the record as received stays available";

  auto full = LedgerEvent::fromJson({{"id", "ev-3"},
                                     {"index", 1041},
                                     {"type", "anomaly"},
                                     {"identity", "T-77"},
                                     {"payload", {{"exitRefused", true}, {"reasonCode", "exit.refused.unpaid"}, {"amountMinor", 1250}}},
                                     {"keyId", "k1"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->index, 1041);
  EXPECT_EQ(full->payloadFlag("exitRefused"), true);
  EXPECT_EQ(full->payloadText("reasonCode"), "exit.refused.unpaid");
  EXPECT_EQ(full->payloadInteger("amountMinor"), 1250);
  // The typed payload readers do not convert: an amount readable as an integer gives nothing as
  // text, and a missing flag is absent rather than false.
  EXPECT_FALSE(full->payloadText("amountMinor"));
  EXPECT_FALSE(full->payloadFlag("entryRefused"));
}

TEST(LiveRecords, OccupancyIsRejectedWhenACountOrLimitIsNotANumber) {
  struct Case {
    json input;
    std::optional<Occupancy> expected;
  };
  const std::vector<Case> cases = {
      {{{"count", 12}, {"capacity", 100}, {"free", 88}, {"full", false}}, Occupancy{12, 100, 88, false}},
      {{{"count", 40}, {"capacity", nullptr}, {"free", nullptr}}, Occupancy{40, std::nullopt, std::nullopt, false}},
      {{{"count", 100.0}, {"capacity", 100}, {"free", 0}, {"full", true}}, Occupancy{100, 100, 0, true}},
      {{{"count", "12"}, {"capacity", 100}}, std::nullopt},
      {{{"count", 12.5}}, std::nullopt},
      {{{"capacity", 100}}, std::nullopt},
      {{{"count", 12}, {"capacity", "100"}}, std::nullopt},
      {{{"count", 12}, {"free", true}}, std::nullopt},
      {{{"count", 12}, {"full", "yes"}}, std::nullopt},
      {json::array({12}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Occupancy::fromJson(c.input), c.expected) << c.input.dump();
}

TEST(LiveRecords, LanesDevicesAndListsReadTolerantly) {
  EXPECT_EQ(LaneState::fromJson({{"entry", true}}), (LaneState{true, false})) << "a missing lane reads as false";
  // A lane of the wrong type reads as false without spoiling the other; only input that is not an
  // object is refused.
  EXPECT_EQ(LaneState::fromJson({{"entry", "yes"}, {"exit", true}}), (LaneState{false, true}));
  EXPECT_FALSE(LaneState::fromJson("busy"));
  EXPECT_FALSE(LaneState::fromJson(nullptr));

  // A device needs a non-empty text id. Unlike a ledger event, it does not accept a number there.
  auto d = DeviceReadiness::fromJson({{"deviceId", "cam-1"}, {"roleKind", nullptr}, {"detail", 5}, {"state", "offline"}});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->roleKind);
  EXPECT_FALSE(d->detail);
  EXPECT_EQ(d->category, "");
  EXPECT_FALSE(DeviceReadiness::fromJson({{"deviceId", 5}}));
  EXPECT_FALSE(DeviceReadiness::fromJson({{"deviceId", ""}}));
  EXPECT_FALSE(DeviceReadiness::fromJson({{"state", "ready"}}));

  // Unreadable elements are dropped and the rest keep their order, so four elements give a and b.
  // A list that is not an array is rejected as a whole.
  auto list = DeviceReadiness::listFromJson(json::array({{{"deviceId", "a"}}, "junk", {{"deviceId", "b"}}, nullptr}));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].deviceId, "b");
  EXPECT_FALSE(DeviceReadiness::listFromJson({{"a", {{"deviceId", "a"}}}}));

  // The middle element has no id and is dropped, which moves the numeric id 2 to index 1 as the
  // text "2".
  auto events = LedgerEvent::listFromJson(json::array({{{"id", "1"}}, {{"type", "payment"}}, {{"id", 2}}}));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].id, "2");
}

}  // namespace
}  // namespace core
