// SPDX-License-Identifier: MIT
#include "platform/forms/internal/DisplayCheck.h"

#include <QLocalSocket>
#include <QString>
#include <algorithm>

namespace IoPane::platform::forms {

namespace {

// Long enough for a server that is busy, short enough not to be noticed.
constexpr int kConnectTimeoutMs = 2000;

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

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

std::optional<std::string> X11SocketPath(std::string_view display) {
    if (display.starts_with("unix:")) {
        display.remove_prefix(4);
    }
    if (!display.starts_with(':')) {
        return std::nullopt;
    }
    display.remove_prefix(1);
    const std::string_view number = display.substr(0, display.find('.'));
    if (!AllDigits(number)) {
        return std::nullopt;
    }
    return "/tmp/.X11-unix/X" + std::string(number);
}

std::string WaylandSocketPath(std::string_view display, std::string_view runtimeDir) {
    if (display.starts_with('/')) {
        return std::string(display);
    }
    if (display.empty() || runtimeDir.empty()) {
        return {};
    }
    std::string path(runtimeDir);
    if (!path.ends_with('/')) {
        path += '/';
    }
    return path + std::string(display);
}

std::string NoDisplayReason(const DisplayEnvironment& environment, const SocketAnswers& answers) {
    const std::string_view platform = environment.platform;
    const bool probeX11 = platform.empty() || platform.starts_with("xcb");
    const bool probeWayland = platform.empty() || platform.starts_with("wayland");
    std::string silent;

    bool x11 = !environment.x11Display.empty();
    if (x11 && probeX11) {
        if (const auto path = X11SocketPath(environment.x11Display)) {
            x11 = answers(*path, false) || answers(*path, true);
            if (!x11) {
                silent = "DISPLAY is " + environment.x11Display + ", but no X server answers at " +
                         *path;
            }
        }
    }
    bool wayland = !environment.waylandDisplay.empty();
    if (wayland && probeWayland) {
        const std::string path =
            WaylandSocketPath(environment.waylandDisplay, environment.runtimeDir);
        wayland = !path.empty() && answers(path, false);
        if (!wayland) {
            silent += (silent.empty() ? "" : "; ") +
                      ("WAYLAND_DISPLAY is " + environment.waylandDisplay + ", but " +
                       (path.empty() ? std::string("XDG_RUNTIME_DIR is not set")
                                     : "no compositor answers at " + path));
        }
    }

    std::string reason = NoDisplayReason(platform, x11, wayland);
    if (!reason.empty() && !silent.empty()) {
        reason += " (" + silent + ")";
    }
    return reason;
}

namespace {

std::unique_ptr<QLocalSocket> Connect(const std::string& path, bool abstract) {
    auto socket = std::make_unique<QLocalSocket>();
    if (abstract) {
        socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    }
    socket->connectToServer(QString::fromStdString(path));
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        return nullptr;
    }
    return socket;
}

}  // namespace

bool LocalSocketAnswers(const std::string& path, bool abstract) {
    const std::unique_ptr<QLocalSocket> socket = Connect(path, abstract);
    if (!socket) {
        return false;
    }
    socket->abort();
    return true;
}

HeldSocketProbe::HeldSocketProbe() = default;

HeldSocketProbe::~HeldSocketProbe() {
    for (const auto& socket : held_) {
        socket->abort();
    }
}

bool HeldSocketProbe::Answers(const std::string& path, bool abstract) {
    std::unique_ptr<QLocalSocket> socket = Connect(path, abstract);
    if (!socket) {
        return false;
    }
    held_.push_back(std::move(socket));
    return true;
}

}  // namespace IoPane::platform::forms
