#include "platform/forms/DisplayCheck.h"

namespace IoPane::platform::forms {

std::string NoDisplayReason(std::string_view platform, bool hasX11Display, bool hasWaylandDisplay) {
    const bool wantsX11 = platform.starts_with("xcb");
    const bool wantsWayland = platform.starts_with("wayland");
    const bool missing = (platform.empty() && !hasX11Display && !hasWaylandDisplay) ||
                         (wantsX11 && !hasX11Display) || (wantsWayland && !hasWaylandDisplay);
    if (!missing) {
        return {};
    }
    return "IoPane: there is no display to open a window on; set DISPLAY (X11) or "
           "WAYLAND_DISPLAY, or set QT_QPA_PLATFORM=offscreen to run without a display";
}

}  // namespace IoPane::platform::forms
