// SPDX-License-Identifier: MIT
// The window's log on disk: every byte once and in order across rotations in
// either mode, error lines marked, the refusals, an unwritable folder, a full
// disk, a disk slower than the output, and the window going while its log
// thread writes. Every wait pumps the event loop within a deadline; nothing
// is timed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "log/LogFolders.h"
#include "pane/LineStore.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/LogCalls.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "support/QuietPane.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using ::IoPane::testing::FreshFolder;
using ::IoPane::testing::Read;
namespace fs = std::filesystem;
using ::IoPane::testing::PrintTo;
using testing::PumpUntil;
using testing::ShowQuietly;

// Every file of the log joined, oldest first.
std::string WholeLog(const fs::path& path, int keep) {
    std::string all;
    for (int n = keep; n >= 1; --n) {
        fs::path old = path;
        old += "." + std::to_string(n);
        if (fs::exists(old)) {
            all += Read(old);
        }
    }
    return all + Read(path);
}

int FilesOf(const fs::path& path) {
    return static_cast<int>(std::distance(fs::directory_iterator(path.parent_path()), {}));
}

// The pane's lines, and which are error lines.
std::vector<std::pair<std::string, bool>> PaneLines(IoPaneTestAccess& access) {
    std::vector<std::pair<std::string, bool>> lines;
    const pane::LineStore& store = access.Store();
    for (pane::LineNumber line = store.First(); line < store.End(); ++line) {
        lines.emplace_back(std::string(store.Text(line)),
                           (store.Flags(line) & pane::kErrorLine) != 0);
    }
    return lines;
}

int PaneLinesWith(IoPaneTestAccess& access, const std::string& part, bool error) {
    const auto lines = PaneLines(access);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.first.find(part) != std::string::npos && line.second == error;
    }));
}

class PaneLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<IoPane>();
        access = std::make_unique<IoPaneTestAccess>(*pane);
        ShowQuietly(*pane);
    }
    void TearDown() override {
        access.reset();
        pane.reset();
    }
    std::unique_ptr<IoPane> pane;
    std::unique_ptr<IoPaneTestAccess> access;
};

struct FloodCase {
    const char* name;
    bool live;
    bool keepShown;
    int maximumLines;
};

class EveryByte : public PaneLogTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(EveryByte, OnceAndInOrderAcrossRotations) {
    const FloodCase& c = GetParam();
    const fs::path folder = FreshFolder("log", std::string("every-") + c.name);
    const fs::path path = folder / "run.log";
    pane->setLiveOutput(c.live);
    pane->setKeepShownOutput(c.keepShown);
    pane->setMaximumLines(c.maximumLines);
    constexpr int kKeep = 1000;
    pane->setLogFile(path.string(), LogOptions{.maxBytes = 64 * 1024,
                                               .keep = kKeep,
                                               .plainText = false,
                                               .queueBytes = std::size_t{64} << 20});
    EXPECT_EQ(pane->logFile(), path.string());
    std::string expected = "test inside\r\n";
    auto out = pane->getOS();
    constexpr int kLines = 40000;
    for (int i = 0; i < kLines; ++i) {
        expected += "line " + std::to_string(i) + " of the flood, written from a host thread\r\n";
    }
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < kLines; ++i) {
            out->WriteLine("line " + std::to_string(i) +
                           " of the flood, written from a host thread");
            out->Flush();
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    host.join();
    // Some of it shown or not: the log does not wait for the pane.
    QCoreApplication::processEvents();
    pane->clearLogFile();
    EXPECT_EQ(pane->logFile(), "");
    const std::string log = WholeLog(path, kKeep);
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_TRUE(log == expected) << "the log differs from what was written";
    EXPECT_GT(FilesOf(path), 20);
    EXPECT_LE(fs::file_size(path), 64U * 1024);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EveryByte,
    ::testing::Values(FloodCase{"with_enter_and_nothing_read", false, true, 0},
                      FloodCase{"live", true, true, 0},
                      FloodCase{"live_letting_go_of_what_was_shown_with_a_line_limit", true, false,
                                100}),
    ::IoPane::testing::RowName());

TEST_F(PaneLogTest, ErrorLinesAreMarkedAndComeInTheOrderWritten) {
    const fs::path folder = FreshFolder("log", "errors");
    const fs::path path = folder / "run.log";
    pane->setLiveOutput(true);
    pane->setLogFile(path.string());
    auto out = pane->getOS();
    auto err = pane->getES();
    out->Write("name? ");
    out->Flush();
    err->WriteLine("no terminal");
    err->Flush();
    out->WriteLine("\x1b[32mok\x1b[0m");
    out->Flush();
    pane->clearLogFile();
    EXPECT_EQ(Read(path), "test inside\r\nname? \n[err] no terminal\r\nok\r\n");
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, AnExistingLogIsAppendedTo) {
    const fs::path folder = FreshFolder("log", "append");
    const fs::path path = folder / "run.log";
    std::ofstream(path, std::ios::binary) << "from before\n";
    pane->setLogFile(path.string());
    pane->getOS();
    pane->clearLogFile();
    EXPECT_EQ(Read(path), "from before\ntest inside\r\n");
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, ANewLogReplacesTheOldOneWhichGetsWhatCameBefore) {
    const fs::path folder = FreshFolder("log", "replace");
    pane->setLogFile((folder / "first.log").string());
    auto out = pane->getOS();
    pane->setLogFile((folder / "second.log").string());
    out->WriteLine("later");
    out->Flush();
    pane->clearLogFile();
    EXPECT_EQ(Read(folder / "first.log"), "test inside\r\n");
    EXPECT_EQ(Read(folder / "second.log"), "later\r\n");
    fs::remove_all(folder);
}

struct RefusalCase {
    const char* name;
    std::string reason;
};

class NotARegularFile : public PaneLogTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NotARegularFile, IsRefusedAsSaveOutputRefusesItAndTheLogSoFarGoesOn) {
    const RefusalCase& c = GetParam();
    const fs::path folder = FreshFolder("log", std::string("refused-") + c.name);
    const fs::path kept = folder / "kept.log";
    pane->setLogFile(kept.string());
    fs::path target = folder / "target";
    if (std::string(c.name) == "a_fifo") {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else if (std::string(c.name) == "a_device") {
        target = "/dev/null";
    } else if (std::string(c.name) == "a_folder") {
        fs::create_directory(target);
    } else {
        fs::create_symlink(folder / "nothing", target);
    }
    const auto before = PaneLines(*access);
    try {
        pane->setLogFile(target.string());
        ADD_FAILURE() << "logging to " << target;
    } catch (const platform::io::IOException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not log the output to " + target.string() + ": " +
                      (std::string(c.name) == "a_link_to_nothing"
                           ? "it is a symbolic link to " + (folder / "nothing").string() +
                                 ", which does not exist"
                           : c.reason));
    }
    EXPECT_EQ(PaneLines(*access), before);
    EXPECT_EQ(pane->logFile(), kept.string());
    pane->getOS();
    pane->clearLogFile();
    EXPECT_EQ(Read(kept), "test inside\r\n");
    EXPECT_FALSE(fs::exists(folder / "nothing"));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NotARegularFile,
    ::testing::Values(RefusalCase{"a_fifo", "it is not a regular file (a FIFO)"},
                      RefusalCase{"a_device", "it is not a regular file (a character device)"},
                      RefusalCase{"a_folder", "Is a directory"},
                      RefusalCase{"a_link_to_nothing", ""}),
    ::IoPane::testing::RowName());

TEST_F(PaneLogTest, ALinkToAFileLogsIntoThatFile) {
    const fs::path folder = FreshFolder("log", "link");
    std::ofstream(folder / "real.log") << "";
    fs::create_symlink(folder / "real.log", folder / "link.log");
    pane->setLogFile((folder / "link.log").string());
    EXPECT_EQ(pane->logFile(), (folder / "real.log").string());
    pane->getOS();
    pane->clearLogFile();
    EXPECT_EQ(Read(folder / "real.log"), "test inside\r\n");
    EXPECT_TRUE(fs::is_symlink(folder / "link.log"));
    fs::remove_all(folder);
}

struct BadOptionsCase {
    const char* name;
    std::string path;
    LogOptions options;
    bool outOfRange;
    std::string message;
};

class BadOptions : public PaneLogTest, public ::testing::WithParamInterface<BadOptionsCase> {};

TEST_P(BadOptions, AreRefusedSayingWhatAndChangeNothing) {
    const BadOptionsCase& c = GetParam();
    try {
        pane->setLogFile(c.path, c.options);
        ADD_FAILURE() << "accepted";
    } catch (const platform::ArgumentOutOfRangeException& e) {
        EXPECT_TRUE(c.outOfRange);
        EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const platform::ArgumentException& e) {
        EXPECT_FALSE(c.outOfRange);
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(pane->logFile(), "");
    EXPECT_FALSE(fs::exists("/tmp/iopane-log-never-made.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(
        BadOptionsCase{"an_empty_path", "", {}, false, "IoPane::setLogFile: the path is empty"},
        BadOptionsCase{"a_negative_keep",
                       "/tmp/iopane-log-never-made.log",
                       {.keep = -1},
                       true,
                       "IoPane::setLogFile: cannot keep -1 old files; give 0 to 1000"},
        BadOptionsCase{"a_keep_past_1000",
                       "/tmp/iopane-log-never-made.log",
                       {.keep = 1001},
                       true,
                       "IoPane::setLogFile: cannot keep 1001 old files; give 0 to 1000"},
        BadOptionsCase{"a_tiny_queue",
                       "/tmp/iopane-log-never-made.log",
                       {.queueBytes = 100},
                       true,
                       "IoPane::setLogFile: a queue of 100 bytes is too small; give 4096 or "
                       "more"}),
    ::IoPane::testing::RowName());

// The system's calls, but for what the test makes fail or hold up.
class TestDisk : public platform::io::LogCalls {
public:
    std::error_code OpenAppend(const fs::path& path, std::FILE*& file,
                               std::uint64_t& size) override {
        if (refuseOpen) {
            return *refuseOpen;
        }
        return System().OpenAppend(path, file, size);
    }
    std::error_code Write(std::FILE* file, const char* data, std::size_t size,
                          std::size_t& written) override {
        {
            std::unique_lock hold(lock);
            ++writes;
            changed.notify_all();
            changed.wait(hold, [this] { return !held; });
            if (full) {
                refused += size;
                changed.notify_all();
                written = 0;
                return std::make_error_code(std::errc::no_space_on_device);
            }
        }
        return System().Write(file, data, size, written);
    }
    std::error_code Close(std::FILE* file) override { return System().Close(file); }
    std::error_code Rename(const fs::path& from, const fs::path& to) override {
        return System().Rename(from, to);
    }
    std::error_code Remove(const fs::path& path) override { return System().Remove(path); }

    void Set(bool hold, bool fullNow) {
        const std::lock_guard guard(lock);
        held = hold;
        full = fullNow;
        changed.notify_all();
    }
    bool WaitForWrites(int count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return writes >= count; });
    }

    bool WaitForRefused(std::size_t bytes) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return refused >= bytes; });
    }

    std::optional<std::error_code> refuseOpen;
    std::size_t refused = 0;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool full = false;
    int writes = 0;
};

// A folder the log cannot make its file in, when this process can have one:
// a read-only mount for root (whom permissions do not stop), else a folder
// without write permission.
std::optional<fs::path> UnwritableFolder(const fs::path& folder) {
    const fs::path made = folder / "unwritable";
    fs::create_directory(made);
    if (::geteuid() != 0) {
        fs::permissions(made, fs::perms::owner_read | fs::perms::owner_exec);
        return made;
    }
    if (::mount("tmpfs", made.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0) {
        return made;
    }
    return std::nullopt;
}

TEST_F(PaneLogTest, AnUnwritableFolderIsRefusedWithTheSystemsReason) {
    const fs::path folder = FreshFolder("log", "unwritable");
    const std::optional<fs::path> unwritable = UnwritableFolder(folder);
    if (!unwritable) {
        GTEST_SKIP() << "no folder this process cannot write to (root without mounts)";
    }
    const fs::path target = *unwritable / "run.log";
    try {
        pane->setLogFile(target.string());
        ADD_FAILURE() << "logging into " << target;
    } catch (const platform::io::IOException& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message == "could not log the output to " + target.string() +
                                   ": Read-only file system" ||
                    message ==
                        "could not log the output to " + target.string() + ": Permission denied")
            << message;
    }
    EXPECT_EQ(pane->logFile(), "");
    EXPECT_FALSE(fs::exists(target));
    if (::geteuid() == 0) {
        ::umount(unwritable->c_str());
    } else {
        fs::permissions(*unwritable, fs::perms::owner_all);
    }
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, AFolderThatRefusesTheFileThroughTheSeamIsRefusedToo) {
    const fs::path folder = FreshFolder("log", "refusing");
    TestDisk disk;
    disk.refuseOpen = std::make_error_code(std::errc::permission_denied);
    access->SetLogCalls(&disk);
    const std::string target = (folder / "run.log").string();
    EXPECT_THROW(
        {
            try {
                pane->setLogFile(target);
            } catch (const platform::io::IOException& e) {
                EXPECT_EQ(std::string(e.what()),
                          "could not log the output to " + target + ": Permission denied");
                throw;
            }
        },
        platform::io::IOException);
    access->SetLogCalls(nullptr);
    EXPECT_EQ(pane->logFile(), "");
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, AFullDiskIsToldOnceInTheErrorColourAndTheLogGoesOnOnceItTakesBytes) {
    // An injected write that fails with "no space left on device", then
    // succeeds again; the real full disk, a small tmpfs, is below.
    const fs::path folder = FreshFolder("log", "full-seam");
    const fs::path path = folder / "run.log";
    TestDisk disk;
    access->SetLogCalls(&disk);
    pane->setLiveOutput(true);
    pane->setLogFile(path.string(), {.plainText = false});
    access->SetLogCalls(nullptr);
    disk.Set(false, true);
    auto out = pane->getOS();
    const std::string lost = "test inside\r\nlost 0\r\nlost 1\r\nlost 2\r\n";
    for (int i = 0; i < 3; ++i) {
        out->WriteLine("lost " + std::to_string(i));
        out->Flush();
    }
    ASSERT_TRUE(disk.WaitForRefused(lost.size()));
    ASSERT_TRUE(PumpUntil([&] { return PaneLinesWith(*access, "lost 2", false) == 1; }));
    ASSERT_TRUE(
        PumpUntil([&] { return PaneLinesWith(*access, "No space left on device", true) == 1; }));
    disk.Set(false, false);
    out->WriteLine("kept");
    out->Flush();
    pane->clearLogFile();
    const std::string notice = "\u2026 " + std::to_string(lost.size()) + " bytes not logged \u2026";
    EXPECT_EQ(Read(path), notice + "\nkept\r\n");
    ASSERT_TRUE(PumpUntil([&] { return PaneLinesWith(*access, notice, false) == 1; }));
    EXPECT_EQ(PaneLinesWith(*access, "No space left on device", true), 1) << "told once";
    EXPECT_EQ(PaneLinesWith(*access,
                            "The log " + path.string() +
                                " could not be written: No space left on device; it goes on "
                                "once the disk takes it again.",
                            true),
              1);
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, AFullTmpfsIsToldOnceAndThePaneGoesOn) {
    const fs::path folder = FreshFolder("log", "full-tmpfs");
    const fs::path small = folder / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here; the seam's full disk is tested above";
    }
    const fs::path path = small / "run.log";
    pane->setLiveOutput(true);
    pane->setLogFile(path.string(), {.maxBytes = 0});
    auto out = pane->getOS();
    constexpr int kLines = 4000;  // about 200 KB, three times the disk
    for (int i = 0; i < kLines; ++i) {
        out->WriteLine("line " + std::to_string(i) + " that the disk cannot hold all of");
        out->Flush();
    }
    ASSERT_TRUE(PumpUntil([&] {
        return PaneLinesWith(*access, "line " + std::to_string(kLines - 1) + " ", false) == 1;
    }));
    ASSERT_TRUE(
        PumpUntil([&] { return PaneLinesWith(*access, "No space left on device", true) == 1; }));
    pane->clearLogFile();
    QCoreApplication::processEvents();
    EXPECT_EQ(PaneLinesWith(*access, "No space left on device", true), 1);
    const std::string log = Read(path);
    EXPECT_GT(log.size(), 32U * 1024);
    EXPECT_LE(log.size(), 64U * 1024);
    EXPECT_EQ(log.rfind("test inside\r\nline 0 that", 0), 0U) << "the start is there, whole";
    ::umount(small.c_str());
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, ADiskSlowerThanTheOutputDropsWhatDoesNotFitAndOneLineSaysHowMuch) {
    const fs::path folder = FreshFolder("log", "slow");
    const fs::path path = folder / "run.log";
    TestDisk disk;
    access->SetLogCalls(&disk);
    pane->setLiveOutput(true);
    pane->setLogFile(path.string(), {.plainText = false, .queueBytes = 4096});
    access->SetLogCalls(nullptr);
    disk.Set(true, false);  // the disk takes nothing until let go
    auto out = pane->getOS();
    ASSERT_TRUE(disk.WaitForWrites(1));  // "test inside" is on its way, and held
    std::string written;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 1000; ++i) {
            const std::string line = "line " + std::to_string(i) + " for a disk that holds on";
            written += line + "\r\n";
            out->WriteLine(line);
            out->Flush();
        }
        done = true;
    });
    // The writer never waits for the disk, which is held all along.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    host.join();
    disk.Set(false, false);
    pane->clearLogFile();
    const std::string log = Read(path);
    const std::size_t notice = log.find("\u2026 ");
    ASSERT_NE(notice, std::string::npos) << log;
    const std::size_t noticeEnd = log.find('\n', notice);
    const std::string kept = log.substr(0, notice) + log.substr(noticeEnd + 1);
    // What the log kept is what came first, then the notice, and nothing
    // after it that was not written after what it kept.
    ASSERT_EQ(kept.rfind("test inside\r\n", 0), 0U);
    const std::string rest = kept.substr(13);
    EXPECT_EQ(written.rfind(rest, 0), 0U) << "the queue's bytes are the first ones written";
    const std::uint64_t dropped = written.size() - rest.size();
    const std::string line = log.substr(notice, noticeEnd - notice);
    std::string digits = std::to_string(dropped);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    EXPECT_EQ(line, "\u2026 " + digits + " bytes not logged \u2026");
    EXPECT_EQ(log.find("\u2026 ", noticeEnd), std::string::npos) << "one line";
    EXPECT_LE(rest.size(), 4096U);
    ASSERT_TRUE(PumpUntil([&] { return PaneLinesWith(*access, line, false) == 1; }));
    fs::remove_all(folder);
}

TEST_F(PaneLogTest, AWriteLargerThanTheQueueIsDroppedAndToldWithoutWaitingForMore) {
    const fs::path folder = FreshFolder("log", "larger");
    const fs::path path = folder / "run.log";
    pane->setLiveOutput(true);
    pane->setLogFile(path.string(), {.plainText = false, .queueBytes = 4096});
    auto err = pane->getES();
    err->WriteLine(std::string(10000, 'x'));
    err->Flush();
    const std::string notice = "\u2026 10,002 bytes not logged \u2026";
    // Told by the log's thread on its own, before the log ends.
    ASSERT_TRUE(PumpUntil([&] { return PaneLinesWith(*access, notice, false) == 1; }));
    pane->clearLogFile();
    EXPECT_EQ(Read(path), notice + "\n");
    fs::remove_all(folder);
}

TEST(PaneLogGoing, TheWindowDestroyedWhileItsLogThreadWritesLeavesAWholeLog) {
    const fs::path folder = FreshFolder("log", "going");
    const fs::path path = folder / "run.log";
    std::shared_ptr<platform::io::TextWriter> out;
    std::atomic<int> lines{0};
    std::atomic<bool> stop{false};
    std::thread host;
    {
        IoPane pane;
        ShowQuietly(pane);
        pane.setLiveOutput(true);
        pane.setLogFile(path.string(), {.maxBytes = 16 * 1024, .keep = 1000});
        out = pane.getOS();
        host = std::thread([&] {
            while (!stop) {
                out->WriteLine("line " + std::to_string(lines.load()));
                out->Flush();
                ++lines;
            }
        });
        ASSERT_TRUE(PumpUntil([&] { return lines.load() > 20000; }));
    }
    // The writer goes on into a pipe nothing reads or logs any more.
    const int atEnd = lines.load();
    ASSERT_TRUE(PumpUntil([&] { return lines.load() > atEnd + 1000; }));
    stop = true;
    host.join();
    const std::string log = WholeLog(path, 1000);
    std::string expected = "test inside\r\n";
    int count = 0;
    while (expected.size() < log.size()) {
        expected += "line " + std::to_string(count++) + "\r\n";
    }
    EXPECT_TRUE(log == expected) << "the log is the first lines written, whole";
    EXPECT_GE(count, 20000);
    EXPECT_LT(count, lines.load());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace IoPane
