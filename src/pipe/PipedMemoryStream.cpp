#include "pipe/PipedMemoryStream.h"

namespace IoPane {

using platform::io::MemoryStream;
using platform::io::SeekOrigin;

PipedMemoryStream::PipedMemoryStream() : readSeek(Position()), writeSeek(Position()) {}

PipedMemoryStream::PipedMemoryStream(int buffSize)
    : MemoryStream(buffSize), readSeek(Position()), writeSeek(Position()) {}

int PipedMemoryStream::Read(std::span<std::byte> buffer, int offset, int count) {
    const std::lock_guard hold(lock_);
    MemoryStream::Seek(readSeek, SeekOrigin::Begin);
    const int copied = MemoryStream::Read(buffer, offset, count);
    readSeek = Position();
    return copied;
}

void PipedMemoryStream::Write(std::span<const std::byte> buffer, int offset, int count) {
    const std::lock_guard hold(lock_);
    MemoryStream::Seek(writeSeek, SeekOrigin::Begin);
    MemoryStream::Write(buffer, offset, count);
    writeSeek = Position();
}

}  // namespace IoPane
