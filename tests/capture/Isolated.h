// SPDX-License-Identifier: MIT
// Runs a scenario in a forked child process whose descriptors 1 and 2 lead to
// temporary files, so that capturing them there never swallows this test
// program's own output, and a hang or a crash there fails the test instead of
// ending the test program. The scenario reports named values back; the test
// asserts on them here.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/io/Stream.h"
#include "support/NamedRows.h"

#if defined(__SANITIZE_ADDRESS__)
#define IOPANE_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IOPANE_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef IOPANE_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// For the scenario in the child, where a GoogleTest assertion would print into
// the capture and be lost: a failed requirement ends the scenario with an
// exception that the parent sees.
#define IOPANE_REQUIRE(condition)                                                    \
    do {                                                                             \
        if (!(condition)) {                                                          \
            throw std::runtime_error(std::string("required in the child at line ") + \
                                     std::to_string(__LINE__) + ": " + #condition);  \
        }                                                                            \
    } while (false)

namespace IoPane::testing {

using Report = std::map<std::string, std::string>;

struct IsolatedRun {
    std::string problem;  // empty when the child ran to its end
    Report values;
    std::string originalOut;  // what reached the child's own descriptor 1
    std::string originalErr;

    std::string Value(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? "<no value " + name + ">" : found->second;
    }
};

// Everything a stream holds from its position on.
inline std::string Unread(platform::io::Stream& stream) {
    std::string text;
    std::array<std::byte, 4096> block{};
    for (;;) {
        const int got = stream.Read(block, 0, static_cast<int>(block.size()));
        if (got <= 0) {
            return text;
        }
        text.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(got));
    }
}

// Reads from `stream` into `seen` until it holds at least `size` bytes;
// false when they do not come in time.
inline bool AwaitBytes(platform::io::Stream& stream, std::string& seen, std::size_t size,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.size() < size) {
        const std::string more = Unread(stream);
        if (more.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            usleep(1000);
        }
        seen += more;
    }
    return true;
}

// What a descriptor leads to and how: file identity, type, its own flags and
// those of the open file it leads to; "closed" when it is not open.
inline std::string DescriptorState(int fd) {
    struct stat info {};
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fstat(fd, &info) != 0) {
        return "closed";
    }
    return "dev " + std::to_string(info.st_dev) + " ino " + std::to_string(info.st_ino) + " mode " +
           std::to_string(info.st_mode) + " fd flags " + std::to_string(flags) + " status flags " +
           std::to_string(fcntl(fd, F_GETFL));
}

inline bool LeadsToAPipe(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

inline std::size_t EntriesOf(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

inline std::size_t OpenDescriptorCount() {
    return EntriesOf("/proc/self/fd");
}

// The threads of the process once those that have ended are gone: a joined
// thread's task can still be listed for a moment on a busy machine.
inline std::size_t ThreadCount() {
    std::size_t count = EntriesOf("/proc/self/task");
    for (int settle = 0; settle < 200; ++settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::size_t again = EntriesOf("/proc/self/task");
        if (again == count) {
            break;
        }
        count = again;
    }
    return count;
}

// How stdio buffers stdout: "line", "none" or "full".
inline std::string BufferingOfStdout() {
    if (__flbf(stdout) != 0) {
        return "line";
    }
    return __fbufsize(stdout) == 1 ? "none" : "full";
}

namespace detail {

inline void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR) {
            return;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

inline std::string Serialize(const Report& report) {
    std::string out;
    for (const auto& [name, value] : report) {
        out.append(name).append(1, '\n').append(std::to_string(value.size()));
        out.append(1, '\n').append(value);
    }
    return out;
}

inline Report Deserialize(const std::string& text) {
    Report report;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nameEnd = text.find('\n', at);
        const std::size_t sizeEnd = text.find('\n', nameEnd + 1);
        if (nameEnd == std::string::npos || sizeEnd == std::string::npos) {
            break;
        }
        const std::size_t size = std::stoul(text.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
        report[text.substr(at, nameEnd - at)] = text.substr(sizeEnd + 1, size);
        at = sizeEnd + 1 + size;
    }
    return report;
}

inline std::string FileContents(std::FILE* file) {
    std::string text;
    std::array<char, 4096> block{};
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fileno(file), block.data(), block.size(), at);
        if (got <= 0) {
            return text;
        }
        text.append(block.data(), static_cast<std::size_t>(got));
        at += got;
    }
}

}  // namespace detail

inline IsolatedRun RunIsolated(const std::function<void(Report&)>& scenario,
                               std::chrono::seconds limit = std::chrono::seconds(90)) {
    IsolatedRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::array<int, 2> result{-1, -1};
    if (out == nullptr || err == nullptr || pipe2(result.data(), O_CLOEXEC) != 0) {
        run.problem = "could not set the child up";
        return run;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A group of its own, so that the child's own children go with it.
        setpgid(0, 0);
        close(result[0]);
        const int testErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        Report report;
        try {
            scenario(report);
        } catch (const std::exception& e) {
            report["exception"] = e.what();
        } catch (...) {
            report["exception"] = "an exception that is not a std::exception";
        }
        std::fflush(nullptr);
        detail::WriteAll(result[1], detail::Serialize(report));
        close(result[1]);
#ifdef IOPANE_TEST_LEAK_CHECK
        // Reported where the test program reports; a leak fails the child.
        dup2(testErr, 2);
        __lsan_do_leak_check();
#endif
        close(testErr);
        _exit(0);
    }
    close(result[1]);
    std::string reported;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{result[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            break;
        }
        std::array<char, 65536> block{};
        const ssize_t got = read(result[0], block.data(), block.size());
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
        if (got > 0) {
            reported.append(block.data(), static_cast<std::size_t>(got));
        }
    }
    close(result[0]);
    if (timedOut) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    kill(-child, SIGKILL);  // whatever the child left running
    if (timedOut) {
        run.problem = "the child did not finish within " + std::to_string(limit.count()) + " s";
    } else if (WIFSIGNALED(status)) {
        run.problem = "the child was killed by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.problem = "the child exited with status " + std::to_string(WEXITSTATUS(status));
    }
    run.values = detail::Deserialize(reported);
    run.originalOut = detail::FileContents(out);
    run.originalErr = detail::FileContents(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// The child ran to its end and its scenario threw nothing.
inline void ExpectRanCleanly(const IsolatedRun& run) {
    // A sanitizer's report went to the child's descriptor 2.
    EXPECT_EQ(run.problem, "") << "the child's standard error:\n" << run.originalErr;
    EXPECT_EQ(run.values.count("exception"), 0U) << run.Value("exception");
}

// Small words for scenarios: bytes straight to a descriptor, a line read back
// from a pipe to another process, and a condition as the report says it.
inline void Raw(int fd, const std::string& bytes) {
    IOPANE_REQUIRE(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
}

inline std::string Hear(int fd) {
    std::string heard;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        heard += c;
    }
    return heard;
}

inline std::string Yes(bool condition) {
    return condition ? "yes" : "no";
}

}  // namespace IoPane::testing
