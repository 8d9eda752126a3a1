/*
 * Checks the form rules and the tolerant parsing through the public functions, with small JSON
 * fixtures and no server. The first two tests build a driver from a field list and compare whole
 * JSON objects, so an extra member fails as surely as a missing one. The last test feeds malformed
 * answers to several parsers and checks what is left.
 */
#include "site/device_records.hpp"

#include <gtest/gtest.h>

namespace site {
namespace {

using json = nlohmann::json;

// Shadows nothing reachable: the parser's own helper is local to its source file, so the fields go
// through SetupCatalog::fromJson with "printer" as an arbitrary category. The descriptor is copied
// out before the temporary catalogue dies, and at(0) throws if the driver was dropped.
DriverDescriptor driverOf(const json& fields) {
  return SetupCatalog::fromJson({{"printer", {{{"id", "d"}, {"configFields", fields}}}}}).driversOf("printer").at(0);
}

// The five fields cover a boolean with and without a default, a text without one, and a port and a
// select with one. "host" has no default, so it appears in the result only when typed.
TEST(FieldValues, WhatARequestCarriesForEachFieldAndForm) {
  const json fields = json::array({
      {{"key", "enabled"}, {"type", "boolean"}, {"default", true}},
      {{"key", "tls"}, {"type", "boolean"}},
      {{"key", "host"}, {"type", "text"}},
      {{"key", "port"}, {"type", "port"}, {"default", 9100}},
      {{"key", "mode"}, {"type", "select"}, {"default", "a"}, {"options", {{{"value", "a"}}, {{"value", 2}, {"label", "Two"}}}}},
  });
  const DriverDescriptor d = driverOf(fields);
  // Each case pairs a form with the exact object expected. In the second, "91OO" contains letters
  // and still goes out as text, because fieldValues does not validate. In the fourth, 0 overrides
  // the default true of "enabled", and "yes" makes "tls" true.
  struct Case {
    const char* name;
    FormValues form;
    json sent;
  } cases[] = {
      {"untouched: booleans take their default or false, empty text left out, defaults as declared",
       {},
       {{"enabled", true}, {"tls", false}, {"port", 9100}, {"mode", "a"}}},
      {"typed texts are sent as typed, even what is not a number",
       {{"host", "10.0.0.9"}, {"port", "91OO"}, {"tls", true}},
       {{"enabled", true}, {"tls", true}, {"host", "10.0.0.9"}, {"port", "91OO"}, {"mode", "a"}}},
      {"an emptied field with a default is left out, not replaced by the default",
       {{"port", ""}, {"host", ""}},
       {{"enabled", true}, {"tls", false}, {"mode", "a"}}},
      {"stored and scanned values keep their type; a non-boolean in a boolean field counts by its truth",
       {{"port", 81}, {"mode", 2}, {"enabled", 0}, {"tls", "yes"}},
       {{"enabled", false}, {"tls", true}, {"port", 81}, {"mode", 2}}},
      {"members that are no field of the driver are not sent",
       {{"legacyId", "x"}, {"relays", 1}},
       {{"enabled", true}, {"tls", false}, {"port", 9100}, {"mode", "a"}}},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, and EXPECT lets the remaining cases run.
    EXPECT_EQ(fieldValues(d, c.form), c.sent) << c.name;
  }
}

TEST(FieldValues, TheSavedConfigOfEachCategory) {
  // The driver declares only "host", so anything else in a saved config must come from the barrier
  // or plate recognition arguments.
  const DriverDescriptor d = driverOf(json::array({{{"key", "host"}, {"type", "text"}}}));
  // The form deliberately holds "anpr", "controllerId" and "relay" too: they are scalars and
  // survive formValuesOf, but must not reach the config by that way. "nested" is already dropped
  // here.
  const FormValues form = formValuesOf({{"host", "10.0.0.20"}, {"anpr", true}, {"controllerId", 4}, {"relay", 2},
                                        {"unknown", "kept?"}, {"nested", {{"a", 1}}}});
  const BarrierChoice barrier = barrierOf({{"controllerId", 4}, {"relay", 2}});
  // With recognition on, a false trigger is written out rather than omitted, since a missing one
  // would read back as true.
  EXPECT_EQ(savedConfig("camera", d, form, nullptr, barrier, {true, false}),
            (json{{"host", "10.0.0.20"}, {"controllerId", 4}, {"relay", 2}, {"anpr", true}, {"anprAutoTrigger", false}}));
  // Plate recognition off: neither member; a barrier of one part: none.
  EXPECT_EQ(savedConfig("camera", d, form, nullptr, barrierOf({{"controllerId", 4}}), {false, true}),
            (json{{"host", "10.0.0.20"}}));
  // A printer takes neither part, although the barrier is complete and recognition is on.
  EXPECT_EQ(savedConfig("printer", d, form, nullptr, barrier, {true, true}), (json{{"host", "10.0.0.20"}}));
}

// Mixes valid and malformed entries in the same lists, to show that a bad entry is dropped alone
// and does not take its neighbours with it.
TEST(SetupRecords, WrongShapesReadAsAbsentAndNeverOfferWhatIsNotThere) {
  const json catalog = json::parse(R"({
    "access": [null, 3, {"label": "no id"}, {"id": "relay", "configFields": "host", "transports": ["tcp", 5]}],
    "reader": [{"id": "qr", "configFields": [null, {"label": "no key"},
                                             {"key": "mode", "type": "select", "options": "a,b"},
                                             {"key": "kind", "type": "select",
                                              "options": [null, {"label": "no value"}, {"value": [1]}, {"value": "x"}]}]}],
    "camera": [{"id": "cam"}],
    "printer": "none",
    "discoverable": ["relay", 1],
    "pushCapable": null
  })");
  const SetupCatalog c = SetupCatalog::fromJson(catalog);
  // Of four entries, null, 3 and the one without an id go, leaving "relay". ASSERT stops the test
  // here, before the indexing below could run past the end.
  ASSERT_EQ(c.driversOf("access").size(), 1u);
  EXPECT_TRUE(c.driversOf("access")[0].configFields.empty());
  EXPECT_EQ(c.driversOf("access")[0].transports, std::vector<std::string>{"tcp"});
  const auto& qr = c.driversOf("reader").at(0);
  ASSERT_EQ(qr.configFields.size(), 2u);
  // A text in place of the option list is not split at its commas; the field stays with no
  // options.
  EXPECT_TRUE(qr.configFields[0].options.empty());
  // Null, the entry without a value and the list value are dropped; "x" remains and serves as its
  // own label.
  ASSERT_EQ(qr.configFields[1].options.size(), 1u);
  EXPECT_EQ(qr.configFields[1].options[0].label, "x");
  EXPECT_TRUE(c.driversOf("printer").empty());
  EXPECT_TRUE(c.canDiscover("relay"));
  EXPECT_FALSE(c.canPush("cam"));
  // A bare JSON text as the whole answer gives an empty catalogue instead of an exception.
  EXPECT_TRUE(SetupCatalog::fromJson("nonsense").driversOf("camera").empty());

  const SetupState s = SetupState::fromJson(
      {{"assignments", {nullptr, {{"id", ""}, {"category", "reader"}}, {{"id", 7}, {"category", "access"}, {"config", "x"}, {"enabled", "no"}}}}});
  // The null entry is skipped, but the reader with the empty id stays as a row without an id.
  ASSERT_EQ(s.assignments.size(), 2u);
  EXPECT_FALSE(s.assignments[0].id);
  EXPECT_EQ(s.assignments[1].id, "7");
  EXPECT_EQ(s.assignments[1].idValue, 7);
  EXPECT_TRUE(s.assignments[1].config.is_object());
  // "no" is a text and not a JSON false, so the device stays enabled.
  EXPECT_TRUE(s.assignments[1].enabled);

  const BackendIps ips = BackendIps::fromJson({{"candidates", {{{"ip", ""}}, {{"iface", "eth0"}}, {{"ip", "10.0.0.2"}, {"onDeviceSubnet", "yes"}}}},
                                               {"port", 70000}});
  // The empty address and the missing one are dropped. For the third, "yes" is not a JSON true,
  // and 70000 lies above the port range.
  ASSERT_EQ(ips.candidates.size(), 1u);
  EXPECT_FALSE(ips.candidates[0].onDeviceSubnet);
  EXPECT_FALSE(ips.port);
  EXPECT_FALSE(AnprTestResult::fromJson({{"ok", "true"}}).ok);
  EXPECT_FALSE(PrintTestResult::fromJson({{"ok", 1}}).ok);
  EXPECT_EQ(warningsOf({{"warnings", {"a", 1, nullptr, "b"}}}), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace site
