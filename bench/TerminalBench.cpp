// SPDX-License-Identifier: MIT
// A program's output through the terminal capture into a live pane, against
// the terminal a user would run instead to watch it: rxvt-unicode, one of the
// fastest X11 terminals.
//
// The peer's time runs from its start until `urxvt -e cat FILE` exits, less
// its time for an empty file, measured in the same iteration: what is left is
// what reading and drawing the file cost it. It needs an X server (DISPLAY;
// scripts/bench starts one) and gets the pane's scrollback, 10,000 lines.
// The pane's time runs from the start of `cat FILE` until the file's last line
// is in the pane: live output, 10,000 lines kept, the window shown at its
// designed size (offscreen). Both read the same files: 10 MiB of 80-column
// lines; the same visible text with an SGR colour on every word; one line of
// a mebibyte and a line end.
//
// Also here: the live flood of LiveBench's lines with an SGR colour on every
// word, through getOS, against the same visible lines plain.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kKept = 10000;
constexpr std::size_t kColumns = 80;
constexpr std::size_t kPlainBytes = std::size_t{10} << 20;
constexpr std::size_t kLongLine = std::size_t{1} << 20;

const char* const kWords[] = {"alpha",   "beta", "gamma", "delta",  "epsilon", "zeta",   "eta",
                              "theta",   "iota", "kappa", "lambda", "mu",      "nu",     "xi",
                              "omicron", "pi",   "rho",   "sigma",  "tau",     "upsilon"};

// The visible lines of the files: words to 79 columns and a line end.
std::vector<std::vector<std::string>> WordLines() {
    std::vector<std::vector<std::string>> lines;
    std::size_t bytes = 0;
    unsigned next = 12345;
    while (bytes < kPlainBytes) {
        std::vector<std::string> words;
        std::size_t width = 0;
        for (;;) {
            next = next * 1103515245U + 12345U;
            const std::string word = kWords[(next >> 16) % std::size(kWords)];
            if (width + word.size() + 1 > kColumns - 1) {
                break;
            }
            width += word.size() + 1;
            words.push_back(word);
        }
        bytes += kColumns;
        lines.push_back(std::move(words));
    }
    return lines;
}

std::string Plain(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "" : " ";
        line += word;
    }
    line.resize(kColumns - 1, ' ');
    return line;
}

std::string Coloured(const std::vector<std::string>& words) {
    std::string line;
    std::size_t width = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        line += i == 0 ? "" : " ";
        line += "\x1b[" + std::to_string(31 + i % 7) + "m" + words[i] + "\x1b[0m";
        width += words[i].size() + (i == 0 ? 0 : 1);
    }
    line.append(kColumns - 1 - width, ' ');
    return line;
}

struct Sample {
    fs::path path;
    std::string lastLine;  // as the pane shows it
};

struct Samples {
    Samples() = default;
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    Samples(Samples&&) = default;
    ~Samples() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    Sample empty, plain, coloured, longLine;
};

const Samples& Files() {
    static const Samples samples = [] {
        Samples s;
        s.dir = fs::temp_directory_path() / ("iopane-bench-" + std::to_string(getpid()));
        fs::create_directories(s.dir);
        const auto write = [&](const char* name, const std::string& text, std::string last) {
            const fs::path path = s.dir / name;
            std::ofstream(path, std::ios::binary) << text;
            return Sample{path, std::move(last)};
        };
        const auto lines = WordLines();
        std::string plain;
        std::string coloured;
        for (const auto& words : lines) {
            plain += Plain(words) + "\n";
            coloured += Coloured(words) + "\n";
        }
        // Trailing spaces a program wrote stay in the pane's text.
        const std::string last = Plain(lines.back());
        s.empty = write("empty", "", "");
        s.plain = write("plain", plain, last);
        s.coloured = write("coloured", coloured, last);
        s.longLine = write("long", std::string(kLongLine, 'x') + "\n", std::string(kLongLine, 'x'));
        return s;
    }();
    return samples;
}

// Runs a program to its end; its seconds.
double RunToEnd(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool HaveUrxvt() {
    return std::getenv("DISPLAY") != nullptr &&
           RunToEnd({"sh", "-c", "command -v urxvt >/dev/null"}) >= 0;
}

void Urxvt(benchmark::State& state, const Sample& sample) {
    if (!HaveUrxvt()) {
        state.SkipWithError("no urxvt or no DISPLAY (scripts/bench starts an X server)");
        return;
    }
    const auto urxvt = [](const fs::path& file) {
        return RunToEnd({"urxvt", "-sl", std::to_string(kKept), "-e", "cat", file.string()});
    };
    for (auto _ : state) {
        // On a busy machine the empty run can take as long as the full one;
        // what is left then is noise, not urxvt's work: measure the pair again.
        double cost = 0;
        for (int attempt = 0; attempt < 5 && cost <= 0; ++attempt) {
            const double empty = urxvt(Files().empty.path);
            const double full = urxvt(sample.path);
            if (empty < 0 || full < 0) {
                state.SkipWithError("urxvt failed");
                return;
            }
            cost = full - empty;
        }
        if (cost <= 0) {
            state.SkipWithError(
                "urxvt's runs were no longer than its runs for an empty file five "
                "times: too noisy to measure here");
            return;
        }
        state.SetIterationTime(cost);
    }
}

// The pane shows `last` as its last complete line.
bool EndsWithLine(const std::string& text, const std::string& last) {
    return text.size() > last.size() && text.back() == '\n' &&
           text.compare(text.size() - last.size() - 1, last.size(), last) == 0;
}

void PaneCat(benchmark::State& state, const Sample& sample) {
    for (auto _ : state) {
        state.PauseTiming();
        ::IoPane::IoPane pane;
        pane.Show();
        pane.setLiveOutput(true);
        pane.setMaximumLines(kKept);
        ::IoPane::IoPaneTestAccess access(pane);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        double seconds = 0;
        {
            auto capture = pane.captureStandardStreams(::IoPane::CaptureOptions{.terminal = true});
            pid_t child = 0;
            std::vector<char*> argv{const_cast<char*>("cat"),
                                    const_cast<char*>(sample.path.c_str()), nullptr};
            if (posix_spawnp(&child, "cat", nullptr, nullptr, argv.data(), environ) != 0) {
                state.SkipWithError("could not start cat");
                return;
            }
            const auto giveUp = start + std::chrono::seconds(60);
            while (!EndsWithLine(access.Pane().Text(), sample.lastLine) && Clock::now() < giveUp) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            waitpid(child, nullptr, 0);
        }
        if (!EndsWithLine(access.Pane().Text(), sample.lastLine)) {
            state.SkipWithError("the file's last line never showed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_UrxvtCatPlain(benchmark::State& state) {
    Urxvt(state, Files().plain);
}
void BM_UrxvtCatSgr(benchmark::State& state) {
    Urxvt(state, Files().coloured);
}
void BM_UrxvtLongLine(benchmark::State& state) {
    Urxvt(state, Files().longLine);
}
void BM_PaneCatPlain(benchmark::State& state) {
    PaneCat(state, Files().plain);
}
void BM_PaneCatSgr(benchmark::State& state) {
    PaneCat(state, Files().coloured);
}
void BM_PaneLongLine(benchmark::State& state) {
    PaneCat(state, Files().longLine);
}

// The live flood, each word in a colour of its own, or plain.
void LiveFlood(benchmark::State& state, bool coloured) {
    constexpr int kLines = 100000;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        const std::vector<std::string> words = {
            "flood", "line", std::to_string(i), "the", "quick", "brown", "fox", "jumps"};
        lines.push_back(coloured ? Coloured(words) : Plain(words));
    }
    const std::string last = Plain(
        {"flood", "line", std::to_string(kLines - 1), "the", "quick", "brown", "fox", "jumps"});
    for (auto _ : state) {
        state.PauseTiming();
        ::IoPane::IoPane pane;
        pane.Show();
        pane.setLiveOutput(true);
        pane.setMaximumLines(kKept);
        ::IoPane::IoPaneTestAccess access(pane);
        auto out = pane.getOS();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (const std::string& line : lines) {
                out->WriteLine(line);
                out->Flush();
            }
        });
        while (!EndsWithLine(access.Pane().Text(), last)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        writer.join();
    }
}

void BM_LiveFloodSgr(benchmark::State& state) {
    LiveFlood(state, true);
}
void BM_LiveFloodPlainWords(benchmark::State& state) {
    LiveFlood(state, false);
}

}  // namespace

BENCHMARK(BM_UrxvtCatPlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrxvtCatSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrxvtLongLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneCatPlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneCatSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneLongLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodPlainWords)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
