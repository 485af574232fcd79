// SPDX-License-Identifier: MIT
// iopane-run against rxvt-unicode, each as a user starts it: from exec to the
// program's own exit, its window shown on the same X server (scripts/bench
// starts an Xvfb of its own; iopane-run is sent there with QT_QPA_PLATFORM=xcb,
// while this process stays offscreen). Both keep 10,000 lines.
//
// cat: `iopane-run --close-on-exit -- cat FILE` and `urxvt -e cat FILE` for
// 10 MiB of 80-column lines, each less its own run of an empty file measured
// in the same iteration: what is left is what reading and showing the file
// cost it, without the start and the end. Startup: `iopane-run
// --close-on-exit -- true` and `urxvt -e true`, start and end included.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kKept = "10000";
constexpr std::size_t kBytes = std::size_t{10} << 20;
constexpr std::size_t kColumns = 80;

struct CatFiles {
    CatFiles() {
        dir = fs::temp_directory_path() / ("iopane-run-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        empty = dir / "empty";
        full = dir / "full";
        std::ofstream(empty, std::ios::binary).flush();
        std::string text;
        text.reserve(kBytes);
        for (std::size_t line = 0; text.size() < kBytes; ++line) {
            std::string row = "line " + std::to_string(line) + " of the file iopane-run reads:";
            while (row.size() < kColumns - 1) {
                row += " word";
            }
            row.resize(kColumns - 1);
            text += row + "\n";
        }
        std::ofstream(full, std::ios::binary) << text;
    }
    CatFiles(const CatFiles&) = delete;
    CatFiles& operator=(const CatFiles&) = delete;
    ~CatFiles() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir, empty, full;
};

const CatFiles& Files() {
    static const CatFiles files;
    return files;
}

// The environment for the child: this one, with QT_QPA_PLATFORM=xcb so that
// iopane-run shows its window on the X server urxvt draws on.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.emplace_back("QT_QPA_PLATFORM=xcb");
    return variables;
}

// Runs a program to its end; its seconds, or -1 when it failed.
double RunToEnd(const std::vector<std::string>& command) {
    static const std::vector<std::string> variables = ChildEnvironment();
    std::vector<char*> envp;
    for (const std::string& variable : variables) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool CanRun(benchmark::State& state, bool urxvt) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY (scripts/bench starts an X server)");
        return false;
    }
    if (urxvt && RunToEnd({"sh", "-c", "command -v urxvt >/dev/null"}) < 0) {
        state.SkipWithError("no urxvt (scripts/deps bench)");
        return false;
    }
    return true;
}

std::vector<std::string> IopaneRun(const std::vector<std::string>& command) {
    std::vector<std::string> words{IOPANE_RUN_PATH, "--close-on-exit", "--keep", kKept, "--"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

std::vector<std::string> Urxvt(const std::vector<std::string>& command) {
    std::vector<std::string> words{"urxvt", "-sl", kKept, "-e"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

// The full file's run less the empty one's, measured as a pair; a pair the
// machine disturbed so much that the empty run took longer is measured again.
void CatLessEmpty(benchmark::State& state,
                  std::vector<std::string> (*wrap)(const std::vector<std::string>&)) {
    for (auto _ : state) {
        double cost = 0;
        for (int attempt = 0; attempt < 5 && cost <= 0; ++attempt) {
            const double empty = RunToEnd(wrap({"cat", Files().empty.string()}));
            const double full = RunToEnd(wrap({"cat", Files().full.string()}));
            if (empty < 0 || full < 0) {
                state.SkipWithError("the program failed");
                return;
            }
            cost = full - empty;
        }
        if (cost <= 0) {
            state.SkipWithError(
                "the full runs were no longer than the empty ones five times: "
                "too noisy to measure here");
            return;
        }
        state.SetIterationTime(cost);
    }
}

void Startup(benchmark::State& state,
             std::vector<std::string> (*wrap)(const std::vector<std::string>&)) {
    for (auto _ : state) {
        const double seconds = RunToEnd(wrap({"true"}));
        if (seconds < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_RunCatIopaneRun(benchmark::State& state) {
    if (CanRun(state, false)) {
        CatLessEmpty(state, IopaneRun);
    }
}
void BM_RunCatUrxvt(benchmark::State& state) {
    if (CanRun(state, true)) {
        CatLessEmpty(state, Urxvt);
    }
}
void BM_RunStartupIopaneRun(benchmark::State& state) {
    if (CanRun(state, false)) {
        Startup(state, IopaneRun);
    }
}
void BM_RunStartupUrxvt(benchmark::State& state) {
    if (CanRun(state, true)) {
        Startup(state, Urxvt);
    }
}

}  // namespace

BENCHMARK(BM_RunCatIopaneRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunCatUrxvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunStartupIopaneRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunStartupUrxvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
