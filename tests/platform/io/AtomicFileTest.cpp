// SPDX-License-Identifier: MIT
// Saving a file whole or not at all: real folders for what the system refuses
// by itself, and a seam for what it refuses only now and then (a full disk).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#endif

#include "platform/ArgumentException.h"
#include "platform/io/AtomicFile.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/SaveCalls.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

namespace fs = std::filesystem;
using ::IoPane::testing::PrintTo;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}
fs::path Path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(Utf8(entry.path().filename()));
    }
    return names;
}

// The message of the IOException that `save` throws, or nothing.
template <class Save>
std::optional<std::string> Failure(Save save) {
    try {
        save();
    } catch (const IOException& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Each test gets a folder of its own, removed afterwards.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 (std::string("iopane-save-") + test->test_suite_name() + "-" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder.parent_path());
        fs::create_directory(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    std::string In(const std::string& name) const { return Utf8(folder / Path(name)); }

    fs::path folder;
};

TEST_F(AtomicFileTest, SavesTheBytesExactlyToANewFile) {
    const std::string bytes("line one\r\nzwei: grüße\n\0binary\xFF", 32);
    AtomicFile::Save(In("out.txt"), bytes, "the output");
    EXPECT_EQ(ReadAll(folder / "out.txt"), bytes);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"out.txt"}) << "no temporary file is left";
}

TEST_F(AtomicFileTest, SavesEmptyTextAsAnEmptyFile) {
    AtomicFile::Save(In("empty.txt"), "", "the output");
    EXPECT_TRUE(fs::exists(folder / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0U);
}

TEST_F(AtomicFileTest, SavesUnderANameBeyondAscii) {
    AtomicFile::Save(In("ausgabe-ü-出力.txt"), "text", "the output");
    EXPECT_EQ(ReadAll(folder / Path("ausgabe-ü-出力.txt")), "text");
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWhole) {
    WriteAll(folder / "out.txt", std::string(10000, 'o'));
    AtomicFile::Save(In("out.txt"), "new", "the output");
    EXPECT_EQ(ReadAll(folder / "out.txt"), "new");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"out.txt"});
}

#ifndef _WIN32
TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissions) {
    WriteAll(folder / "private.log", "old");
    fs::permissions(folder / "private.log", fs::perms::owner_read | fs::perms::owner_write);
    AtomicFile::Save(In("private.log"), "new", "the output");
    EXPECT_EQ(fs::status(folder / "private.log").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST_F(AtomicFileTest, AFolderThatDoesNotExistIsNamedWithTheSystemsReason) {
    const std::string path = In("no/such/dir/out.txt");
    EXPECT_EQ(Failure([&] { AtomicFile::Save(path, "text", "the output"); }),
              "could not save the output to " + path + ": No such file or directory");
    EXPECT_TRUE(Listing(folder).empty());
}

TEST_F(AtomicFileTest, APathThatIsAFolderIsRefusedAndTheFolderKept) {
    fs::create_directory(folder / "taken");
    WriteAll(folder / "taken" / "inside.txt", "kept");
    const std::string path = In("taken");
    EXPECT_EQ(Failure([&] { AtomicFile::Save(path, "text", "the output"); }),
              "could not save the output to " + path + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_EQ(ReadAll(folder / "taken" / "inside.txt"), "kept");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"taken"});
}

TEST_F(AtomicFileTest, AFolderWithoutWritePermissionIsRefusedAndItsFileKept) {
    WriteAll(folder / "out.txt", "old");
    fs::permissions(folder,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        // Root, and systems whose folders ignore the bit, write anyway: then
        // only the seam's refusal below says what a user would be told.
        std::ofstream probe(folder / "probe");
        if (probe) {
            probe.close();
            fs::remove(folder / "probe");
            GTEST_SKIP() << "this process may write into a read-only folder (running as root?); "
                            "the refusal is tested through the seam";
        }
    }
    const std::string path = In("out.txt");
    EXPECT_EQ(Failure([&] { AtomicFile::Save(path, "new", "the output"); }),
              "could not save the output to " + path + ": Permission denied");
    EXPECT_EQ(ReadAll(folder / "out.txt"), "old");
}

TEST_F(AtomicFileTest, AnEmptyPathIsAnArgumentError) {
    EXPECT_THROW(AtomicFile::Save("", "text", "the output"), platform::ArgumentException);
}

// The system's calls, but for one step that fails as told; it keeps what was
// opened and closed, created and removed.
class FailingSaveCalls : public SaveCalls {
public:
    enum class Step { None, Create, Write, Flush, Close, Rename, Remove };

    Step failing = Step::None;
    std::error_code error;
    int failuresLeft = 1 << 30;  // how many calls of the failing step fail
    std::vector<fs::path> created;
    int open = 0;

    std::error_code CreateNew(const fs::path& path, std::FILE*& file) override {
        if (auto failure = Fail(Step::Create)) {
            return failure;
        }
        const std::error_code result = System().CreateNew(path, file);
        if (!result) {
            created.push_back(path);
            ++open;
        }
        return result;
    }
    std::error_code Write(std::FILE* file, const char* data, std::size_t size) override {
        if (auto failure = Fail(Step::Write)) {
            // As a full disk does: part of the bytes went.
            static_cast<void>(System().Write(file, data, size / 2));
            return failure;
        }
        return System().Write(file, data, size);
    }
    std::error_code Flush(std::FILE* file) override {
        if (auto failure = Fail(Step::Flush)) {
            return failure;
        }
        return System().Flush(file);
    }
    std::error_code Close(std::FILE* file) override {
        --open;
        const std::error_code result = System().Close(file);
        if (auto failure = Fail(Step::Close)) {
            return failure;
        }
        return result;
    }
    std::error_code Rename(const fs::path& from, const fs::path& to) override {
        if (auto failure = Fail(Step::Rename)) {
            return failure;
        }
        return System().Rename(from, to);
    }
    std::error_code Remove(const fs::path& path) override {
        if (auto failure = Fail(Step::Remove)) {
            return failure;
        }
        return System().Remove(path);
    }

private:
    std::error_code Fail(Step step) {
        if (step == failing && failuresLeft > 0) {
            --failuresLeft;
            return error;
        }
        return {};
    }
};
using Step = FailingSaveCalls::Step;

struct FailingStep {
    std::string name;
    Step step;
    std::errc error;
    std::string reason;  // what the user reads
    bool fileBefore = true;
};

class AtomicFileFailure : public AtomicFileTest,
                          public ::testing::WithParamInterface<FailingStep> {};

TEST_P(AtomicFileFailure, LeavesTheTargetAsItWasAndNoTemporaryFile) {
    const FailingStep& row = GetParam();
    if (row.fileBefore) {
        WriteAll(folder / "out.txt", "old content");
    }
    FailingSaveCalls calls;
    calls.failing = row.step;
    calls.error = std::make_error_code(row.error);
    const std::string path = In("out.txt");
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, std::string(100000, 'n'), "the output"); }),
              "could not save the output to " + path + ": " + row.reason);
    if (row.fileBefore) {
        EXPECT_EQ(ReadAll(folder / "out.txt"), "old content");
        EXPECT_EQ(Listing(folder), std::set<std::string>{"out.txt"});
    } else {
        EXPECT_TRUE(Listing(folder).empty());
    }
    EXPECT_EQ(calls.open, 0) << "every file opened was closed";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicFileFailure,
    ::testing::Values(FailingStep{"a_folder_that_refuses_a_new_file", Step::Create,
                                  std::errc::permission_denied, "Permission denied"},
                      FailingStep{"a_full_disk_on_write", Step::Write,
                                  std::errc::no_space_on_device, "No space left on device"},
                      FailingStep{"a_full_disk_on_write_with_no_file_before", Step::Write,
                                  std::errc::no_space_on_device, "No space left on device", false},
                      FailingStep{"a_full_disk_on_flush", Step::Flush,
                                  std::errc::no_space_on_device, "No space left on device"},
                      FailingStep{"a_full_disk_on_close", Step::Close,
                                  std::errc::no_space_on_device, "No space left on device"},
                      FailingStep{"a_device_error_on_close_with_no_file_before", Step::Close,
                                  std::errc::io_error, "Input/output error", false},
                      FailingStep{"a_rename_that_is_refused", Step::Rename,
                                  std::errc::permission_denied, "Permission denied"}),
    ::IoPane::testing::RowName());

TEST_F(AtomicFileTest, ANameAlreadyTakenIsTriedAgainWithAnother) {
    FailingSaveCalls calls;
    calls.failing = Step::Create;
    calls.error = std::make_error_code(std::errc::file_exists);
    calls.failuresLeft = 2;
    SaveAtomically(calls, In("out.txt"), "text", "the output");
    EXPECT_EQ(ReadAll(folder / "out.txt"), "text");
    EXPECT_EQ(calls.failuresLeft, 0);
}

TEST_F(AtomicFileTest, GivesUpWhenEveryNameIsTaken) {
    FailingSaveCalls calls;
    calls.failing = Step::Create;
    calls.error = std::make_error_code(std::errc::file_exists);
    const std::string path = In("out.txt");
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, "text", "the output"); }),
              "could not save the output to " + path + ": File exists");
    EXPECT_TRUE(Listing(folder).empty());
}

TEST_F(AtomicFileTest, TemporaryNamesDifferEachTimeAndSitBesideTheTarget) {
    FailingSaveCalls calls;
    for (int i = 0; i < 3; ++i) {
        SaveAtomically(calls, In("out.txt"), "text", "the output");
    }
    ASSERT_EQ(calls.created.size(), 3U);
    EXPECT_EQ(std::set<fs::path>(calls.created.begin(), calls.created.end()).size(), 3U);
    for (const fs::path& temporary : calls.created) {
        EXPECT_EQ(temporary.parent_path(), folder);
        EXPECT_NE(temporary.filename(), "out.txt");
    }
}

TEST_F(AtomicFileTest, ATemporaryFileThatCannotBeRemovedIsNamedToo) {
    // The write fails, then so does the removal: both are told, the first as the reason.
    class WriteAndRemoveFail : public FailingSaveCalls {
        std::error_code Write(std::FILE*, const char*, std::size_t) override {
            return std::make_error_code(std::errc::no_space_on_device);
        }
    } calls;
    calls.failing = Step::Remove;
    calls.error = std::make_error_code(std::errc::permission_denied);
    const std::string path = In("out.txt");
    const std::optional<std::string> message =
        Failure([&] { SaveAtomically(calls, path, "text", "the output"); });
    ASSERT_EQ(calls.created.size(), 1U);
    EXPECT_EQ(message, "could not save the output to " + path +
                           ": No space left on device (and the temporary file " +
                           Utf8(calls.created[0]) + " could not be removed: Permission denied)");
}

#ifndef _WIN32
// What is at a path, a final link not followed.
fs::file_type TypeAt(const fs::path& path) {
    return fs::symlink_status(path).type();
}

// A target that is there and is no regular file, or leads to none: made by
// `make` in the test's folder, which returns the path to save to (relative to
// the folder), or nothing when this system cannot make it here.
struct RefusedTarget {
    std::string name;
    std::function<std::optional<std::string>(const fs::path& folder)> make;
    std::string reason;  // after "could not save the output to PATH: "; FOLDER is the test's
};

class AtomicFileRefusal : public AtomicFileTest,
                          public ::testing::WithParamInterface<RefusedTarget> {};

TEST_P(AtomicFileRefusal, BeforeAnythingIsWrittenNamingWhatItIs) {
    const RefusedTarget& row = GetParam();
    const std::optional<std::string> made = row.make(folder);
    if (!made) {
        GTEST_SKIP() << "this process cannot make " << row.name << " here";
    }
    std::map<std::string, fs::file_type> before;
    for (const std::string& name : Listing(folder)) {
        before[name] = TypeAt(folder / name);
    }
    FailingSaveCalls calls;
    const std::string path = In(*made);
    std::string reason = row.reason;
    if (const auto at = reason.find("FOLDER"); at != std::string::npos) {
        reason.replace(at, 6, Utf8(folder));
    }
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, "text", "the output"); }),
              "could not save the output to " + path + ": " + reason);
    EXPECT_TRUE(calls.created.empty()) << "no temporary file was even made";
    std::map<std::string, fs::file_type> after;
    for (const std::string& name : Listing(folder)) {
        after[name] = TypeAt(folder / name);
    }
    EXPECT_EQ(after, before) << "every node is still there, of the same type";
}

std::optional<std::string> Fifo(const fs::path& at) {
    if (::mkfifo(at.c_str(), 0600) != 0) {
        return std::nullopt;
    }
    return Utf8(at.filename());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileRefusal,
    ::testing::Values(
        RefusedTarget{"a_fifo", [](const fs::path& f) { return Fifo(f / "fifo"); },
                      "it is not a regular file (a FIFO)"},
        RefusedTarget{"a_character_device",
                      [](const fs::path& f) -> std::optional<std::string> {
                          // The null device's numbers: harmless even if written.
                          if (::mknod((f / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                              return std::nullopt;  // not root, or a container without mknod
                          }
                          return "null";
                      },
                      "it is not a regular file (a character device)"},
        RefusedTarget{"a_symbolic_link_to_a_fifo",
                      [](const fs::path& f) -> std::optional<std::string> {
                          if (!Fifo(f / "fifo")) {
                              return std::nullopt;
                          }
                          fs::create_symlink("fifo", f / "link");
                          return "link";
                      },
                      "it is a symbolic link to FOLDER/fifo, which is not a regular file (a FIFO)"},
        RefusedTarget{"a_symbolic_link_to_the_null_device",
                      [](const fs::path& f) -> std::optional<std::string> {
                          fs::create_symlink("/dev/null", f / "link");
                          return "link";
                      },
                      "it is a symbolic link to /dev/null, which is not a regular file (a "
                      "character device)"},
        RefusedTarget{"a_symbolic_link_to_a_directory",
                      [](const fs::path& f) -> std::optional<std::string> {
                          fs::create_directory(f / "dir");
                          fs::create_directory_symlink("dir", f / "link");
                          return "link";
                      },
                      "it is a symbolic link to FOLDER/dir, which is not a regular file (a "
                      "directory)"},
        RefusedTarget{"a_dangling_symbolic_link",
                      [](const fs::path& f) -> std::optional<std::string> {
                          fs::create_symlink("missing.txt", f / "link");
                          return "link";
                      },
                      "it is a symbolic link to FOLDER/missing.txt, which does not exist"},
        RefusedTarget{"a_symbolic_link_to_itself",
                      [](const fs::path& f) -> std::optional<std::string> {
                          fs::create_symlink("loop", f / "loop");
                          return "loop";
                      },
                      "Too many levels of symbolic links"}),
    ::IoPane::testing::RowName());

TEST_F(AtomicFileTest, TheNullDeviceIsRefusedAndStaysADevice) {
    // Only the refusal: nothing must ever be written there by a test.
    ASSERT_EQ(TypeAt("/dev/null"), fs::file_type::character);
    FailingSaveCalls calls;
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, "/dev/null", "text", "the output"); }),
              "could not save the output to /dev/null: it is not a regular file (a character "
              "device)");
    EXPECT_TRUE(calls.created.empty());
    EXPECT_EQ(TypeAt("/dev/null"), fs::file_type::character);
}

TEST_F(AtomicFileTest, ASymbolicLinkIsFollowedAndItsTargetReplacedWhole) {
    fs::create_directory(folder / "real");
    fs::create_directory(folder / "links");
    WriteAll(folder / "real" / "out.txt", std::string(10000, 'o'));
    fs::permissions(folder / "real" / "out.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("../real/out.txt", folder / "links" / "out.txt");
    FailingSaveCalls calls;
    SaveAtomically(calls, In("links/out.txt"), "new", "the output");

    EXPECT_EQ(TypeAt(folder / "links" / "out.txt"), fs::file_type::symlink);
    EXPECT_EQ(fs::read_symlink(folder / "links" / "out.txt"), "../real/out.txt");
    EXPECT_EQ(ReadAll(folder / "real" / "out.txt"), "new");
    EXPECT_EQ(fs::status(folder / "real" / "out.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(calls.created.size(), 1U);
    EXPECT_EQ(calls.created[0].parent_path(), folder / "links" / ".." / "real")
        << "written beside the target, so that the rename stays on its file system";
    EXPECT_EQ(Listing(folder / "real"), std::set<std::string>{"out.txt"});
    EXPECT_EQ(Listing(folder / "links"), std::set<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, AChainOfSymbolicLinksIsFollowedToItsEnd) {
    WriteAll(folder / "file.txt", "old");
    fs::create_symlink(folder / "file.txt", folder / "second");  // absolute
    fs::create_symlink("second", folder / "first");              // relative
    AtomicFile::Save(In("first"), "new", "the output");
    EXPECT_EQ(ReadAll(folder / "file.txt"), "new");
    EXPECT_EQ(TypeAt(folder / "first"), fs::file_type::symlink);
    EXPECT_EQ(TypeAt(folder / "second"), fs::file_type::symlink);
    EXPECT_EQ(TypeAt(folder / "file.txt"), fs::file_type::regular);
}

// Calls that put another node where the target was while the bytes are
// written, as another program might.
class SwappingSaveCalls : public FailingSaveCalls {
public:
    std::function<void()> swap;
    std::error_code Close(std::FILE* file) override {
        const std::error_code result = FailingSaveCalls::Close(file);
        swap();
        return result;
    }
};

TEST_F(AtomicFileTest, ATargetThatBecomesAFifoWhileSavingIsNotReplaced) {
    WriteAll(folder / "out.txt", "old");
    SwappingSaveCalls calls;
    calls.swap = [&] {
        fs::remove(folder / "out.txt");
        ASSERT_TRUE(Fifo(folder / "out.txt"));
    };
    const std::string path = In("out.txt");
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, "text", "the output"); }),
              "could not save the output to " + path + ": it is not a regular file (a FIFO)");
    EXPECT_EQ(TypeAt(folder / "out.txt"), fs::file_type::fifo);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"out.txt"}) << "the temporary file is gone";
}

TEST_F(AtomicFileTest, ALinkTurnedElsewhereWhileSavingIsNotFollowed) {
    WriteAll(folder / "a.txt", "a");
    WriteAll(folder / "b.txt", "b");
    fs::create_symlink("a.txt", folder / "link");
    SwappingSaveCalls calls;
    calls.swap = [&] {
        fs::remove(folder / "link");
        fs::create_symlink("b.txt", folder / "link");
    };
    const std::string path = In("link");
    EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, "text", "the output"); }),
              "could not save the output to " + path + ": it was changed to lead to " +
                  Utf8(folder / "b.txt") + " while saving");
    EXPECT_EQ(ReadAll(folder / "a.txt"), "a");
    EXPECT_EQ(ReadAll(folder / "b.txt"), "b");
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"a.txt", "b.txt", "link"}));
}

// Looking at the target fails as told.
class BlindSaveCalls : public FailingSaveCalls {
public:
    bool examineFails = false;
    bool readLinkFails = false;
    std::error_code Examine(const fs::path& path, fs::file_status& status) override {
        if (examineFails) {
            return std::make_error_code(std::errc::permission_denied);
        }
        return FailingSaveCalls::Examine(path, status);
    }
    std::error_code ReadLink(const fs::path& path, fs::path& target) override {
        if (readLinkFails) {
            return std::make_error_code(std::errc::io_error);
        }
        return FailingSaveCalls::ReadLink(path, target);
    }
};

TEST_F(AtomicFileTest, ATargetThatCannotBeLookedAtIsRefusedWithTheSystemsReason) {
    WriteAll(folder / "out.txt", "old");
    fs::create_symlink("out.txt", folder / "link");
    for (const bool examine : {true, false}) {
        SCOPED_TRACE(examine ? "examining fails" : "reading the link fails");
        BlindSaveCalls calls;
        calls.examineFails = examine;
        calls.readLinkFails = !examine;
        const std::string path = In("link");
        EXPECT_EQ(Failure([&] { SaveAtomically(calls, path, "text", "the output"); }),
                  "could not save the output to " + path + ": " +
                      (examine ? "Permission denied" : "Input/output error"));
        EXPECT_TRUE(calls.created.empty());
        EXPECT_EQ(ReadAll(folder / "out.txt"), "old");
    }
}
#endif

}  // namespace
}  // namespace IoPane::platform::io
