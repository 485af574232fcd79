// SPDX-License-Identifier: MIT
// A MemoryStream whose block Write, Read or Flush can be told to fail with
// IOException, to reach the error paths of whatever sits on a stream.
#pragma once

#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"

namespace IoPane::testing {

class FailingStream : public platform::io::MemoryStream {
public:
    int failWrites = 0;   // the next this many Write calls throw
    int failReads = 0;    // the next this many Read calls throw
    int failFlushes = 0;  // the next this many Flush calls throw
    int writeCalls = 0;
    int flushCalls = 0;

    int Read(std::span<std::byte> buffer, int offset, int count) override {
        if (failReads > 0) {
            --failReads;
            throw platform::io::IOException("FailingStream: read refused");
        }
        return MemoryStream::Read(buffer, offset, count);
    }

    void Write(std::span<const std::byte> buffer, int offset, int count) override {
        ++writeCalls;
        if (failWrites > 0) {
            --failWrites;
            throw platform::io::IOException("FailingStream: write refused");
        }
        MemoryStream::Write(buffer, offset, count);
    }

    void Flush() override {
        ++flushCalls;
        if (failFlushes > 0) {
            --failFlushes;
            throw platform::io::IOException("FailingStream: flush refused");
        }
    }
};

}  // namespace IoPane::testing
