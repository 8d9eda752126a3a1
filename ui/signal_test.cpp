/*
 * Checks delivery order, changes made during an emission, and either side ending first, by
 * recording what the listeners did in locals and comparing afterwards.
 */
#include "ui/signal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

TEST(Signal, ListenersRunInOrderAndStopWithTheirConnection) {
  Signal<const std::string&> said;
  std::vector<std::string> heard;
  Connection a = said.connect([&](const std::string& s) { heard.push_back("a:" + s); });
  {
    Connection b = said.connect([&](const std::string& s) { heard.push_back("b:" + s); });
    said.emit("1");
  }
  said.emit("2");
  Connection moved = std::move(a);
  said.emit("3");
  moved.disconnect();
  said.emit("4");
  // The inner scope ends b after "1". Moving a hands its listener to moved without dropping it, so
  // "3" arrives once and "4" reaches nobody.
  EXPECT_EQ(heard, (std::vector<std::string>{"a:1", "b:1", "a:2", "a:3"}));
  EXPECT_TRUE(said.empty());
}

TEST(Signal, ListenersMayConnectAndDisconnectWhileItIsEmitted) {
  Signal<> ping;
  std::vector<std::string> heard;
  // Declared before the listeners that capture them by reference, and after ping and heard, so
  // they disconnect before those are destroyed.
  Connection self, later, victim;
  self = ping.connect([&] {
    heard.push_back("self");
    self.disconnect();     // leaves from inside its own call
    victim.disconnect();   // and takes a later listener with it before it runs
    later = ping.connect([&] { heard.push_back("later"); });  // hears only the next emission
  });
  victim = ping.connect([&] { heard.push_back("victim"); });
  // This emission walks a copy holding self and victim; victim's function is already cleared when
  // its turn comes.
  ping.emit();
  ping.emit();
  EXPECT_EQ(heard, (std::vector<std::string>{"self", "later"}));
}

TEST(Signal, AConnectionMayOutliveItsSignalAndTheOtherWayRound) {
  Connection left;
  {
    auto gone = std::make_unique<Signal<int>>();
    left = gone->connect([](int) {});
  }
  left.disconnect();  // the signal is gone: nothing happens
  EXPECT_FALSE(left.connected());

  Signal<int> stays;
  int sum = 0;
  { Connection brief = stays.connect([&](int n) { sum += n; }); }
  stays.emit(5);
  EXPECT_EQ(sum, 0);
}

}  // namespace
}  // namespace ui
