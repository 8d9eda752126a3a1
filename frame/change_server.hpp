// "Change server": forgets the stored address and reloads the interface, after a confirmation.
#pragma once

#include <functional>

#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

class ChangeServerButton {
 public:
  ChangeServerButton(Env& env, std::function<void()> reloadInterface);
  ui::Element render() const;

 private:
  void open();
  void close();
  void confirm();

  Env& env_;
  std::function<void()> reload_;
  bool open_ = false;
  bool busy_ = false;
};

}  // namespace frame
