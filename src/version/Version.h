// SPDX-License-Identifier: MIT
// The library's identity: IoPane 1.0, with the build and revision numbers of
// the build that made the library in use (which may differ from the ones the
// program was compiled against, in version/VersionNumbers.h).
#pragma once

#include <string>

namespace IoPane {

struct VersionNumber {
    int Major;
    int Minor;
    int Build;
    int Revision;
};

// "1.0.BUILD.REVISION"
std::string Version();
VersionNumber VersionNumbers();

}  // namespace IoPane
