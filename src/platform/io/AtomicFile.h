// SPDX-License-Identifier: MIT
// Saving bytes to a file so that the file never holds a part of them: the
// bytes go to a new temporary file beside the target (same folder, a name
// nobody else has, created exclusively), which is written, flushed to the
// disk and closed, every step checked, and only then renamed over the
// target. A failure at any step removes the temporary file and leaves the
// target as it was: an existing file keeps its old content, a missing one
// stays missing.
//
// Only a regular file is replaced, or a new one made: a target that is a
// device, a FIFO, a socket or a folder is refused before anything is written
// (saving over /dev/null as root must not replace the system's node). A
// symbolic link is followed, through any chain of links, and the regular
// file at its end is replaced whole, its new content written beside that
// file; the link stays a link. A link that leads to nothing is refused rather
// than made to create its target.
//
// Hazards: the target is looked at before writing and again just before the
// rename, but a node put there between that look and the rename is still
// replaced; the new file takes the old one's permission bits where the system
// lets it, but not its owner, hard links or other attributes.
#pragma once

#include <string>
#include <string_view>

namespace IoPane::platform::io {

class AtomicFile {
public:
    AtomicFile() = delete;

    // Saves `bytes` as the whole content of the file at `path` (UTF-8).
    // Throws IOException, "could not save WHAT to PATH: REASON" with the
    // system's reason or what the target is ("it is not a regular file (a
    // character device)"), on any failure, and ArgumentException, changing
    // nothing, for an empty path.
    static void Save(const std::string& path, std::string_view bytes, std::string_view what);
};

}  // namespace IoPane::platform::io
