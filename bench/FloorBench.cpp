// SPDX-License-Identifier: MIT
// Floors and shapes of the pane's cost, measured beside the pane itself:
//
// - BM_PtyFloorPlain, BM_PtyFloorSgr: a bare reader of a pseudo-terminal set
//   up as the terminal capture sets up its own (raw, no echo), reading 64 KiB
//   at a time and doing nothing else, while `cat FILE` writes TerminalBench's
//   files into it. From the start of cat until the file's last byte is read:
//   what the kernel's terminal costs whoever reads it, against which the pane
//   (BM_PaneCatPlain, BM_PaneCatSgr) is judged.
// - BM_LiveOneLine25M, BM_LiveLines25M: 25 MB written through getOS as one
//   line (64 KiB a flush, then the line end), and the same bytes as 80-column
//   lines, into a shown live pane keeping everything, until the last line is
//   in the pane. A pane whose cost grows with a line's length, not with its
//   bytes, shows here.
// - BM_LiveFlood1MKept, BM_LiveFlood10kKept: LiveBench's 100,000-line flood
//   into a shown live pane already holding 1,000,000 lines (limit 1,000,000)
//   and into one holding 10,000 (limit 10,000): what is kept must not slow
//   what arrives.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EventLoopGaps.h"
#include "MemoryFlood.h"
#include "PaneEnd.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

extern char** environ;

namespace {

using ::IoPane::bench::EndsWithLine;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// TerminalBench's files, made the same way: 10 MiB of 80-column lines of
// words, plain and with an SGR colour on every word.
constexpr std::size_t kColumns = 80;
constexpr std::size_t kPlainBytes = std::size_t{10} << 20;

const char* const kWords[] = {"alpha",   "beta", "gamma", "delta",  "epsilon", "zeta",   "eta",
                              "theta",   "iota", "kappa", "lambda", "mu",      "nu",     "xi",
                              "omicron", "pi",   "rho",   "sigma",  "tau",     "upsilon"};

struct FloorFiles {
    FloorFiles() {
        dir = fs::temp_directory_path() / ("iopane-floor-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string plainText;
        std::string colouredText;
        unsigned next = 12345;
        while (plainText.size() < kPlainBytes) {
            std::string plainLine;
            std::string colouredLine;
            std::size_t width = 0;
            for (std::size_t i = 0;; ++i) {
                next = next * 1103515245U + 12345U;
                const std::string word = kWords[(next >> 16) % std::size(kWords)];
                if (width + word.size() + 1 > kColumns - 1) {
                    break;
                }
                const char* gap = i == 0 ? "" : " ";
                plainLine += gap + word;
                colouredLine += gap;
                colouredLine += "\x1b[" + std::to_string(31 + i % 7) + "m" + word + "\x1b[0m";
                width += word.size() + (i == 0 ? 0 : 1);
            }
            plainLine.resize(kColumns - 1, ' ');
            colouredLine.append(kColumns - 1 - width, ' ');
            plainText += plainLine + "\n";
            colouredText += colouredLine + "\n";
        }
        plain = dir / "plain";
        coloured = dir / "coloured";
        std::ofstream(plain, std::ios::binary) << plainText;
        std::ofstream(coloured, std::ios::binary) << colouredText;
    }
    FloorFiles(const FloorFiles&) = delete;
    FloorFiles& operator=(const FloorFiles&) = delete;
    ~FloorFiles() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir, plain, coloured;
};

const FloorFiles& Files() {
    static const FloorFiles files;
    return files;
}

// Seconds from the start of `cat file` with its output on a fresh raw
// pseudo-terminal until the reader has every byte; negative on failure.
double BarePtyCat(const fs::path& file) {
    const auto size = static_cast<std::size_t>(fs::file_size(file));
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        close(master);
        return -1;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    std::vector<char*> argv{const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    if (spawned != 0) {
        close(master);
        return -1;
    }
    std::vector<char> buffer(std::size_t{64} * 1024);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    waitpid(child, nullptr, 0);
    close(master);
    return got == size ? seconds : -1;
}

void PtyFloor(benchmark::State& state, const fs::path& file) {
    for (auto _ : state) {
        const double seconds = BarePtyCat(file);
        if (seconds < 0) {
            state.SkipWithError("the bare pseudo-terminal reader did not get the whole file");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_PtyFloorPlain(benchmark::State& state) {
    PtyFloor(state, Files().plain);
}
void BM_PtyFloorSgr(benchmark::State& state) {
    PtyFloor(state, Files().coloured);
}

// The pane shows `last` as its last complete line.
constexpr std::size_t kLongBytes = std::size_t{25} * 1000 * 1000;

void LiveBytes(benchmark::State& state, bool oneLine) {
    constexpr std::size_t kFlush = std::size_t{64} * 1024;
    std::vector<std::string> pieces;
    std::string last;
    if (oneLine) {
        const std::string piece(kFlush, 'x');
        for (std::size_t at = 0; at < kLongBytes; at += kFlush) {
            pieces.push_back(piece.substr(0, std::min(kFlush, kLongBytes - at)));
        }
        pieces.emplace_back("\n");
        last = std::string(kLongBytes, 'x');
    } else {
        // As many 80-column lines, a flush per 64 KiB of them; the last one
        // differs from the others, so that it cannot be mistaken for them.
        const std::string line = std::string(kColumns - 1, 'x') + "\n";
        std::string piece;
        for (std::size_t at = line.size(); at < kLongBytes; at += line.size()) {
            piece += line;
            if (piece.size() >= kFlush) {
                pieces.push_back(std::move(piece));
                piece.clear();
            }
        }
        last = std::string(kColumns - 1, 'y');
        piece += last + "\n";
        pieces.push_back(std::move(piece));
    }
    for (auto _ : state) {
        state.PauseTiming();
        ::IoPane::IoPane pane;
        pane.Show();
        pane.setLiveOutput(true);
        ::IoPane::IoPaneTestAccess access(pane);
        auto out = pane.getOS();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (const std::string& piece : pieces) {
                out->Write(piece);
                out->Flush();
            }
        });
        const auto giveUp = start + std::chrono::minutes(5);
        ::IoPane::bench::WaitUntil([&] { return EndsWithLine(access.Store(), last); }, giveUp);
        access.View().repaint();  // and drawn
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        writer.join();
        if (!EndsWithLine(access.Store(), last)) {
            state.SkipWithError("the last line never showed within five minutes");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_LiveOneLine25M(benchmark::State& state) {
    LiveBytes(state, true);
}
void BM_LiveLines25M(benchmark::State& state) {
    LiveBytes(state, false);
}

// The flood into a pane that already holds `kept` lines, its limit.
void FloodIntoKept(benchmark::State& state, int kept) {
    constexpr int kFlood = 100000;
    std::vector<std::string> flood;
    flood.reserve(kFlood);
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(::IoPane::bench::FloodLine(i));
    }
    // The lines already there, written in large pieces before the clock starts.
    std::vector<std::string> before;
    {
        std::string piece;
        for (int i = 0; i < kept; ++i) {
            piece += "kept " + ::IoPane::bench::FloodLine(i) + "\n";
            if (piece.size() >= std::size_t{1} << 20) {
                before.push_back(std::move(piece));
                piece.clear();
            }
        }
        before.push_back(std::move(piece));
    }
    const std::string keptLast = "kept " + ::IoPane::bench::FloodLine(kept - 1);
    const std::string last = flood.back();
    for (auto _ : state) {
        state.PauseTiming();
        ::IoPane::IoPane pane;
        pane.setMaximumLines(kept);
        pane.Show();
        pane.setLiveOutput(true);
        ::IoPane::IoPaneTestAccess access(pane);
        auto out = pane.getOS();
        for (const std::string& piece : before) {
            out->Write(piece);
        }
        out->Flush();
        const auto fillBy = Clock::now() + std::chrono::minutes(5);
        ::IoPane::bench::WaitUntil([&] { return EndsWithLine(access.Store(), keptLast); }, fillBy);
        if (!EndsWithLine(access.Store(), keptLast)) {
            state.SkipWithError("the kept lines never showed within five minutes");
            return;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (const std::string& line : flood) {
                out->WriteLine(line);
                out->Flush();
            }
        });
        ::IoPane::bench::WaitUntil([&] { return EndsWithLine(access.Store(), last); },
                                   Clock::time_point::max());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        writer.join();
    }
}

void BM_LiveFlood1MKept(benchmark::State& state) {
    FloodIntoKept(state, 1000000);
}
void BM_LiveFlood10kKept(benchmark::State& state) {
    FloodIntoKept(state, 10000);
}

}  // namespace

BENCHMARK(BM_PtyFloorPlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PtyFloorSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveOneLine25M)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLines25M)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFlood1MKept)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFlood10kKept)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
