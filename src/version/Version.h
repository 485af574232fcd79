// SPDX-License-Identifier: MIT
// The library's identity: IoPane 1.0, with the build and revision numbers of
// the build that made the library in use (which may differ from the ones the
// program was compiled against, in version/VersionNumbers.h).
#pragma once

#include <string>

namespace IoPane {

// The four numbers of a version.
struct VersionNumber {
    int Major;     // 1
    int Minor;     // 0
    int Build;     // days from 1 January 2000 to the build (UTC)
    int Revision;  // seconds since that day's midnight, halved
};

// "1.0.BUILD.REVISION"
std::string Version();
// The numbers of Version().
VersionNumber VersionNumbers();

}  // namespace IoPane
