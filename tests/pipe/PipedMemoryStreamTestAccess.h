// SPDX-License-Identifier: MIT
// The tests' view of a pipe's cursors.
#pragma once

#include <cstdint>

#include "pipe/PipedMemoryStream.h"

namespace IoPane {

class PipedMemoryStreamTestAccess {
public:
    static std::int64_t ReadSeek(const PipedMemoryStream& pipe) { return pipe.readSeek; }
    static std::int64_t WriteSeek(const PipedMemoryStream& pipe) { return pipe.writeSeek; }
    static void SetWriteSeek(PipedMemoryStream& pipe, std::int64_t at) { pipe.writeSeek = at; }
};

}  // namespace IoPane
