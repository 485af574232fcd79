// SPDX-License-Identifier: MIT
// Runs inside a terminal emulator kept open across a benchmark's rounds and
// times, on the benchmark's order, how long the terminal takes to read what
// it is sent: the write of a file's bytes to the terminal, then a cursor
// position request (ESC [ 6 n), until the terminal's reply (ESC [ row ; col R)
// is back. A terminal answers in the order it parses, so the reply says every
// byte before it was parsed (drawing may still lag behind).
//
// Usage: iopane_tty_probe SOCKET FILE. It connects to the Unix socket SOCKET
// the benchmark listens on and reads one order byte at a time:
//   'w'  write FILE's bytes and time them to the reply: "ok NANOSECONDS ROW COL"
//   'c'  clear the screen and scrollback, wait for the reply: "ok 0 ROW COL"
// and answers each with one line, or "error WHY". It ends when the benchmark
// closes the socket. Its descriptors 0 and 1 are the terminal.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A terminal that never answers ends the round rather than the benchmark.
constexpr int kReplyTimeoutMs = 60000;
// A reply is ESC [ row ; col R; anything longer than this is not one.
constexpr std::size_t kLongestReply = 32;

// Raw as the terminal capture sets its own: no echo or line editing, no output
// processing, so the bytes written are the bytes the terminal parses and the
// reply arrives byte by byte.
bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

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

struct Position {
    long row = 0;
    long col = 0;
};

// Reads the terminal's reply to ESC [ 6 n: bounded, and anything but a
// well-formed reply is a failure, not something to skip over.
std::optional<Position> ReadReply(std::string& why) {
    std::string reply;
    while (reply.size() < kLongestReply) {
        pollfd ready{0, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kReplyTimeoutMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            why = polled == 0 ? "the terminal did not answer the position request"
                              : std::string("poll: ") + std::strerror(errno);
            return std::nullopt;
        }
        char byte = 0;
        const ssize_t got = ::read(0, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            why = "the terminal closed before it answered";
            return std::nullopt;
        }
        reply += byte;
        if (byte == 'R') {
            Position at;
            char end = 0;
            if (std::sscanf(reply.c_str(), "\x1b[%ld;%ld%c", &at.row, &at.col, &end) == 3 &&
                end == 'R' && at.row > 0 && at.col > 0) {
                return at;
            }
            break;
        }
    }
    why = "the terminal's answer was not a cursor position";
    return std::nullopt;
}

constexpr char kPositionRequest[] = "\x1b[6n";
// A full reset, then the scrollback erased in case the reset keeps it: each
// round starts from an empty terminal, not one a round fuller than the last.
constexpr char kClear[] = "\033c\033[3J";

std::string Round(const std::string& bytes, bool timed) {
    if (!MakeRaw(0)) {
        return std::string("error tcsetattr: ") + std::strerror(errno);
    }
    const auto start = Clock::now();
    const bool wrote = (timed ? WriteAll(1, bytes.data(), bytes.size())
                              : WriteAll(1, kClear, sizeof kClear - 1)) &&
                       WriteAll(1, kPositionRequest, sizeof kPositionRequest - 1);
    if (!wrote) {
        return std::string("error write: ") + std::strerror(errno);
    }
    std::string why;
    const auto at = ReadReply(why);
    const auto end = Clock::now();
    if (!at) {
        return "error " + why;
    }
    const long long nanoseconds =
        timed ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() : 0;
    return "ok " + std::to_string(nanoseconds) + " " + std::to_string(at->row) + " " +
           std::to_string(at->col);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: iopane_tty_probe SOCKET FILE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "iopane_tty_probe: cannot read %s\n", argv[2]);
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "iopane_tty_probe: socket path too long\n");
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    const int orders = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (orders < 0 ||
        ::connect(orders, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "iopane_tty_probe: cannot connect to %s: %s\n", argv[1],
                     std::strerror(errno));
        return 2;
    }
    for (;;) {
        char order = 0;
        const ssize_t got = ::read(orders, &order, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return 0;  // the benchmark is done
        }
        const std::string answer = order == 'w' || order == 'c'
                                       ? Round(bytes, order == 'w')
                                       : std::string("error unknown order ") + order;
        const std::string line = answer + "\n";
        if (!WriteAll(orders, line.data(), line.size())) {
            return 1;
        }
    }
}
