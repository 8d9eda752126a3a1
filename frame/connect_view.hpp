// The first-run screen: the operator types the server's address, probes it, and saves it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/server_address.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

class ConnectView {
 public:
  // `onConnected` receives the saved address once it is stored.
  ConnectView(Env& env, std::function<void(const std::string&)> onConnected);
  ~ConnectView();

  // Call when the view is put on screen (focuses the address field).
  void shown();
  ui::Element render() const;

 private:
  bool canTest() const;
  bool canSave() const;
  void test();
  void save();

  Env& env_;
  std::function<void(const std::string&)> onConnected_;
  std::string text_;
  bool probing_ = false;
  bool saving_ = false;
  std::optional<core::ServerTestResult> result_;
  std::string probedText_;
  core::RequestId probe_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace frame
