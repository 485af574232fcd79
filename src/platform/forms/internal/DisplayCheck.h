// SPDX-License-Identifier: MIT
// Whether Qt can reach a display, decided before Qt tries: Qt aborts the
// whole process when its platform plugin finds no display server, whether
// nothing names one or the one named does not answer (DISPLAY=:99 with no
// X server there).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLocalSocket;

namespace IoPane::platform::forms {

// Why no window could be shown with this environment, or an empty string when
// one can. `platform` is QT_QPA_PLATFORM (empty when unset); the flags say
// whether an X11 and a Wayland display are there to be used.
std::string NoDisplayReason(std::string_view platform, bool hasX11Display, bool hasWaylandDisplay);

// The variables that name a display, as read from the environment (empty
// when unset).
struct DisplayEnvironment {
    std::string platform;        // QT_QPA_PLATFORM
    std::string x11Display;      // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR
};

// Whether a local socket accepts a connection: the socket file at `path`, or,
// with `abstract`, the name `path` in Linux's abstract socket namespace.
using SocketAnswers = std::function<bool(const std::string& path, bool abstract)>;

// The local socket an X11 DISPLAY value names ("/tmp/.X11-unix/X<n>" for
// ":<n>", ":<n>.<screen>" or "unix:<n>"), or nothing for any other form
// (another host, which only connecting could test), which is then left to Qt.
std::optional<std::string> X11SocketPath(std::string_view display);

// The socket of a Wayland display: WAYLAND_DISPLAY itself when it is a path,
// otherwise that name in XDG_RUNTIME_DIR; empty when it cannot be found.
std::string WaylandSocketPath(std::string_view display, std::string_view runtimeDir);

// NoDisplayReason for a whole environment, asking `answers` whether each
// display named is really there. A named display that does not answer is
// reported with its value.
std::string NoDisplayReason(const DisplayEnvironment& environment, const SocketAnswers& answers);

// Connects to the local socket and closes again at once, with Qt's local sockets.
bool LocalSocketAnswers(const std::string& path, bool abstract);

// Connects like LocalSocketAnswers but keeps every connection that answered
// open until the probe is destroyed. An X server with no clients resets when
// its last connection closes, and turns away whoever connects meanwhile: Qt,
// right after the check. Keep the probe until Qt has made its own connection.
class HeldSocketProbe {
public:
    HeldSocketProbe();
    HeldSocketProbe(const HeldSocketProbe&) = delete;
    HeldSocketProbe& operator=(const HeldSocketProbe&) = delete;
    ~HeldSocketProbe();

    bool Answers(const std::string& path, bool abstract);
    // How many connections it holds open.
    std::size_t Held() const noexcept { return held_.size(); }

private:
    std::vector<std::unique_ptr<QLocalSocket>> held_;
};

}  // namespace IoPane::platform::forms
