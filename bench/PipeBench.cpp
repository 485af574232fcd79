// The pipe against the byte containers a C++ user would reach for.
// Each iteration is a whole pipe life, so growth is part of the cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "pipe/PipedMemoryStream.h"

namespace {

using IoPane::PipedMemoryStream;

constexpr std::size_t k64KiB = 64 * 1024;
constexpr int kLargeBlocks = 256;  // 16 MiB per pipe

struct AlignedFree {
    void operator()(std::byte* p) const { std::free(p); }
};

std::unique_ptr<std::byte, AlignedFree> AlignedBuffer(std::size_t size) {
    return std::unique_ptr<std::byte, AlignedFree>(
        static_cast<std::byte*>(std::aligned_alloc(64, size)));
}

void SetBytesPerIteration(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

std::vector<std::byte> Pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::byte>(i * 31 + 7);
    }
    return bytes;
}

template <std::size_t Block, int Blocks>
void PipeBlocks(benchmark::State& state) {
    const auto in = Pattern(Block);
    std::vector<std::byte> out(Block);
    for (auto _ : state) {
        PipedMemoryStream pipe;
        for (int i = 0; i < Blocks; ++i) {
            pipe.Write(in, 0, static_cast<int>(Block));
            benchmark::DoNotOptimize(pipe.Read(out, 0, static_cast<int>(Block)));
        }
        benchmark::ClobberMemory();
    }
    SetBytesPerIteration(state, Block * static_cast<std::size_t>(Blocks));
}

void BM_Pipe64KiB(benchmark::State& state) {
    PipeBlocks<k64KiB, kLargeBlocks>(state);
}
void BM_Pipe1KiB(benchmark::State& state) {
    PipeBlocks<1024, 4096>(state);
}
void BM_Pipe64B(benchmark::State& state) {
    PipeBlocks<64, 16384>(state);
}

void BM_Memcpy64KiB(benchmark::State& state) {
    const auto in = Pattern(k64KiB);
    std::vector<std::byte> out(k64KiB);
    auto buffer = AlignedBuffer(k64KiB);
    for (auto _ : state) {
        for (int i = 0; i < kLargeBlocks; ++i) {
            std::memcpy(buffer.get(), in.data(), k64KiB);
            benchmark::ClobberMemory();
            std::memcpy(out.data(), buffer.get(), k64KiB);
            benchmark::ClobberMemory();
        }
    }
    SetBytesPerIteration(state, k64KiB * static_cast<std::size_t>(kLargeBlocks));
}

// What keeping every byte costs at the least: the same copies into a fresh
// buffer as large as the pipe grows. Shows how much of the gap to the reused
// buffer above is the memory itself rather than the pipe.
void BM_FreshBuffer64KiB(benchmark::State& state) {
    const auto in = Pattern(k64KiB);
    std::vector<std::byte> out(k64KiB);
    for (auto _ : state) {
        auto buffer = AlignedBuffer(k64KiB * kLargeBlocks);
        for (int i = 0; i < kLargeBlocks; ++i) {
            std::memcpy(buffer.get() + static_cast<std::size_t>(i) * k64KiB, in.data(), k64KiB);
            benchmark::ClobberMemory();
            std::memcpy(out.data(), buffer.get() + static_cast<std::size_t>(i) * k64KiB, k64KiB);
            benchmark::ClobberMemory();
        }
    }
    SetBytesPerIteration(state, k64KiB * static_cast<std::size_t>(kLargeBlocks));
}

template <std::size_t Block, int Blocks, bool Locked>
void StringbufBlocks(benchmark::State& state) {
    const auto in = Pattern(Block);
    std::vector<char> out(Block);
    for (auto _ : state) {
        std::stringbuf buffer;
        std::mutex lock;
        for (int i = 0; i < Blocks; ++i) {
            {
                std::unique_lock hold(lock, std::defer_lock);
                if constexpr (Locked)
                    hold.lock();
                buffer.sputn(reinterpret_cast<const char*>(in.data()), Block);
            }
            {
                std::unique_lock hold(lock, std::defer_lock);
                if constexpr (Locked)
                    hold.lock();
                benchmark::DoNotOptimize(buffer.sgetn(out.data(), Block));
            }
        }
        benchmark::ClobberMemory();
    }
    SetBytesPerIteration(state, Block * static_cast<std::size_t>(Blocks));
}

void BM_LockedStringbuf64B(benchmark::State& state) {
    StringbufBlocks<64, 16384, true>(state);
}
void BM_Stringbuf1KiB(benchmark::State& state) {
    StringbufBlocks<1024, 4096, false>(state);
}

constexpr std::size_t k64MiB = 64 * 1024 * 1024;

void BM_PipeGrowth(benchmark::State& state) {
    const auto in = Pattern(64);
    for (auto _ : state) {
        PipedMemoryStream pipe;
        for (std::size_t written = 0; written < k64MiB; written += 64) {
            pipe.Write(in, 0, 64);
        }
        benchmark::DoNotOptimize(pipe.Length());
    }
    SetBytesPerIteration(state, k64MiB);
}

void BM_VectorGrowth(benchmark::State& state) {
    const auto in = Pattern(64);
    for (auto _ : state) {
        std::vector<std::byte> bytes;
        for (std::size_t written = 0; written < k64MiB; written += 64) {
            bytes.insert(bytes.end(), in.begin(), in.end());
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    SetBytesPerIteration(state, k64MiB);
}

// Not a time: how much room the pipe holds for what it was given.
void BM_PipeCapacity(benchmark::State& state) {
    const auto in = Pattern(100);
    double ratio = 0;
    for (auto _ : state) {
        PipedMemoryStream pipe;
        unsigned seed = 12345;
        for (int i = 0; i < 1000000; ++i) {
            seed = seed * 1103515245 + 12345;
            pipe.Write(in, 0, 1 + static_cast<int>((seed >> 16) % 100));
        }
        ratio = static_cast<double>(pipe.Capacity()) / static_cast<double>(pipe.Length());
    }
    state.counters["capacity_per_byte"] = ratio;
}

}  // namespace

BENCHMARK(BM_Pipe64KiB);
BENCHMARK(BM_Memcpy64KiB);
BENCHMARK(BM_FreshBuffer64KiB);
BENCHMARK(BM_Pipe64B);
BENCHMARK(BM_LockedStringbuf64B);
BENCHMARK(BM_Pipe1KiB);
BENCHMARK(BM_Stringbuf1KiB);
BENCHMARK(BM_PipeGrowth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorGrowth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipeCapacity)->Iterations(1)->Unit(benchmark::kMillisecond);
