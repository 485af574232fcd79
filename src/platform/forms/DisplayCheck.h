// Whether Qt can reach a display, decided before Qt tries: Qt aborts the
// whole process when its platform plugin finds no display server.
#pragma once

#include <string>
#include <string_view>

namespace IoPane::platform::forms {

// Why no window could be shown with this environment, or an empty string when
// one can. `platform` is QT_QPA_PLATFORM (empty when unset); the flags say
// whether DISPLAY and WAYLAND_DISPLAY are set.
std::string NoDisplayReason(std::string_view platform, bool hasX11Display, bool hasWaylandDisplay);

}  // namespace IoPane::platform::forms
