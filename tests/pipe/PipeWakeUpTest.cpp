// SPDX-License-Identifier: MIT
// The pipe's wake-up: called after each write that added bytes, with the
// bytes already readable, from whichever thread wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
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
    std::vector<std::size_t> seen;
    pipe.setWakeUp(std::make_shared<const std::function<void()>>([&] {
        std::vector<std::byte> buffer(16);
        seen.push_back(static_cast<std::size_t>(pipe.Read(buffer, 0, 16)));
    }));
    const auto bytes = Bytes("abcde");
    pipe.Write(bytes, 0, 3);
    pipe.Write(bytes, 0, 0);  // adds nothing: no call
    pipe.Write(bytes, 3, 2);
    EXPECT_EQ(seen, (std::vector<std::size_t>{3, 2}));
}

TEST(PipeWakeUp, IsNotCalledOnceRemovedNorForAWriteTheStreamRefuses) {
    PipedMemoryStream pipe;
    int calls = 0;
    pipe.setWakeUp(std::make_shared<const std::function<void()>>([&] { ++calls; }));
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
    pipe.setWakeUp(std::make_shared<const std::function<void()>>([&] { ++calls; }));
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
    pipe.setWakeUp(std::make_shared<const std::function<void()>>([&] { ++calls; }));
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(calls, kThreads * kWrites);
}

TEST(PipeReadsThatDoNotWait, GiveNothingWhileHeldSayItOnceAndReadEverythingOnceFree) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abc");
    pipe.Write(bytes, 0, 3);
    pipe.setReadsWait(false);
    std::vector<std::byte> buffer(8);
    {
        HeldPipe held(pipe);
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(pipe.Read(buffer, 0, 8), 0);
        EXPECT_TRUE(pipe.takeRefusedRead());
        EXPECT_FALSE(pipe.takeRefusedRead());
        // Bad arguments are still refused as such.
        EXPECT_THROW(pipe.Read(buffer, 4, 8), platform::ArgumentException);
    }
    EXPECT_EQ(pipe.Read(buffer, 0, 8), 3);
    EXPECT_EQ(Text(std::span(buffer).first(3)), "abc");
    EXPECT_EQ(pipe.Read(buffer, 0, 8), 0);
    EXPECT_FALSE(pipe.takeRefusedRead());
}

TEST(PipeReadsThatDoNotWait, WaitAgainOnceTurnedBackOn) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abc");
    pipe.Write(bytes, 0, 3);
    pipe.setReadsWait(false);
    pipe.setReadsWait(true);
    std::vector<std::byte> buffer(8);
    auto held = std::make_unique<HeldPipe>(pipe);
    ASSERT_TRUE(held->Held());
    auto read = std::async(std::launch::async, [&] { return pipe.Read(buffer, 0, 8); });
    held->Release();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(read.get(), 3);
    EXPECT_FALSE(pipe.takeRefusedRead());
}

}  // namespace
}  // namespace IoPane
