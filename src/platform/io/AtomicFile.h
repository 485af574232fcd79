// SPDX-License-Identifier: MIT
// Saving bytes to a file so that the file never holds a part of them: the
// bytes go to a new temporary file beside the target (same folder, a name
// nobody else has, created exclusively), which is written, flushed to the
// disk and closed, every step checked, and only then renamed over the
// target. A failure at any step removes the temporary file and leaves the
// target as it was: an existing file keeps its old content, a missing one
// stays missing.
//
// Hazards: a target that is a symbolic link is replaced by the file, not
// written through; the new file takes the old one's permission bits where the
// system lets it, but not its owner, links or other attributes.
#pragma once

#include <string>
#include <string_view>

namespace IoPane::platform::io {

class AtomicFile {
public:
    AtomicFile() = delete;

    // Saves `bytes` as the whole content of the file at `path` (UTF-8).
    // Throws IOException, "could not save WHAT to PATH: REASON" with the
    // system's reason, on any failure, and ArgumentException, changing
    // nothing, for an empty path.
    static void Save(const std::string& path, std::string_view bytes, std::string_view what);
};

}  // namespace IoPane::platform::io
