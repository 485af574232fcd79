// SPDX-License-Identifier: MIT
#include "version/Version.h"

#include "version/VersionNumbers.h"

namespace IoPane {

std::string Version() {
    return IOPANE_VERSION_STRING;
}

VersionNumber VersionNumbers() {
    return {IOPANE_VERSION_MAJOR, IOPANE_VERSION_MINOR, IOPANE_VERSION_BUILD,
            IOPANE_VERSION_REVISION};
}

}  // namespace IoPane
