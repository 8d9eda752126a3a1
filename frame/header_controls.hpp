// The personal controls of the frame header: language, theme and text size. Each change applies
// at once and is sent to the server without waiting; a failure of that request is ignored.
#pragma once

#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

ui::Element languageSwitch(Env& env);
ui::Element themeSwitch(Env& env);
ui::Element fontScaleControl(Env& env);

}  // namespace frame
