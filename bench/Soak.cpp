// SPDX-License-Identifier: MIT
// A long run of a live pane fed the way a program that runs for days feeds
// it: scripts/soak SECONDS [BYTES_PER_SECOND] builds and runs it (see
// docs/memory.md).
//
// The pane keeps 10,000 lines and lets go of what it has shown. Into it go a
// capture of a child process (this program again, with --child) writing about
// 1 MB a second to descriptor 1 of plain lines, coloured lines (SGR
// sequences, shown raw until the pane interprets escapes) and long lines, and
// a few lines a second to descriptor 2; a writer thread using getOS; and
// lines typed into the input box with real key events, which the host reads
// back through getIS; and after the first minute a find every 5 s.
//
// Every line carries its source and a sequence number ("#c123:"). The pane
// is looked at every 100 ms: within what it shows, each source's numbers
// must follow one another, and from one look to the next none may be
// skipped (the pane shows about a second of lines, so each line is seen at
// least once). At the end, the last line of each source must have shown, and
// the output pipe must have carried every byte written. Every 10 s it prints
// the resident memory; the run fails if, after the first minute, it grows by
// more than 10% over what it was at the minute, if a line is lost, torn from
// its number or out of order, or if the user-interface thread is ever held
// up past 100 ms (the longest gap between ticks of a 1 ms timer).
//
// The capture and the writer share the output pipe, so a writer's line may
// land inside a long line of the child's, between two of the capture's reads,
// as it would on a terminal: numbers are looked for anywhere in a line.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "MemoryFlood.h"
#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/forms/Application.h"
#include "platform/forms/FindOptions.h"
#include "platform/io/StreamReader.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kKeptLines = 10000;
constexpr auto kLook = std::chrono::milliseconds(100);
constexpr auto kReport = std::chrono::seconds(10);
constexpr auto kSettle = std::chrono::seconds(60);
constexpr double kMostGrowth = 0.10;
constexpr double kLongestStall = 0.100;

// ---------------------------------------------------------------- the child

volatile sig_atomic_t childStop = 0;

void StopChild(int /*signal*/) {
    childStop = 1;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// About `rate` bytes a second (1 MB by default) in ticks of 10 ms at 1 MB a
// second, longer ticks for less: each tick 80 plain lines and 20 coloured
// ones, every fifth a long line of 16 KB, every other a line to descriptor 2. Each line is one
// write of at most 4096 bytes, which a system pipe keeps whole; a long line is its number and a
// little text in one write and the rest in another, so that a read of the pipe may part the rest
// but never the number. On SIGTERM it writes a last line of each ("done") and ends.
int Child(double rate) {
    struct sigaction action {};
    action.sa_handler = StopChild;
    sigaction(SIGTERM, &action, nullptr);
    static constexpr std::array<const char*, 6> kColours = {"31", "32", "33", "34", "1;35", "36"};
    long long out = 0;
    long long err = 0;
    const std::string longBody(16000, 'L');
    const auto tickNanoseconds = static_cast<long>(1e13 / rate);  // 10 ms at 1e6 a second
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long long tick = 0; childStop == 0; ++tick) {
        std::string batch;
        for (int i = 0; i < 100; ++i) {
            const long long n = out++;
            std::string line = "#c" + std::to_string(n) + ": ";
            if (i % 5 == 4) {
                line += "\x1b[";
                line += kColours[static_cast<std::size_t>(n) % kColours.size()];
                line += "mcoloured line " + std::to_string(n) + "\x1b[0m, the rest plain\n";
            } else {
                line += "plain line, the quick brown fox jumps over the lazy dog\n";
            }
            // Whole lines only, each of them in one write.
            if (batch.size() + line.size() > 4096) {
                if (!WriteAll(1, batch)) {
                    return 1;
                }
                batch.clear();
            }
            batch += line;
        }
        if (!WriteAll(1, batch)) {
            return 1;
        }
        if (tick % 5 == 0) {
            const long long n = out++;
            if (!WriteAll(1, "#c" + std::to_string(n) + ": long line ") ||
                !WriteAll(1, longBody + "\n")) {
                return 1;
            }
        }
        if (tick % 2 == 0) {
            if (!WriteAll(2, "#e" + std::to_string(err++) + ": an error line\n")) {
                return 1;
            }
        }
        next.tv_nsec += tickNanoseconds;
        while (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec + 1) {
            next = now;  // held up for long: go on from now rather than in a burst
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR &&
               childStop == 0) {
        }
    }
    const bool ended = WriteAll(1, "#c" + std::to_string(out) + ": done\n") &&
                       WriteAll(2, "#e" + std::to_string(err) + ": done\n");
    return ended ? 0 : 1;
}

// ---------------------------------------------------------------- the check

// One source's sequence numbers as the pane has shown them.
struct Source {
    char name;
    long long seen = -1;  // the highest number seen so far
    long long done = -1;  // the number of its last line, once seen
};

class Check {
public:
    explicit Check(std::FILE* report) : report_(report) {}

    // Looks at what the pane shows now.
    void Look(const std::string& text) {
        std::array<long long, 3> previous{-2, -2, -2};
        std::size_t at = 0;
        while ((at = text.find('#', at)) != std::string::npos) {
            const std::size_t start = at++;
            if (at >= text.size()) {
                break;
            }
            Source* source = Find(text[at]);
            if (source == nullptr) {
                continue;
            }
            std::size_t digits = at + 1;
            long long number = 0;
            while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
                number = number * 10 + (text[digits] - '0');
                ++digits;
            }
            if (digits == at + 1 || digits >= text.size() || text[digits] != ':') {
                const std::string excerpt = Excerpt(text, start);
                if (torn_.insert(excerpt).second) {
                    Fail("a number torn or garbled: \"" + excerpt + "\"");
                }
                continue;
            }
            at = digits;
            long long& last = previous[static_cast<std::size_t>(source - sources_.data())];
            // Once for each fault, however many looks still see it.
            if (last != -2 && number != last + 1 &&
                reported_.insert({source->name, last, number}).second) {
                Fail(std::string("source ") + source->name + ": line " + std::to_string(number) +
                     " shows right after line " + std::to_string(last));
            } else if (last == -2 && number > source->seen + 1) {
                Fail(std::string("source ") + source->name + ": lines " +
                     std::to_string(source->seen + 1) + " to " + std::to_string(number - 1) +
                     " never showed");
            }
            last = number;
            source->seen = std::max(source->seen, number);
            if (text.compare(digits + 1, 5, " done") == 0) {
                source->done = number;
            }
        }
    }

    void Fail(const std::string& what) {
        if (++failures_ <= 20) {
            std::fprintf(report_, "FAIL %s\n", what.c_str());
        }
    }

    Source& Of(char name) { return *Find(name); }
    int Failures() const { return failures_; }

private:
    Source* Find(char name) {
        for (Source& source : sources_) {
            if (source.name == name) {
                return &source;
            }
        }
        return nullptr;
    }

    static std::string Excerpt(const std::string& text, std::size_t at) {
        std::string excerpt = text.substr(at, 40);
        for (char& c : excerpt) {
            if (static_cast<unsigned char>(c) < 0x20) {
                c = '.';
            }
        }
        return excerpt;
    }

    std::FILE* report_;
    std::array<Source, 3> sources_{Source{'c'}, Source{'e'}, Source{'w'}};
    std::set<std::tuple<char, long long, long long>> reported_;
    std::set<std::string> torn_;
    int failures_ = 0;
};

// A find now and then, as a user looking back would: a number shown a
// little before the newest one, which the pane still keeps, must be found
// (the ten thousand lines kept hold about a second of output). Finding it
// stops the view following the end, as it does for a user.
void FindNowAndThen(IoPane::IoPane& pane, Check& check) {
    const long long newest = check.Of('c').seen;
    if (newest < 200) {
        return;
    }
    const std::string number = "#c" + std::to_string(newest - 100) + ":";
    IoPane::platform::forms::FindOptions options;
    options.matchCase = true;
    if (!pane.findNext(number, options)) {
        check.Fail("find did not find \"" + number + "\", which the pane showed");
    }
}

// ---------------------------------------------------------------- the run

pid_t SpawnChild(const char* self, double rate) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char child[] = "--child";
    std::string rateText = std::to_string(rate);
    char* arguments[] = {const_cast<char*>(self), child, rateText.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, self, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

int Soak(const char* self, double seconds, double rate, std::FILE* report) {
    IoPane::IoPane pane;
    IoPane::IoPaneTestAccess access(pane);
    pane.setMaximumLines(kKeptLines);
    pane.setKeepShownOutput(false);
    pane.Show();
    pane.setLiveOutput(true);
    auto outPipe = std::dynamic_pointer_cast<IoPane::PipedMemoryStream>(access.OutStream());
    auto* outReader = dynamic_cast<IoPane::platform::io::StreamReader*>(access.OutReader().get());
    if (!outPipe || outReader == nullptr) {
        std::fprintf(report, "FAIL the window's output is not a pipe read by a StreamReader\n");
        return 1;
    }
    Check check(report);

    auto capture = pane.captureStandardStreams();
    const pid_t child = SpawnChild(self, rate);
    if (child < 0) {
        std::fprintf(report, "FAIL could not start the child: %s\n", std::strerror(errno));
        return 1;
    }

    // A writer thread, a line every 5 ms.
    std::atomic<bool> stopWriter{false};
    std::atomic<long long> writerBytes{0};
    auto out = pane.getOS();
    std::thread writer([&] {
        long long n = 0;
        while (!stopWriter) {
            const std::string line = "#w" + std::to_string(n++) + ": the host's writer thread";
            out->WriteLine(line);
            out->Flush();
            writerBytes += static_cast<long long>(line.size()) + 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string last = "#w" + std::to_string(n) + ": done";
        out->WriteLine(last);
        out->Flush();
        writerBytes += static_cast<long long>(last.size()) + 2;
    });

    // Typed lines, read back through getIS after each Enter.
    long long typed = 0;
    long long readBack = 0;
    auto in = pane.getIS();
    pane.lineEntered += [&](auto& /*sender*/, auto& /*e*/) {
        while (auto line = in->ReadLine()) {
            if (*line != "typed " + std::to_string(readBack)) {
                check.Fail("typed line " + std::to_string(readBack) + " came back as \"" + *line +
                           "\"");
            }
            ++readBack;
        }
    };
    auto* box = static_cast<QLineEdit*>(access.Box().Widget());

    const auto start = Clock::now();
    const auto elapsed = [&] { return Seconds(Clock::now() - start).count(); };
    double longestGap = 0;
    double longestGapAt = 0;
    long long baseline = 0;
    long long mostAfterBaseline = 0;
    auto last = Clock::now();
    auto nextLook = last + kLook;
    auto nextReport = start + kReport;
    auto nextType = last;
    auto nextFind = start + kSettle;
    bool ending = false;
    bool childEnded = false;
    int childStatus = 0;

    const auto printReport = [&] {
        const IoPane::bench::Resident memory = IoPane::bench::ResidentMemory();
        if (baseline == 0 && Clock::now() - start >= kSettle) {
            baseline = memory.now;
        } else if (baseline != 0) {
            mostAfterBaseline = std::max(mostAfterBaseline, memory.now);
        }
        using Access = IoPane::PipedMemoryStreamTestAccess;
        // What the heap has handed out, beside what is resident: growth in
        // the one is the program's, in the other alone the heap's.
        const struct mallinfo2 heap = mallinfo2();
        std::fprintf(report,
                     "%6.0f s  rss %7.1f MiB  heap %6.1f MiB  longest gap %6.1f ms  lines c %lld "
                     "e %lld w %lld typed %lld  output pipe %.1f of %.0f MiB, %.0f MiB let go\n",
                     elapsed(), static_cast<double>(memory.now) / 1024,
                     static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576, longestGap * 1e3,
                     check.Of('c').seen + 1, check.Of('e').seen + 1, check.Of('w').seen + 1,
                     readBack, static_cast<double>(Access::LockedLength(*outPipe)) / 1048576,
                     static_cast<double>(Access::LockedCapacity(*outPipe)) / 1048576,
                     static_cast<double>(outPipe->releasedBytes()) / 1048576);
    };

    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // From the start of one tick to the start of the next, so that the
        // looks and key presses below count as the thread's work too.
        const auto now = Clock::now();
        const double gap = Seconds(now - last).count();
        last = now;
        if (gap > longestGap) {
            longestGap = gap;
            longestGapAt = elapsed();
        }
        if (gap > kLongestStall) {
            check.Fail("the user-interface thread was held up for " +
                       std::to_string(static_cast<int>(gap * 1e3)) + " ms at " +
                       std::to_string(static_cast<int>(elapsed())) + " s");
        }
        if (now >= nextLook) {
            check.Look(access.Pane().Text());
            nextLook = Clock::now() + kLook;
        }
        if (now >= nextReport) {
            printReport();
            nextReport += kReport;
        }
        if (!ending && now >= nextType) {
            QTest::keyClicks(box, QString::fromStdString("typed " + std::to_string(typed++)));
            QTest::keyClick(box, Qt::Key_Return);
            nextType = now + std::chrono::milliseconds(50);
        }
        if (!ending && now >= nextFind) {
            FindNowAndThen(pane, check);
            nextFind = now + std::chrono::seconds(5);
        }
        if (!ending && elapsed() >= seconds) {
            ending = true;
            kill(child, SIGTERM);
            stopWriter = true;
        }
        if (ending && !childEnded && waitpid(child, &childStatus, WNOHANG) == child) {
            childEnded = true;
        }
        // Done once the last line of every source has shown.
        if (childEnded && check.Of('c').done >= 0 && check.Of('e').done >= 0 &&
            check.Of('w').done >= 0) {
            loop.quit();
        }
        if (ending && elapsed() > seconds + 30) {
            check.Fail("the last lines did not show within 30 s of the end");
            loop.quit();
        }
    });
    ticker.start(1);
    loop.exec();
    ticker.stop();
    writer.join();
    if (!childEnded) {
        kill(child, SIGKILL);
        waitpid(child, &childStatus, 0);
    }
    capture->Stop();
    QCoreApplication::processEvents();
    check.Look(access.Pane().Text());
    printReport();

    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
        check.Fail("the child did not end well (status " + std::to_string(childStatus) + ")");
    }
    for (const char name : {'c', 'e', 'w'}) {
        const Source& source = check.Of(name);
        if (source.done < 0 || source.seen != source.done) {
            check.Fail(std::string("source ") + name + ": its last line (" +
                       std::to_string(source.done) + ") is not the last shown (" +
                       std::to_string(source.seen) + ")");
        }
    }
    const std::int64_t carried = outPipe->Length() + outPipe->releasedBytes();
    if (outReader->BytesRead() != static_cast<std::uint64_t>(carried)) {
        check.Fail("the window read " + std::to_string(outReader->BytesRead()) + " of the " +
                   std::to_string(carried) + " bytes the output pipe carried");
    }
    // A child held back (or a mistake in its pacing) would make every check
    // above easy: the load asked for must have been there.
    const double childBytes =
        static_cast<double>(carried - writerBytes.load() - 13);  // 13: "test inside\r\n"
    if (childBytes < 0.8 * rate * seconds) {
        check.Fail("the child wrote " + std::to_string(static_cast<long long>(childBytes)) +
                   " bytes, less than 80% of the " +
                   std::to_string(static_cast<long long>(rate * seconds)) + " asked for");
    }
    if (readBack != typed) {
        check.Fail(std::to_string(typed) + " lines typed, " + std::to_string(readBack) +
                   " read back");
    }
    if (baseline != 0 && static_cast<double>(mostAfterBaseline) >
                             static_cast<double>(baseline) * (1 + kMostGrowth)) {
        check.Fail("resident memory grew from " + std::to_string(baseline / 1024) + " MiB at " +
                   std::to_string(kSettle.count()) + " s to " +
                   std::to_string(mostAfterBaseline / 1024) + " MiB");
    }
    std::fprintf(report,
                 "soak: %.0f s at %.0f bytes a second, %lld + %lld + %lld lines and %lld typed, "
                 "%.0f MiB through the "
                 "output pipe, longest gap %.1f ms (at %.0f s), rss at %lld s %.1f MiB, most "
                 "after it %.1f MiB%s\n",
                 elapsed(), rate, check.Of('c').seen + 1, check.Of('e').seen + 1,
                 check.Of('w').seen + 1, readBack, static_cast<double>(carried) / 1048576,
                 longestGap * 1e3, longestGapAt, static_cast<long long>(kSettle.count()),
                 static_cast<double>(baseline) / 1024,
                 static_cast<double>(mostAfterBaseline) / 1024,
                 baseline == 0 ? " (too short a run to judge memory)" : "");
    std::fprintf(report, "soak: %s\n", check.Failures() == 0 ? "passed" : "FAILED");
    return check.Failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--child") {
        return Child(std::atof(argv[2]));
    }
    const double seconds = argc == 2 || argc == 3 ? std::atof(argv[1]) : 0;
    const double rate = argc == 3 ? std::atof(argv[2]) : 1e6;
    if (seconds <= 0 || rate < 1e4 || rate > 1e8) {
        std::fprintf(stderr,
                     "usage: iopane_soak SECONDS [BYTES_PER_SECOND]   (10000..100000000; "
                     "1000000 by default)\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The report goes where descriptor 1 led before the capture took it.
    const int reportFd = dup(1);
    std::FILE* report = reportFd >= 0 ? fdopen(reportFd, "w") : nullptr;
    if (report == nullptr) {
        std::perror("iopane_soak: dup");
        return 1;
    }
    setvbuf(report, nullptr, _IOLBF, 0);
    IoPane::platform::forms::Application::EnsureStarted();
    const int status = Soak(argv[0], seconds, rate, report);
    std::fclose(report);
    return status;
}
