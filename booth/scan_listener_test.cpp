/*
 * Checks which timed key presses a ScanListener turns into a scan. press() builds one key press
 * with an explicit time stamp, and burst() feeds a run of them and returns what Enter yields, so
 * the tests need no real clock. Cases where the leftover text matters also read buffer() between
 * presses.
 */
#include "booth/scan_listener.hpp"

#include <gtest/gtest.h>

#include "ui/testing/page_harness.hpp"

namespace booth {
namespace {

ui::KeyPress press(std::string key, double ts, bool editable = false) {
  ui::KeyPress k;
  k.key = std::move(key);
  k.timeStamp = ts;
  k.editable = editable;
  return k;
}

// Feeds each character `gapMs` apart from `start`, then Enter one gap later; returns the scan.
std::optional<std::string> burst(ScanListener& l, const std::string& chars, double start, double gapMs) {
  // With "12345" from 1000 at 10 ms the keys fall at 1000 to 1040 and Enter at 1050. Each char
  // becomes its own press, so the text must be single-byte characters.
  double ts = start;
  for (char c : chars) {
    EXPECT_FALSE(l.feed(press(std::string(1, c), ts)).has_value());
    ts += gapMs;
  }
  return l.feed(press("Enter", ts));
}

TEST(ScanListener, AFastBurstEndingInEnterIsAScanAndSlowTypingIsNot) {
  struct Case {
    const char* what;
    std::string chars;
    double gapMs;
    std::optional<std::string> scan;
  };
  // A gap of exactly 50 still joins, because only a larger one empties the buffer. At 51 each key
  // wipes the one before, so Enter finds just "0". "  42 " is five characters typed but two once
  // trimmed, below the minimum of three.
  const std::vector<Case> cases = {
      {"scanner, 10 ms a key", "12345", 10, "12345"},
      {"just inside the gap", "T-900", 50, "T-900"},
      {"just outside the gap", "T-900", 51, std::nullopt},
      {"person, 200 ms a key", "12345", 200, std::nullopt},
      {"two characters", "12", 10, std::nullopt},
      {"three characters", "123", 10, "123"},
      {"blanks around the number are trimmed", "  42 ", 5, std::nullopt},
      {"blanks around a long enough number", " 421 ", 5, "421"},
  };
  for (const auto& c : cases) {
    ScanListener l;
    EXPECT_EQ(burst(l, c.chars, 1000, c.gapMs), c.scan) << c.what;
    EXPECT_TRUE(l.buffer().empty()) << c.what << ": Enter empties the buffer";
  }
}

TEST(ScanListener, HumanTypingKeepsOnlyItsLastCharacterSoAScanAfterItStartsClean) {
  ScanListener l;
  double ts = 0;
  for (char c : std::string("abc")) {
    l.feed(press(std::string(1, c), ts));
    ts += 300;
  }
  // The burst starts at 5900, 5300 ms after "c", so its first key drops that leftover.
  EXPECT_EQ(l.buffer(), "c");
  // The scanner's first key comes long after the last typed one.
  EXPECT_EQ(burst(l, "778899", ts + 5000, 8), "778899");
}

TEST(ScanListener, KeysThatProduceNoSingleCharacterAddNothingButStillCountForTheGap) {
  ScanListener l;
  l.feed(press("1", 0));
  l.feed(press("Shift", 10));
  l.feed(press("A", 20));
  l.feed(press("ArrowLeft", 30));
  ui::KeyPress ctrl = press("c", 40);
  ctrl.ctrl = true;
  l.feed(ctrl);
  l.feed(press("Ë", 50));  // one character of two bytes
  EXPECT_EQ(l.buffer(), "1AË");
  // The length is counted in code points: three here, though the text has four bytes.
  EXPECT_EQ(l.feed(press("Enter", 60)), "1AË");

  // A modifier alone, long after, still empties a stale buffer.
  l.feed(press("9", 1000));
  // Shift adds nothing, but its 1000 ms gap clears "9". The 8 follows only 10 ms later and would
  // otherwise give "98".
  l.feed(press("Shift", 2000));
  l.feed(press("8", 2010));
  EXPECT_EQ(l.buffer(), "8");
}

TEST(ScanListener, PressesInAnEditableElementAreNotSeen) {
  ScanListener l;
  double ts = 0;
  for (char c : std::string("12345")) {
    EXPECT_FALSE(l.feed(press(std::string(1, c), ts, true)).has_value());
    ts += 10;
  }
  EXPECT_FALSE(l.feed(press("Enter", ts, true)).has_value());
  EXPECT_TRUE(l.buffer().empty());

  // The gap is measured from the last press the listener saw, not from the field's presses.
  l.feed(press("7", 0));
  l.feed(press("x", 20, true));
  l.feed(press("8", 40));
  EXPECT_EQ(l.buffer(), "78");
}

TEST(ScanListener, WhilePausedAReadIsDroppedAndTheNextOneWorksAgain) {
  ScanListener l;
  l.setPaused(true);
  EXPECT_FALSE(burst(l, "12345", 0, 10).has_value());
  // Enter empties the buffer before the pause is looked at, so a dropped read leaves nothing
  // behind.
  EXPECT_TRUE(l.buffer().empty());
  l.setPaused(false);
  EXPECT_EQ(burst(l, "67890", 1000, 10), "67890");
}

}  // namespace
}  // namespace booth
