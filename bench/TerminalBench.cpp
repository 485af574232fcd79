// SPDX-License-Identifier: MIT
// A program's output through the terminal capture into a live pane, against
// the terminal a user would run instead to watch it: rxvt-unicode, one of the
// fastest X11 terminals. They need an X server (DISPLAY; scripts/bench starts
// one), and urxvt gets the pane's scrollback, 10,000 lines.
//
// Whole files: the peer's time runs from its start until `urxvt -e cat FILE`
// exits, less its time for an empty file, measured in the same iteration:
// what is left is what reading and drawing the file cost it. The pane's time
// runs from the start of `cat FILE` until the file's last line is in the pane:
// live output, 10,000 lines kept, the window shown at its designed size
// (offscreen). Both read the same files: 10 MiB of 80-column lines, and the
// same visible text with an SGR colour on every word.
//
// One line of a mebibyte and a line end, timed steadily to the same end point
// on both sides, with no process started inside a round: one urxvt runs for
// the whole benchmark run with iopane_tty_probe (TtyProbe.cpp) inside it,
// which on each order writes the line to the terminal, then a cursor position
// request, and times the write until the reply is back: urxvt has then parsed
// every byte (drawing may lag). Before each round the probe resets urxvt and
// erases its scrollback, and waits for that to be parsed too, so that every
// round meets an empty terminal, as the pane's round meets a new pane: without
// the reset urxvt writes into rows its last round made, about a third faster.
// The pane's time runs from this process's own write of the same bytes to
// descriptor 1, under a terminal capture made before the round, until the
// line is in the pane's text (parsed, not necessarily painted): live output,
// 10,000 lines kept, shown offscreen.
//
// Also here: the live flood of LiveBench's lines with an SGR colour on every
// word, through getOS, against the same visible lines plain.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EventLoopGaps.h"
#include "PaneEnd.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

extern char** environ;

namespace {

using ::IoPane::bench::EndsWithLine;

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

// The pane shows `last` as its last complete line, drawn.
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
            ::IoPane::bench::WaitUntil(
                [&] { return EndsWithLine(access.Store(), sample.lastLine); }, giveUp);
            access.View().repaint();  // and drawn
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            waitpid(child, nullptr, 0);
        }
        if (!EndsWithLine(access.Store(), sample.lastLine)) {
            state.SkipWithError("the file's last line never showed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Lets a terminal's screen refresh and the pane's first layout of an empty
// window happen before a round rather than inside it.
constexpr auto kSettle = std::chrono::milliseconds(50);

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// One urxvt for the whole run with the probe inside it, the probe taking its
// orders over a Unix socket: a terminal started anew each round costs far
// more, and far less steadily, than the line it is timed on. It starts from
// the benchmark's thread, so it is pinned to the goal's processors as the
// benchmark is.
class UrxvtProbe {
public:
    // urxvt's own default, made explicit: where the cursor ends tells
    // whether the terminal parsed what it was sent.
    static constexpr long kColumns = 80;
    static constexpr const char* kGeometry = "80x24";

    UrxvtProbe(const UrxvtProbe&) = delete;
    UrxvtProbe& operator=(const UrxvtProbe&) = delete;

    // Null, saying why in `why`, when urxvt or the probe does not come up.
    static std::unique_ptr<UrxvtProbe> Start(const fs::path& file, std::string& why) {
        std::unique_ptr<UrxvtProbe> probe(new UrxvtProbe);
        probe->socketPath_ = Files().dir / "probe.socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketText = probe->socketPath_.string();
        if (socketText.size() >= sizeof address.sun_path) {
            why = "the probe's socket path is too long: " + socketText;
            return nullptr;
        }
        std::memcpy(address.sun_path, socketText.c_str(), socketText.size() + 1);
        std::error_code ignored;
        fs::remove(probe->socketPath_, ignored);
        probe->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto* where = reinterpret_cast<const sockaddr*>(&address);
        if (probe->listener_ < 0 || ::bind(probe->listener_, where, sizeof address) != 0 ||
            ::listen(probe->listener_, 1) != 0) {
            why = std::string("the probe's socket: ") + std::strerror(errno);
            return nullptr;
        }
        const std::string scrollback = std::to_string(kKept);
        const char* const argv[] = {
            "urxvt", "-geometry",           kGeometry,          "-sl",        scrollback.c_str(),
            "-e",    IOPANE_TTY_PROBE_PATH, socketText.c_str(), file.c_str(), nullptr};
        if (posix_spawnp(&probe->urxvt_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                         environ) != 0) {
            probe->urxvt_ = 0;
            why = "could not start urxvt";
            return nullptr;
        }
        // urxvt shows no error of the probe's, and ends with it: watch both.
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (probe->orders_ < 0) {
            pollfd ready{probe->listener_, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                probe->orders_ = ::accept4(probe->listener_, nullptr, nullptr, SOCK_CLOEXEC);
            } else if (::waitpid(probe->urxvt_, nullptr, WNOHANG) == probe->urxvt_) {
                probe->urxvt_ = 0;
                why = "urxvt ended before the probe inside it called";
                return nullptr;
            } else if (Clock::now() > giveUp) {
                why = "the probe inside urxvt did not call within 30 s";
                return nullptr;
            }
        }
        return probe;
    }

    struct Answer {
        double seconds;
        long row;  // where the terminal's cursor ended, from 1
        long col;
    };

    // Sends one order ('w' a timed write, 'c' a clear) and returns the
    // probe's answer, or nothing, saying why.
    std::optional<Answer> Order(char order, std::string& why) {
        if (!WriteAll(orders_, &order, 1)) {
            why = std::string("the probe's socket: ") + std::strerror(errno);
            return std::nullopt;
        }
        std::string answer;
        while (answer.empty() || answer.back() != '\n') {
            if (answer.size() > 256) {
                why = "the probe's answer has no end";
                return std::nullopt;
            }
            pollfd ready{orders_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 120000);
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            char byte = 0;
            if (polled <= 0 || ::read(orders_, &byte, 1) != 1) {
                why = "the probe did not answer";
                return std::nullopt;
            }
            answer += byte;
        }
        long long nanoseconds = 0;
        long row = 0;
        long col = 0;
        if (std::sscanf(answer.c_str(), "ok %lld %ld %ld", &nanoseconds, &row, &col) != 3) {
            answer.pop_back();
            why = "the probe said: " + answer;
            return std::nullopt;
        }
        return Answer{static_cast<double>(nanoseconds) * 1e-9, row, col};
    }

    ~UrxvtProbe() {
        if (orders_ >= 0) {
            ::close(orders_);  // the probe ends, and urxvt with it
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
        if (urxvt_ > 0) {
            const auto giveUp = Clock::now() + std::chrono::seconds(5);
            while (::waitpid(urxvt_, nullptr, WNOHANG) == 0) {
                if (Clock::now() > giveUp) {
                    ::kill(urxvt_, SIGTERM);
                    ::waitpid(urxvt_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::error_code ignored;
        fs::remove(socketPath_, ignored);
    }

private:
    UrxvtProbe() = default;

    pid_t urxvt_ = 0;
    int listener_ = -1;
    int orders_ = -1;
    fs::path socketPath_;
};

void BM_UrxvtLongLineProbe(benchmark::State& state) {
    if (!HaveUrxvt()) {
        state.SkipWithError("no urxvt or no DISPLAY (scripts/bench starts an X server)");
        return;
    }
    // Kept until the process ends; a failed round drops it, and the next
    // round starts another.
    static std::unique_ptr<UrxvtProbe> probe;
    std::string why;
    if (!probe) {
        probe = UrxvtProbe::Start(Files().longLine.path, why);
        if (!probe) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    // The line wraps onto the bottom row; its line end (no output
    // processing, so no carriage return) leaves the column where it was.
    const long lineEndColumn = static_cast<long>(kLongLine % UrxvtProbe::kColumns) + 1;
    for (auto _ : state) {
        const auto cleared = probe->Order('c', why);
        if (cleared && (cleared->row != 1 || cleared->col != 1)) {
            why = "urxvt's cursor was not home after the clear";
        }
        if (!cleared || cleared->row != 1 || cleared->col != 1) {
            probe.reset();
            state.SkipWithError(why.c_str());
            return;
        }
        std::this_thread::sleep_for(kSettle);
        const auto timed = probe->Order('w', why);
        if (timed && timed->col != lineEndColumn) {
            why = "urxvt's cursor ended in column " + std::to_string(timed->col) + ", not " +
                  std::to_string(lineEndColumn) + ": it did not parse the line as sent";
        }
        if (!timed || timed->col != lineEndColumn) {
            probe.reset();
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(timed->seconds);
    }
}

void BM_PaneLongLineWrite(benchmark::State& state) {
    const Sample& sample = Files().longLine;
    const std::string bytes = sample.lastLine + "\n";
    for (auto _ : state) {
        ::IoPane::IoPane pane;
        pane.Show();
        pane.setLiveOutput(true);
        pane.setMaximumLines(kKept);
        ::IoPane::IoPaneTestAccess access(pane);
        auto capture = pane.captureStandardStreams(::IoPane::CaptureOptions{.terminal = true});
        for (const auto settled = Clock::now() + kSettle; Clock::now() < settled;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // The write is a thread's of its own, as the probe's write is its own
        // process's: a write from this thread would wait on a full
        // pseudo-terminal while nothing shows what has arrived.
        std::atomic<Clock::rep> started{0};
        std::atomic<bool> wrote{false};
        std::thread writer([&] {
            started = Clock::now().time_since_epoch().count();
            wrote = WriteAll(1, bytes.data(), bytes.size());
        });
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        ::IoPane::bench::WaitUntil([&] { return EndsWithLine(access.Store(), sample.lastLine); },
                                   giveUp);
        const auto end = Clock::now();
        // The capture ends first: a writer still held by a pane that stopped
        // reading gets an error from the closed terminal instead of waiting on.
        capture.reset();
        writer.join();
        if (!wrote) {
            state.SkipWithError("the write to the terminal capture failed");
            return;
        }
        if (!EndsWithLine(access.Store(), sample.lastLine)) {
            state.SkipWithError("the line never showed in the pane");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(end - Clock::time_point(Clock::duration(started)))
                .count());
    }
}

void BM_UrxvtCatPlain(benchmark::State& state) {
    Urxvt(state, Files().plain);
}
void BM_UrxvtCatSgr(benchmark::State& state) {
    Urxvt(state, Files().coloured);
}
void BM_PaneCatPlain(benchmark::State& state) {
    PaneCat(state, Files().plain);
}
void BM_PaneCatSgr(benchmark::State& state) {
    PaneCat(state, Files().coloured);
}

// The live flood, each word in a colour of its own, or plain; or only its
// writing into the window's output pipe, with live output off: the floor of
// the flood, which no reading of the pipe can beat; or with a log on disk
// that rotates every mebibyte, its thread writing beside the flood.
void LiveFlood(benchmark::State& state, bool coloured, bool writeOnly = false,
               bool logged = false) {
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
        pane.setLiveOutput(!writeOnly);
        pane.setMaximumLines(kKept);
        ::IoPane::IoPaneTestAccess access(pane);
        const std::filesystem::path logFolder =
            std::filesystem::temp_directory_path() / "iopane-bench-log";
        if (logged) {
            std::filesystem::remove_all(logFolder);
            std::filesystem::create_directories(logFolder);
            pane.setLogFile((logFolder / "flood.log").string(),
                            {.maxBytes = std::uint64_t{1} << 20, .keep = 3});
        }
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
        if (writeOnly) {
            writer.join();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            continue;
        }
        // A line the log puts into the pane (bytes it dropped) may come below the last.
        const auto shown = [&] {
            const ::IoPane::pane::LineStore& store = access.Store();
            return EndsWithLine(store, last) ||
                   (logged && store.Count() >= 3 && store.Text(store.End() - 3) == last &&
                    store.Text(store.End() - 2).find(" not logged ") != std::string_view::npos);
        };
        ::IoPane::bench::WaitUntil(shown, Clock::time_point::max());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        writer.join();
        if (logged) {
            pane.clearLogFile();
            const auto logBytes = std::filesystem::file_size(logFolder / "flood.log");
            std::filesystem::remove_all(logFolder);
            if (logBytes == 0) {
                state.SkipWithError("the log holds nothing");
                return;
            }
            if (!shown() || !EndsWithLine(access.Store(), last)) {
                state.SkipWithError("the log dropped bytes of the flood");
                return;
            }
        }
    }
}

void BM_LiveFloodSgr(benchmark::State& state) {
    LiveFlood(state, true);
}
void BM_LiveFloodPlainWords(benchmark::State& state) {
    LiveFlood(state, false);
}
void BM_LiveFloodSgrWriting(benchmark::State& state) {
    LiveFlood(state, true, true);
}
void BM_LiveFloodPlainWordsWriting(benchmark::State& state) {
    LiveFlood(state, false, true);
}
void BM_LiveFloodPlainWordsLogged(benchmark::State& state) {
    LiveFlood(state, false, false, true);
}

}  // namespace

BENCHMARK(BM_UrxvtCatPlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrxvtCatSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrxvtLongLineProbe)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneCatPlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneCatSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneLongLineWrite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodSgr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodPlainWords)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodSgrWriting)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodPlainWordsLogged)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodPlainWordsWriting)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
