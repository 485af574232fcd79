// SPDX-License-Identifier: MIT
// The capture under load and misuse: signal handlers that write to descriptor
// 1 while writers of the same pipe flood it, streams that fill up, exit()
// while everything runs, and the window going mid-flood. Every case runs in a
// child process (see Isolated.h); a hang ends that child at the run's limit
// and fails its test.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::AwaitBytes;
using testing::ExpectRanCleanly;
using testing::IsolatedRun;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;
using testing::Yes;

constexpr auto Limit = std::chrono::seconds(60);
constexpr auto Patience = std::chrono::seconds(20);

// Waits, for at most `Patience`, until `done` holds; says whether it did.
bool Await(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// ---------------------------------------------------------------------------
// What a signal handler of the host does, with async-signal-safe calls only:
// it writes a prepared text to descriptor 1 and, if asked to, blocks
// afterwards until the program lets it go.

struct Handler {
    std::vector<char> text;
    bool blocks = false;
    std::atomic<int> printed{0};
    std::atomic<bool> release{false};
};
Handler* handler = nullptr;

void OnSignal(int) {
    const int saved = errno;
    std::size_t done = 0;
    while (done < handler->text.size()) {
        const ssize_t wrote = write(1, handler->text.data() + done, handler->text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            break;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    ++handler->printed;
    if (handler->blocks) {
        const timespec pause{0, 1000000};
        for (int waited = 0; !handler->release && waited < 20000; ++waited) {
            nanosleep(&pause, nullptr);
        }
    }
    errno = saved;
}

void Install(int signal) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    IOPANE_REQUIRE(sigaction(signal, &action, nullptr) == 0);
}

// Lines of 32 bytes that say which report and line they are.
std::vector<char> ReportText(std::size_t bytes) {
    std::vector<char> text;
    for (int line = 0; text.size() < bytes; ++line) {
        std::array<char, 40> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "handler line %018d\n", line);
        text.insert(text.end(), buffer.data(), buffer.data() + 32);
    }
    return text;
}

struct HeldCase {
    const char* name;
    int signal;
    bool blocks;
    bool terminal;
};

class ASignalHandlerWhileThePipeIsHeld : public ::testing::TestWithParam<HeldCase> {};

// The handler runs on the very thread that holds the output pipe, as it does
// when it interrupts a writer inside the pipe's Write, and writes more than
// the system's pipe holds. The capture must take it all without the pipe.
TEST_P(ASignalHandlerWhileThePipeIsHeld, PrintsWithoutWaitingAndEverythingArrivesInOrder) {
    const HeldCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            Handler state;
            state.text = ReportText(std::size_t{256} * 1024);
            state.blocks = row.blocks;
            handler = &state;
            Install(row.signal);
            auto out = std::make_shared<PipedMemoryStream>();
            StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(),
                                          CaptureOptions{.terminal = row.terminal});
            std::thread holder([&out, &row] {
                const std::lock_guard hold(PipedMemoryStreamTestAccess::Lock(*out));
                pthread_kill(pthread_self(), row.signal);
            });
            report["printed while the pipe was held"] =
                Yes(Await([&state] { return state.printed == 1; }));
            state.release = true;
            holder.join();
            capture.Stop();
            const std::string arrived = Unread(*out);
            report["arrived"] = std::to_string(arrived.size());
            report["in order"] = Yes(arrived == std::string(state.text.begin(), state.text.end()));
            handler = nullptr;
        },
        Limit);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("printed while the pipe was held"), "yes");
    EXPECT_EQ(run.Value("arrived"), std::to_string(256 * 1024));
    EXPECT_EQ(run.Value("in order"), "yes");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, ASignalHandlerWhileThePipeIsHeld,
    ::testing::Values(HeldCase{"ThatWritesAndReturns", SIGUSR1, false, false},
                      HeldCase{"ForSigtermThatPrintsThenBlocks", SIGTERM, true, false},
                      HeldCase{"ThatWritesAndReturnsIntoATerminal", SIGUSR1, false, true},
                      HeldCase{"ForSigtermThatPrintsThenBlocksIntoATerminal", SIGTERM, true, true}),
    testing::RowName());

// What one pipe got from writers of three kinds, pulled apart again: writer
// lines of 1 KiB ("<k nnnnnnn yyy...>\r\n", each one Write), flooder records
// of 4096 bytes ("F nnnnnnnn ..."; one write() each, which a pipe keeps whole)
// and handler reports (lines of 32 bytes, which another writer may split
// between pages).
struct Pulled {
    std::map<char, std::vector<int>> writerLines;
    std::vector<int> records;
    std::string rest;
};

constexpr std::size_t WriterLine = 1024;
constexpr std::size_t Record = 4096;

Pulled PullApart(const std::string& text) {
    Pulled pulled;
    std::string fromDescriptor1;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '<' && at + WriterLine <= text.size()) {
            pulled.writerLines[text[at + 1]].push_back(std::stoi(text.substr(at + 3, 7)));
            at += WriterLine;
        } else {
            fromDescriptor1 += text[at++];
        }
    }
    for (std::size_t at = 0; at < fromDescriptor1.size();) {
        if (fromDescriptor1[at] == 'F' && at + Record <= fromDescriptor1.size()) {
            pulled.records.push_back(std::stoi(fromDescriptor1.substr(at + 2, 8)));
            at += Record;
        } else {
            pulled.rest += fromDescriptor1[at++];
        }
    }
    return pulled;
}

// `n` in `width` digits, with leading zeros.
std::string Digits(int n, std::size_t width) {
    const std::string digits = std::to_string(n);
    return std::string(width - std::min(width, digits.size()), '0') + digits;
}

bool CountsFromZero(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

// As found in use: writers flood the output pipe (as getOS writers do), a
// thread floods descriptor 1, and signals land in the writers' threads, whose
// handler writes a report to descriptor 1. Nothing waits for ever, and every
// byte arrives once, in order.
TEST(Capture, SignalHandlersInterruptingWritersOfTheOutputPipeWhileAllFloodDoNotDeadlock) {
    const IsolatedRun run = RunIsolated(
        [](Report& report) {
            Handler state;
            // More than the system's pipe holds: with the capture waiting for
            // the interrupted writer, the handler would wait for the capture.
            state.text = ReportText(std::size_t{128} * 1024);
            handler = &state;
            Install(SIGUSR1);
            auto out = std::make_shared<PipedMemoryStream>();
            StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>());

            std::atomic<bool> stop{false};
            constexpr int Writers = 3;
            constexpr int MostLines = 20000;
            std::array<std::atomic<int>, Writers> written{};
            std::vector<std::thread> writers;
            std::vector<pthread_t> writerThreads(Writers);
            std::atomic<int> started{0};
            for (int k = 0; k < Writers; ++k) {
                writers.emplace_back([&, k] {
                    writerThreads[static_cast<std::size_t>(k)] = pthread_self();
                    ++started;
                    platform::io::StreamWriter writer(out);
                    std::string line(WriterLine - 2, 'y');
                    line.back() = '>';
                    for (int n = 0; !stop; ++n) {
                        if (n >= MostLines) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            continue;
                        }
                        line.replace(
                            0, 10,
                            std::string("<") + static_cast<char>('a' + k) + ' ' + Digits(n, 7));
                        writer.WriteLine(line);
                        writer.Flush();
                        ++written[static_cast<std::size_t>(k)];
                    }
                });
            }
            constexpr int Records = 4096;
            std::thread flooder([] {
                std::string record(Record, 'x');
                record.back() = '\n';
                for (int n = 0; n < Records; ++n) {
                    record.replace(0, 10, "F " + Digits(n, 8));
                    IOPANE_REQUIRE(write(1, record.data(), record.size()) ==
                                   static_cast<ssize_t>(record.size()));
                }
            });
            IOPANE_REQUIRE(Await([&] { return started == Writers; }));
            // One at a time: signals sent to a thread before it handles them merge.
            bool handled = true;
            for (int sent = 1; sent <= 300 && handled; ++sent) {
                pthread_kill(writerThreads[static_cast<std::size_t>(sent % Writers)], SIGUSR1);
                handled = Await([&] { return state.printed == sent; });
            }
            report["handlers done"] = Yes(handled);
            flooder.join();
            stop = true;
            for (auto& writer : writers) {
                writer.join();
            }
            capture.Stop();
            handler = nullptr;
            const Pulled pulled = PullApart(Unread(*out));
            for (int k = 0; k < Writers; ++k) {
                const char letter = static_cast<char>('a' + k);
                const auto found = pulled.writerLines.find(letter);
                const std::vector<int> lines =
                    found == pulled.writerLines.end() ? std::vector<int>{} : found->second;
                report[std::string("writer ") + letter] =
                    lines.size() ==
                                static_cast<std::size_t>(written[static_cast<std::size_t>(k)]) &&
                            CountsFromZero(lines)
                        ? "every line once, in order"
                        : "lost or reordered";
            }
            report["records"] = pulled.records.size() == Records && CountsFromZero(pulled.records)
                                    ? "every record once, in order"
                                    : "lost or reordered";
            std::string reports;
            for (int i = 0; i < state.printed; ++i) {
                reports.append(state.text.begin(), state.text.end());
            }
            report["handler reports"] = pulled.rest == reports ? "all, whole" : "lost or split";
        },
        Limit);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("handlers done"), "yes");
    EXPECT_EQ(run.Value("writer a"), "every line once, in order");
    EXPECT_EQ(run.Value("writer b"), "every line once, in order");
    EXPECT_EQ(run.Value("writer c"), "every line once, in order");
    EXPECT_EQ(run.Value("records"), "every record once, in order");
    EXPECT_EQ(run.Value("handler reports"), "all, whole");
}

// ---------------------------------------------------------------------------
// Streams that fill up.

// Refuses a write past `limit` bytes as a MemoryStream refuses one past its
// largest length, changing nothing.
class LimitedStream : public platform::io::MemoryStream {
public:
    explicit LimitedStream(std::int64_t limit) : limit_(limit) {}

    void Write(std::span<const std::byte> buffer, int offset, int count) override {
        const std::lock_guard hold(lock_);
        if (Position() + count > limit_) {
            throw platform::io::StreamTooLongException(
                "Write: the stream would grow to " + std::to_string(Position() + count) +
                " bytes, past its largest length of " + std::to_string(limit_) + " bytes");
        }
        MemoryStream::Write(buffer, offset, count);
    }

    std::string Contents() {
        const std::lock_guard hold(lock_);
        return testing::Text(ToArray());
    }

private:
    std::mutex lock_;
    std::int64_t limit_;
};

constexpr std::int64_t SmallLimit = 4096;

struct FullCase {
    const char* name;
    bool terminal;
    bool outputFull;  // else the error stream
    bool oneStream;
    std::string notice;  // where the notice names the full stream; empty: none
    bool afterInOther;   // what the other descriptor writes reaches the other stream
};

class AStreamThatIsFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(AStreamThatIsFull, IsSaidOnceInTheOtherStreamWhileDrainingGoesOn) {
    const FullCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            auto limited = std::make_shared<LimitedStream>(SmallLimit);
            auto other = std::make_shared<PipedMemoryStream>();
            std::shared_ptr<platform::io::Stream> out = limited;
            std::shared_ptr<platform::io::Stream> err = limited;
            if (!row.oneStream) {
                (row.outputFull ? err : out) = other;
            }
            StandardStreamCapture capture(out, err, CaptureOptions{.terminal = row.terminal});
            const int full = row.outputFull ? 1 : 2;
            // Sixteen times what the system's pipe holds: each write returns
            // only once the capture has drained what came before.
            std::string block(std::size_t{64} * 1024, 'z');
            block.back() = '\n';
            for (int i = 0; i < 16; ++i) {
                IOPANE_REQUIRE(write(full, block.data(), block.size()) ==
                               static_cast<ssize_t>(block.size()));
            }
            report["drained"] = "yes";
            const std::string after = "written after\n";
            IOPANE_REQUIRE(write(3 - full, after.data(), after.size()) ==
                           static_cast<ssize_t>(after.size()));
            try {
                capture.Stop();
                report["error"] = "<none>";
            } catch (const platform::io::StreamTooLongException& e) {
                report["error"] = e.what();
            }
            std::string kept = limited->Contents();
            report["kept"] = std::to_string(kept.size());
            if (row.oneStream && kept.ends_with(after)) {
                kept.resize(kept.size() - after.size());  // it fitted
            }
            report["kept only what was written"] =
                Yes(kept.find_first_not_of("z\n") == std::string::npos);
            report["other"] = Unread(*other);
        },
        Limit);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("drained"), "yes");
    EXPECT_LE(std::stoll(run.Value("kept")), SmallLimit);
    EXPECT_EQ(run.Value("kept only what was written"), "yes");
    const std::string refusal = "Write: the stream would grow to ";
    if (row.notice.empty()) {
        EXPECT_EQ(run.Value("error").rfind(refusal, 0), 0U) << run.Value("error");
        return;
    }
    EXPECT_EQ(run.Value("error"), "<none>");
    const std::string other = run.Value("other");
    const std::string start = "IoPane capture: the stream for " + row.notice +
                              " is full, so what is written there " + "from now on is dropped (" +
                              refusal;
    const std::string end = " bytes, past its largest length of 4096 bytes). To capture for " +
                            std::string("longer, let the window release the output it has ") +
                            "shown.\n" + (row.afterInOther ? "written after\n" : "");
    EXPECT_EQ(other.rfind(start, 0), 0U) << other;
    ASSERT_GE(other.size(), end.size()) << other;
    EXPECT_EQ(other.substr(other.size() - end.size()), end) << other;
    EXPECT_EQ(other.find("IoPane capture", 1), std::string::npos) << "said more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AStreamThatIsFull,
    ::testing::Values(
        FullCase{"TheOutputSaysSoInTheErrorStream", false, true, false, "descriptor 1", true},
        FullCase{"TheErrorSaysSoInTheOutputStream", false, false, false, "descriptor 2", true},
        // Both descriptors lead into the full one: only the notice is left.
        FullCase{"TheTerminalsOutputSaysSoInTheErrorStream", true, true, false,
                 "descriptors 1 and 2", false},
        FullCase{"OneForBothHasNowhereToSaySoAndStopSaysIt", false, true, true, "", false}),
    testing::RowName());

// ---------------------------------------------------------------------------
// The window and the end of the program.

void Offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// Runs `body` in a process of its own whose descriptors 1 and 2 are this
// child's, and says how it ended: "exit 0", "signal 11", or "hung".
std::string InAProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    const bool ended = Await([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "hung";
    }
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

struct ExitCase {
    const char* name;
    bool tee;
};

class ExitWhileEverythingRuns : public ::testing::TestWithParam<ExitCase> {};

// exit() from the main thread while live output shows writers' floods and
// the capture runs: static destructors and stdio's last flush run with the
// writers still going.
TEST_P(ExitWhileEverythingRuns, EndsTheProgramCleanly) {
    const ExitCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            Offscreen();
            for (int attempt = 0; attempt < 5; ++attempt) {
                report["ended " + std::to_string(attempt)] = InAProcess([&row] {
                    // Still alive at exit, as a host's may be. Not shown: painting
                    // starts Qt's pooled threads, whose synchronisation inside
                    // Qt ThreadSanitizer cannot see.
                    static auto* pane = new ::IoPane::IoPane;
                    pane->setLiveOutput(true);
                    static std::unique_ptr<StandardStreamCapture> capture;
                    capture = pane->captureStandardStreams(CaptureOptions{.tee = row.tee});
                    for (int k = 0; k < 2; ++k) {
                        std::thread([writer = pane->getOS()] {
                            for (int n = 0;; ++n) {
                                writer->WriteLine("flood " + std::to_string(n));
                                writer->Flush();
                            }
                        }).detach();
                    }
                    for (int turn = 0; turn < 20; ++turn) {
                        QCoreApplication::processEvents();
                    }
                    std::printf("the last printf\n");
                    std::exit(0);
                });
            }
        },
        Limit);
    ExpectRanCleanly(run);
    std::size_t arrived = 0;
    for (std::size_t at = 0;
         (at = run.originalOut.find("the last printf\n", at)) != std::string::npos; ++at) {
        ++arrived;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(run.Value("ended " + std::to_string(attempt)), "exit 0") << run.originalErr;
    }
    EXPECT_EQ(arrived, row.tee ? 5U : 0U) << run.originalOut;
}

INSTANTIATE_TEST_SUITE_P(Capture, ExitWhileEverythingRuns,
                         ::testing::Values(ExitCase{"WithoutTee", false},
                                           ExitCase{"WithTeeTheLastPrintfArrives", true}),
                         testing::RowName());

TEST(Capture, TheWindowDestroyedMidFloodLeavesTheCaptureFillingItsPipes) {
    const IsolatedRun run = RunIsolated(
        [](Report& report) {
            Offscreen();
            // Not shown, as above: the pane's turns still run; Qt's painting threads do not.
            auto pane = std::make_unique<::IoPane::IoPane>();
            pane->setLiveOutput(true);
            const auto out = IoPaneTestAccess(*pane).OutStream();
            auto capture = pane->captureStandardStreams();
            std::atomic<bool> stop{false};
            std::atomic<int> lines{0};
            std::array<std::atomic<int>, 3> written{};
            std::vector<std::thread> flooders;
            for (std::size_t k = 0; k < written.size(); ++k) {
                flooders.emplace_back([&, k] {
                    std::array<char, 16> line{};
                    for (int n = 0; !stop; ++n) {
                        std::snprintf(line.data(), line.size(), "%c %07d\n",
                                      static_cast<char>('a' + k), n);
                        IOPANE_REQUIRE(write(1, line.data(), 10) == 10);
                        ++written[k];
                        ++lines;
                    }
                });
            }
            while (lines < 20000) {
                QCoreApplication::processEvents();
            }
            pane.reset();
            const int atTheEnd = lines;
            IOPANE_REQUIRE(Await([&] { return lines > atTheEnd + 20000; }));
            stop = true;
            for (auto& flooder : flooders) {
                flooder.join();
            }
            capture->Stop();
            std::map<char, int> next;
            bool inOrder = true;
            const std::string text = testing::Text(out->ToArray());
            for (std::size_t at = 0; at + 10 <= text.size(); at += 10) {
                const char letter = text[at];
                inOrder = inOrder && text[at + 9] == '\n' &&
                          std::stoi(text.substr(at + 2, 7)) == next[letter]++;
            }
            report["every line once, in order"] = Yes(inOrder);
            for (std::size_t k = 0; k < written.size(); ++k) {
                const char letter = static_cast<char>('a' + k);
                report[std::string("all of ") + letter] = Yes(next[letter] == written[k]);
            }
        },
        Limit);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("every line once, in order"), "yes");
    EXPECT_EQ(run.Value("all of a"), "yes");
    EXPECT_EQ(run.Value("all of b"), "yes");
    EXPECT_EQ(run.Value("all of c"), "yes");
}

// `yes` through the capture into a pane keeping 10,000 lines that lets go of
// what it showed, the user-interface thread held up meanwhile (in system()):
// the pipe stays within a few MiB where it once grew by gigabytes until the
// capture had to drop output, and once the window looks again it shows the
// newest lines whole.
TEST(Capture, YesIntoAPaneThatLetsGoOfWhatItShowedStaysBoundedWhileTheWindowIsHeldUp) {
    const IsolatedRun run = RunIsolated(
        [](Report& report) {
            Offscreen();
            auto pane = std::make_unique<::IoPane::IoPane>();
            pane->setMaximumLines(10000);
            pane->setKeepShownOutput(false);
            pane->setLiveOutput(true);
            IoPaneTestAccess access(*pane);
            auto pipe = std::dynamic_pointer_cast<PipedMemoryStream>(access.OutStream());
            IOPANE_REQUIRE(pipe != nullptr);
            auto capture = pane->captureStandardStreams();
            IOPANE_REQUIRE(std::printf("before\n") > 0 && std::fflush(stdout) == 0);
            IOPANE_REQUIRE(Await([&] {
                QCoreApplication::processEvents();
                return access.Pane().Text().ends_with("before\n");
            }));
            const int status = std::system("timeout 2 yes");
            report["yes ran"] = Yes(WIFEXITED(status) && WEXITSTATUS(status) == 124);
            report["length after"] =
                std::to_string(PipedMemoryStreamTestAccess::LockedLength(*pipe));
            report["let go of"] = std::to_string(pipe->releasedBytes());
            IOPANE_REQUIRE(std::printf("after\n") > 0 && std::fflush(stdout) == 0);
            const bool shown = Await([&] {
                QCoreApplication::processEvents();
                return access.Pane().Text().ends_with("after\n");
            });
            report["after shown"] = Yes(shown);
            capture->Stop();
            const std::string text = access.Pane().Text();
            std::size_t notes = 0;
            std::size_t others = 0;
            std::size_t from = 0;
            for (std::size_t feed = text.find('\n'); feed != std::string::npos;
                 from = feed + 1, feed = text.find('\n', from)) {
                const std::string line = text.substr(from, feed - from);
                if (line.find(" not shown \u2026") != std::string::npos) {
                    ++notes;
                } else if (line != "y" && line != "after") {
                    ++others;
                }
            }
            report["notes"] = std::to_string(notes);
            report["other lines"] = std::to_string(others);
            report["lines"] = std::to_string(access.Pane().LineCount());
        },
        Limit);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("yes ran"), "yes");
    EXPECT_EQ(run.Value("after shown"), "yes");
    // Unread at most 2 MiB and what came while it looked, read not yet let go
    // of at most as much again and the release threshold.
    EXPECT_LE(std::stoll(run.Value("length after")), std::int64_t{16} << 20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Far more than the pipe holds went through (a sanitized capture moves
    // a few MiB in the time).
    EXPECT_GT(std::stoll(run.Value("let go of")), std::int64_t{64} << 20) << "yes wrote";
#endif
    // A note is as old as the lines it stands for: the newest 10,000 lines
    // may well all be newer.
    EXPECT_LE(std::stoi(run.Value("notes")), 1);
    EXPECT_EQ(run.Value("other lines"), "0") << "nothing torn, nothing else";
    EXPECT_LE(std::stoi(run.Value("lines")), 10000);
}

}  // namespace
}  // namespace IoPane
