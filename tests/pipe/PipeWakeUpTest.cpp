// SPDX-License-Identifier: MIT
// The pipe's wake-up: called after each write that added bytes, with the
// bytes already readable, from whichever thread wrote; and the reads and
// writes of a party that must not wait while another thread holds the pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/ArgumentException.h"
#include "support/Bytes.h"

namespace IoPane {
namespace {

using testing::Bytes;
using testing::Text;

TEST(PipeWakeUp, IsCalledAfterEachWriteThatAddsBytesWithTheBytesReadable) {
    PipedMemoryStream pipe;
    std::vector<std::pair<int, int>> seen;  // bytes the call was told of, bytes it could read
    pipe.setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>([&](int added) {
        std::vector<std::byte> buffer(16);
        seen.emplace_back(added, pipe.Read(buffer, 0, 16));
    }));
    const auto bytes = Bytes("abcde");
    pipe.Write(bytes, 0, 3);
    pipe.Write(bytes, 0, 0);  // adds nothing: no call
    ASSERT_TRUE(pipe.tryWrite(bytes, 3, 2));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 3}, {2, 2}}));
}

TEST(PipeWakeUp, IsNotCalledOnceRemovedNorForAWriteTheStreamRefuses) {
    PipedMemoryStream pipe;
    int calls = 0;
    pipe.setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>([&](int) { ++calls; }));
    const auto bytes = Bytes("abc");
    EXPECT_ANY_THROW(pipe.Write(bytes, 2, 5));
    EXPECT_EQ(calls, 0);
    pipe.setWakeUp(nullptr);
    pipe.Write(bytes, 0, 3);
    EXPECT_EQ(calls, 0);
}

TEST(PipeWakeUp, EveryWriteOfSeveralThreadsCallsIt) {
    PipedMemoryStream pipe;
    std::atomic<int> calls{0};
    pipe.setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>([&](int) { ++calls; }));
    constexpr int kThreads = 4;
    constexpr int kWrites = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&] {
            const auto bytes = Bytes("line\n");
            for (int i = 0; i < kWrites; ++i) {
                pipe.Write(bytes, 0, 5);
            }
        });
    }
    // Swapping the wake-up while writers run is safe; the old one may still be called.
    pipe.setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>([&](int) { ++calls; }));
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(calls, kThreads * kWrites);
}

TEST(PipeCallsThatDoNotWait, MoveNothingWhileHeldAndEverythingOnceFree) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abc");
    pipe.Write(bytes, 0, 3);
    int calls = 0;
    pipe.setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>([&](int) { ++calls; }));
    std::vector<std::byte> buffer(8);
    {
        HeldPipe held(pipe);
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(pipe.tryRead(buffer, 0, 8), std::nullopt);
        EXPECT_FALSE(pipe.tryWrite(bytes, 0, 3));
        EXPECT_EQ(calls, 0);
        // Bad arguments are still refused as such.
        EXPECT_THROW((void)pipe.tryRead(buffer, 4, 8), platform::ArgumentException);
        EXPECT_THROW((void)pipe.tryWrite(bytes, 2, 5), platform::ArgumentException);
    }
    EXPECT_EQ(pipe.Length(), 3);
    EXPECT_EQ(PipedMemoryStreamTestAccess::ReadSeek(pipe), 0);
    EXPECT_EQ(pipe.tryRead(buffer, 0, 8), 3);
    EXPECT_EQ(Text(std::span(buffer).first(3)), "abc");
    EXPECT_EQ(pipe.tryRead(buffer, 0, 8), 0);
    EXPECT_TRUE(pipe.tryWrite(bytes, 1, 2));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pipe.tryRead(buffer, 0, 8), 2);
    EXPECT_EQ(Text(std::span(buffer).first(2)), "bc");
}

TEST(PipeCallsThatDoNotWait, LeaveReadAndWriteWaitingAsBefore) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abc");
    pipe.Write(bytes, 0, 3);
    std::vector<std::byte> buffer(8);
    auto held = std::make_unique<HeldPipe>(pipe);
    ASSERT_TRUE(held->Held());
    EXPECT_EQ(pipe.tryRead(buffer, 0, 8), std::nullopt);
    auto read = std::async(std::launch::async, [&] { return pipe.Read(buffer, 0, 8); });
    held->Release();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(read.get(), 3);
}

}  // namespace
}  // namespace IoPane
