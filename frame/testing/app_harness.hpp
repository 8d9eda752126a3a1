// The whole interface on a virtual clock, a scripted server and an in-memory settings file:
// tests drive it like an operator and read what the server received.
#pragma once

#include <memory>

#include "core/testing/memory_settings.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "frame/app.hpp"
#include "frame/translation.hpp"
#include "ui/testing/page_harness.hpp"

namespace frame::testing {

class AppHarness {
 public:
  AppHarness();
  ~AppHarness();

  // Starts the interface and loads the page (call after scripting the server and settings).
  void start();
  // Moves virtual time forward, running timers, answers and renders on the way.
  void advance(std::int64_t ms);

  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::testing::MemorySettings settings;
  ui::testing::FakePage fakePage;
  std::unique_ptr<App> app;
  std::unique_ptr<ui::testing::PageHarness> ui;
};

}  // namespace frame::testing
