// SPDX-License-Identifier: MIT
// The pipe against the byte containers a C++ user would reach for.
// Each iteration is a whole pipe life, so growth is part of the cost.
// BM_Memcpy64KiB, copies through one buffer that stays in the cache, is the
// ceiling for any code that keeps every byte; it is printed as a note.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>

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

constexpr std::size_t k64KiB = std::size_t{64} * 1024;
constexpr int kLargeBlocks = 256;  // 16 MiB per pipe

struct AlignedFree {
    void operator()(std::byte* p) const { std::free(p); }
};

std::unique_ptr<std::byte, AlignedFree> AlignedBuffer(std::size_t size) {
    return std::unique_ptr<std::byte, AlignedFree>(
        static_cast<std::byte*>(std::aligned_alloc(64, size)));
}

std::vector<std::byte> Pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::byte>(i * 31 + 7);
    }
    return bytes;
}

// Bytes moved by `iterations` lives of `perLife` bytes, as Google Benchmark counts them.
std::int64_t Moved(benchmark::IterationCount iterations, std::size_t perLife) {
    return iterations * static_cast<std::int64_t>(perLife);
}

// Between two lives the heap hands its free pages back, so that every life
// faults its memory in for the first time, as a program's one pipe does.
void FreshPages(benchmark::State& state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

template <std::size_t Block, int Blocks, bool Fresh = false>
void PipeBlocks(benchmark::State& state) {
    const auto in = Pattern(Block);
    std::vector<std::byte> out(Block);
    for (auto _ : state) {
        if constexpr (Fresh) {
            FreshPages(state);
        }
        PipedMemoryStream pipe;
        for (int i = 0; i < Blocks; ++i) {
            pipe.Write(in, 0, static_cast<int>(Block));
            benchmark::DoNotOptimize(pipe.Read(out, 0, static_cast<int>(Block)));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(Moved(state.iterations(), Block * Blocks));
}

void BM_Pipe64KiB(benchmark::State& state) {
    PipeBlocks<k64KiB, kLargeBlocks, true>(state);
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
    state.SetBytesProcessed(Moved(state.iterations(), k64KiB * kLargeBlocks));
}

// The plainest code that keeps every byte: the same copies into one buffer of
// the pipe's final size, fresh from the system as the pipe's memory is, so its
// pages are faulted in for the first time during the copies. Mapped directly:
// a heap would hand back the previous iteration's pages, already faulted in.
void BM_FreshBuffer64KiB(benchmark::State& state) {
    const auto in = Pattern(k64KiB);
    std::vector<std::byte> out(k64KiB);
    constexpr std::size_t size = k64KiB * kLargeBlocks;
    for (auto _ : state) {
        FreshPages(state);
        void* mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        auto* buffer = static_cast<std::byte*>(mapped);
        for (std::size_t at = 0; at < size; at += k64KiB) {
            std::memcpy(buffer + at, in.data(), k64KiB);
            benchmark::ClobberMemory();
            std::memcpy(out.data(), buffer + at, k64KiB);
            benchmark::ClobberMemory();
        }
        munmap(mapped, size);
    }
    state.SetBytesProcessed(Moved(state.iterations(), k64KiB * kLargeBlocks));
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
    state.SetBytesProcessed(Moved(state.iterations(), Block * Blocks));
}

void BM_LockedStringbuf64B(benchmark::State& state) {
    StringbufBlocks<64, 16384, true>(state);
}
void BM_Stringbuf1KiB(benchmark::State& state) {
    StringbufBlocks<1024, 4096, false>(state);
}

constexpr std::size_t k64MiB = std::size_t{64} * 1024 * 1024;

void BM_PipeGrowth(benchmark::State& state) {
    const auto in = Pattern(64);
    for (auto _ : state) {
        PipedMemoryStream pipe;
        for (std::size_t written = 0; written < k64MiB; written += 64) {
            pipe.Write(in, 0, 64);
        }
        benchmark::DoNotOptimize(pipe.Length());
    }
    state.SetBytesProcessed(Moved(state.iterations(), k64MiB));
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
    state.SetBytesProcessed(Moved(state.iterations(), k64MiB));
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
