// SPDX-License-Identifier: MIT
// How IoPane::setLogFile keeps its log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace IoPane {

struct LogOptions {
    // The bytes past which the log starts a new file, the old one becoming
    // `name.1` (and `name.1` `name.2`, and so on); a new file starts after
    // the last whole line that fits, or cuts a line longer than a whole file.
    // 0 never starts a new one.
    std::uint64_t maxBytes = std::uint64_t{10} << 20;

    // How many old files stay beside the log (`name.1` to `name.KEEP`), 0 to
    // 1000; the oldest goes when a new one starts. With 0, the log starts
    // afresh in place.
    int keep = 5;

    // Text only, as it reads in the pane without its colours: control
    // sequences and strings (colours, cursor movement, titles, links) and the
    // control characters but tab, carriage return and line feed removed,
    // ill-formed UTF-8 made U+FFFD. A line a program redraws with carriage
    // returns keeps every state, each after its carriage return, so that a
    // terminal showing the log shows the last. Off, every byte as written.
    bool plainText = true;

    // The most bytes that wait for the disk, 4 KiB and up; what arrives
    // while that many wait is dropped, and one line says how many bytes.
    std::size_t queueBytes = std::size_t{4} << 20;
};

}  // namespace IoPane
