// SPDX-License-Identifier: MIT
// The log's file: appending, where a new file starts, the old ones kept, the
// permissions a new file gets, and writes that fail part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "log/LogFolders.h"
#include "platform/io/internal/LogCalls.h"
#include "platform/io/internal/RotatingFile.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::FreshFolder;
using ::IoPane::testing::Read;
namespace fs = std::filesystem;
using ::IoPane::testing::PrintTo;

void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files a log leaves, newest last: path.N down to path.1, then path.
std::vector<std::string> Files(const fs::path& path, int most) {
    std::vector<std::string> files;
    for (int n = most; n >= 1; --n) {
        fs::path old = path;
        old += "." + std::to_string(n);
        if (fs::exists(old)) {
            files.push_back(Read(old));
        }
    }
    files.push_back(Read(path));
    return files;
}

struct RotationCase {
    const char* name;
    std::string before;  // the file before the log opens it; none when empty
    std::uint64_t maxBytes;
    int keep;
    std::vector<std::string> writes;
    std::vector<std::string> files;  // oldest first, the current file last
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, StartsNewFilesWhereTheRuleSaysAndKeepsTheNewestOldOnes) {
    const RotationCase& c = GetParam();
    const fs::path folder = FreshFolder("rotating", c.name);
    const fs::path path = folder / "run.log";
    if (!c.before.empty()) {
        Put(path, c.before);
    }
    {
        RotatingFile file(LogCalls::System(), path, c.maxBytes, c.keep);
        ASSERT_FALSE(file.Open());
        for (const std::string& bytes : c.writes) {
            std::size_t written = 0;
            ASSERT_FALSE(file.Write(bytes, written));
            EXPECT_EQ(written, bytes.size());
        }
    }
    EXPECT_EQ(Files(path, c.keep + 2), c.files);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rotation,
    ::testing::Values(
        RotationCase{"whole_lines_that_fit_stay_together",
                     "",
                     10,
                     2,
                     {"aaa\nbbb\n", "ccc\n"},
                     {"aaa\nbbb\n", "ccc\n"}},
        RotationCase{"a_line_begun_in_a_file_goes_on_there_up_to_the_limit",
                     "",
                     10,
                     2,
                     {"aaa\nbbb\nc", "cc\n"},
                     {"aaa\nbbb\ncc", "c\n"}},
        RotationCase{"a_line_longer_than_a_file_is_cut_at_the_limit",
                     "",
                     4,
                     3,
                     {"abcdefghij"},
                     {"abcd", "efgh", "ij"}},
        RotationCase{"a_character_is_never_cut", "", 4, 1, {"abc\xC3\xA9"}, {"abc", "\xC3\xA9"}},
        RotationCase{"the_oldest_file_goes", "", 2, 1, {"a\nb\nc\n"}, {"b\n", "c\n"}},
        RotationCase{"keeping_none_starts_afresh_in_place", "", 2, 0, {"a\nb\n"}, {"b\n"}},
        RotationCase{"an_existing_file_is_appended_to", "old\n", 100, 2, {"new\n"}, {"old\nnew\n"}},
        RotationCase{"an_existing_file_past_the_limit_is_rotated_first",
                     "0123456789",
                     5,
                     2,
                     {"x\n"},
                     {"0123456789", "x\n"}},
        RotationCase{"no_limit_never_rotates",
                     "",
                     0,
                     2,
                     {std::string(5000, 'x'), "\n"},
                     {std::string(5000, 'x') + "\n"}}),
    ::IoPane::testing::RowName());

TEST(RotatingFile, EveryByteOnceAndInOrderAcrossRotations) {
    const fs::path folder = FreshFolder("rotating", "every_byte");
    const fs::path path = folder / "run.log";
    std::mt19937 random(27);
    std::string all;
    {
        RotatingFile file(LogCalls::System(), path, 4000, 1000);
        for (int i = 0; i < 1500; ++i) {
            // Lines of any length, some longer than a file, in pieces of any size.
            std::string piece(std::uniform_int_distribution<std::size_t>(0, 3000)(random), 'a');
            for (char& c : piece) {
                c = static_cast<char>('a' + random() % 26);
                if (random() % 300 == 0) {
                    c = '\n';
                }
            }
            all += piece;
            std::size_t written = 0;
            ASSERT_FALSE(file.Write(piece, written));
        }
    }
    const std::vector<std::string> files = Files(path, 2000);
    std::string joined;
    for (const std::string& bytes : files) {
        EXPECT_LE(bytes.size(), 4000U);
        joined += bytes;
    }
    EXPECT_GT(files.size(), 100U);
    EXPECT_EQ(joined, all);
    fs::remove_all(folder);
}

#ifndef _WIN32
TEST(RotatingFile, NewFilesGetThePermissionsOfTheUmask) {
    const fs::path folder = FreshFolder("rotating", "umask");
    const fs::path path = folder / "run.log";
    const mode_t before = ::umask(027);
    {
        RotatingFile file(LogCalls::System(), path, 4, 1);
        std::size_t written = 0;
        EXPECT_FALSE(file.Write("abc\ndef\n", written));
    }
    ::umask(before);
    for (const fs::path& made : {path, fs::path(path.string() + ".1")}) {
        EXPECT_EQ(fs::status(made).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << made;
    }
    fs::remove_all(folder);
}
#endif

// The system's calls, but for a write that stops after `room` bytes with
// "no space left", and a rename that is refused while `refuseRename`.
class FullDisk : public LogCalls {
public:
    std::error_code OpenAppend(const fs::path& path, std::FILE*& file,
                               std::uint64_t& size) override {
        ++opened;
        return System().OpenAppend(path, file, size);
    }
    std::error_code Write(std::FILE* file, const char* data, std::size_t size,
                          std::size_t& written) override {
        const std::size_t now = std::min(size, room);
        room -= now;
        const std::error_code error = System().Write(file, data, now, written);
        if (error || now < size) {
            return error ? error : std::make_error_code(std::errc::no_space_on_device);
        }
        return {};
    }
    std::error_code Close(std::FILE* file) override { return System().Close(file); }
    std::error_code Rename(const fs::path& from, const fs::path& to) override {
        if (refuseRename) {
            return std::make_error_code(std::errc::permission_denied);
        }
        return System().Rename(from, to);
    }
    std::error_code Remove(const fs::path& path) override { return System().Remove(path); }

    std::size_t room = SIZE_MAX;
    bool refuseRename = false;
    int opened = 0;
};

TEST(RotatingFile, AFullDiskSaysHowMuchWentInAndTheNextWriteTriesAgain) {
    const fs::path folder = FreshFolder("rotating", "full");
    const fs::path path = folder / "run.log";
    FullDisk disk;
    disk.room = 5;
    RotatingFile file(disk, path, 0, 1);
    std::size_t written = 0;
    EXPECT_EQ(file.Write("abcdefgh", written), std::errc::no_space_on_device);
    EXPECT_EQ(written, 5U);
    EXPECT_FALSE(file.AtLineStart());
    disk.room = SIZE_MAX;
    EXPECT_FALSE(file.Write("\nmore\n", written));
    EXPECT_EQ(written, 6U);
    EXPECT_TRUE(file.AtLineStart());
    ASSERT_FALSE(file.Close());
    EXPECT_EQ(Read(path), "abcde\nmore\n");
    fs::remove_all(folder);
}

TEST(RotatingFile, ARefusedRotationIsAnErrorAndIsTriedAgainAtTheNextWrite) {
    const fs::path folder = FreshFolder("rotating", "rename");
    const fs::path path = folder / "run.log";
    FullDisk disk;
    disk.refuseRename = true;
    RotatingFile file(disk, path, 4, 1);
    std::size_t written = 0;
    EXPECT_EQ(file.Write("ab\ncd\n", written), std::errc::permission_denied);
    EXPECT_EQ(written, 3U) << "the line that fits is in";
    disk.refuseRename = false;
    EXPECT_FALSE(file.Write("ef\n", written));
    ASSERT_FALSE(file.Close());
    EXPECT_EQ(Files(path, 3), (std::vector<std::string>{"ab\n", "ef\n"}))
        << "cd went nowhere: the caller was told 3 of 6";
    fs::remove_all(folder);
}

TEST(RotatingFile, AFolderThatRefusesTheFileIsAnError) {
    const fs::path folder = FreshFolder("rotating", "missing");
    RotatingFile file(LogCalls::System(), folder / "no" / "such" / "run.log", 10, 1);
    EXPECT_EQ(file.Open(), std::errc::no_such_file_or_directory);
    std::size_t written = 1;
    EXPECT_EQ(file.Write("x", written), std::errc::no_such_file_or_directory);
    EXPECT_EQ(written, 0U);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace IoPane::platform::io
