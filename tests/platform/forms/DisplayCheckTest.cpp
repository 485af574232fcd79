// SPDX-License-Identifier: MIT
// The display check: which socket each display value names, the decision for
// a whole environment with the sockets answered by a test double, and the
// probe itself against real local servers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/internal/DisplayCheck.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

struct X11PathCase {
    std::string name;
    std::string display;
    std::optional<std::string> path;
};

class X11SocketPathTest : public ::testing::TestWithParam<X11PathCase> {};

TEST_P(X11SocketPathTest, NamesTheLocalSocketOrLeavesItToQt) {
    EXPECT_EQ(X11SocketPath(GetParam().display), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11SocketPathTest,
    ::testing::Values(X11PathCase{"display_zero", ":0", "/tmp/.X11-unix/X0"},
                      X11PathCase{"display_99", ":99", "/tmp/.X11-unix/X99"},
                      X11PathCase{"with_a_screen", ":12.1", "/tmp/.X11-unix/X12"},
                      X11PathCase{"unix_prefix", "unix:3", "/tmp/.X11-unix/X3"},
                      X11PathCase{"another_host", "otherhost:10.0", std::nullopt},
                      X11PathCase{"localhost_over_tcp", "localhost:0", std::nullopt},
                      X11PathCase{"no_number", ":", std::nullopt},
                      X11PathCase{"letters_for_a_number", ":abc", std::nullopt}),
    ::IoPane::testing::RowName());

struct WaylandPathCase {
    std::string name;
    std::string display;
    std::string runtimeDir;
    std::string path;
};

class WaylandSocketPathTest : public ::testing::TestWithParam<WaylandPathCase> {};

TEST_P(WaylandSocketPathTest, FindsTheSocketInTheRuntimeFolder) {
    EXPECT_EQ(WaylandSocketPath(GetParam().display, GetParam().runtimeDir), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandSocketPathTest,
    ::testing::Values(WaylandPathCase{"a_name", "wayland-0", "/run/user/1000",
                                      "/run/user/1000/wayland-0"},
                      WaylandPathCase{"a_folder_with_a_slash", "wayland-1", "/run/user/7/",
                                      "/run/user/7/wayland-1"},
                      WaylandPathCase{"an_absolute_path", "/tmp/wl", "/run/user/1000", "/tmp/wl"},
                      WaylandPathCase{"a_name_without_runtime_folder", "wayland-0", "", ""},
                      WaylandPathCase{"nothing_named", "", "/run/user/1000", ""}),
    ::IoPane::testing::RowName());

// A socket double: answers for exactly the sockets it is given and records
// every question.
struct Sockets {
    std::set<std::pair<std::string, bool>> answering;
    std::vector<std::pair<std::string, bool>> asked;

    SocketAnswers Probe() {
        return [this](const std::string& path, bool abstract) {
            asked.emplace_back(path, abstract);
            return answering.count({path, abstract}) > 0;
        };
    }
};

struct EnvironmentCase {
    std::string name;
    DisplayEnvironment environment;
    std::set<std::pair<std::string, bool>> answering;
    // Empty when a window can be shown; otherwise words the reason must hold.
    std::vector<std::string> reasonHolds;
};

class DisplayEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

const std::string kX99 = "/tmp/.X11-unix/X99";
const std::string kNoDisplay =
    "IoPane: there is no display to open a window on; set DISPLAY "
    "(X11) or WAYLAND_DISPLAY, or set QT_QPA_PLATFORM=offscreen to "
    "run without a display";

TEST_P(DisplayEnvironmentTest, RefusesWhenTheDisplayNamedDoesNotAnswer) {
    const EnvironmentCase& c = GetParam();
    Sockets sockets{c.answering, {}};
    const std::string reason = NoDisplayReason(c.environment, sockets.Probe());
    if (c.reasonHolds.empty()) {
        EXPECT_EQ(reason, "");
        return;
    }
    EXPECT_EQ(reason.rfind(kNoDisplay, 0), 0u) << "the same words as with no display: " << reason;
    for (const std::string& words : c.reasonHolds) {
        EXPECT_NE(reason.find(words), std::string::npos) << words << " in " << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"nothing_named", {}, {}, {"QT_QPA_PLATFORM=offscreen"}},
        EnvironmentCase{"an_x_server_that_answers", {"", ":99", "", ""}, {{kX99, false}}, {}},
        EnvironmentCase{"an_x_server_in_the_abstract_namespace_only",
                        {"", ":99.0", "", ""},
                        {{kX99, true}},
                        {}},
        EnvironmentCase{"display_99_with_no_server",
                        {"", ":99", "", ""},
                        {},
                        {"DISPLAY is :99, but no X server answers at /tmp/.X11-unix/X99"}},
        EnvironmentCase{"xcb_asked_with_no_server",
                        {"xcb", ":99", "wayland-0", "/run/user/1"},
                        {{"/run/user/1/wayland-0", false}},
                        {"DISPLAY is :99"}},
        EnvironmentCase{"a_silent_x_server_beside_a_compositor",
                        {"", ":99", "wayland-0", "/run/user/1"},
                        {{"/run/user/1/wayland-0", false}},
                        {}},
        EnvironmentCase{"a_compositor_that_answers",
                        {"wayland", "", "wayland-0", "/run/user/1"},
                        {{"/run/user/1/wayland-0", false}},
                        {}},
        EnvironmentCase{"a_silent_compositor",
                        {"wayland", "", "wayland-0", "/run/user/1"},
                        {},
                        {"WAYLAND_DISPLAY is wayland-0, but no compositor answers at "
                         "/run/user/1/wayland-0"}},
        EnvironmentCase{"a_compositor_without_runtime_folder",
                        {"wayland", "", "wayland-0", ""},
                        {{"wayland-0", false}},
                        {"XDG_RUNTIME_DIR is not set"}},
        EnvironmentCase{"both_named_and_both_silent",
                        {"", ":99", "wayland-0", "/run/user/1"},
                        {},
                        {"DISPLAY is :99", "WAYLAND_DISPLAY is wayland-0"}},
        EnvironmentCase{"another_host_is_left_to_qt", {"", "otherhost:0", "", ""}, {}, {}},
        EnvironmentCase{"offscreen_needs_no_server", {"offscreen", ":99", "", ""}, {}, {}}),
    ::IoPane::testing::RowName());

TEST(DisplayEnvironment, AsksNothingOfDisplaysThePlatformDoesNotUse) {
    Sockets sockets;
    EXPECT_EQ(NoDisplayReason(DisplayEnvironment{"offscreen", ":99", "wayland-0", "/run/user/1"},
                              sockets.Probe()),
              "");
    EXPECT_EQ(NoDisplayReason(DisplayEnvironment{"", "otherhost:0", "", ""}, sockets.Probe()), "");
    EXPECT_TRUE(sockets.asked.empty());
}

TEST(DisplayEnvironment, TriesTheSocketFileBeforeTheAbstractName) {
    Sockets sockets;
    NoDisplayReason(DisplayEnvironment{"", ":7", "", ""}, sockets.Probe());
    const std::vector<std::pair<std::string, bool>> expected = {{"/tmp/.X11-unix/X7", false},
                                                                {"/tmp/.X11-unix/X7", true}};
    EXPECT_EQ(sockets.asked, expected);
}

// The probe against real servers: a socket file, an abstract name, and each
// once nothing listens any more.
class LocalSocketProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "display_check_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
};

TEST_F(LocalSocketProbe, AnswersForASocketFileOnlyWhileAServerListens) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("X5");
    auto server = std::make_unique<QLocalServer>();
    ASSERT_TRUE(server->listen(path)) << server->errorString().toStdString();
    EXPECT_TRUE(LocalSocketAnswers(path.toStdString(), false));
    server.reset();
    EXPECT_FALSE(LocalSocketAnswers(path.toStdString(), false));
    EXPECT_FALSE(LocalSocketAnswers(dir.filePath("nothing-here").toStdString(), false));
}

TEST_F(LocalSocketProbe, AnswersForAnAbstractNameOnlyWhileAServerListens) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("abstract-X5");  // unique, yet no file is made
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(server->listen(name)) << server->errorString().toStdString();
    EXPECT_TRUE(LocalSocketAnswers(name.toStdString(), true));
    EXPECT_FALSE(LocalSocketAnswers(name.toStdString(), false)) << "no socket file was made";
    server.reset();
    EXPECT_FALSE(LocalSocketAnswers(name.toStdString(), true));
}

// An X server with no clients resets when the last connection closes and turns
// away whoever connects meanwhile, so the probe that runs just before Qt
// connects keeps what answered open until it goes.
TEST_F(LocalSocketProbe, AHeldProbeKeepsWhatAnsweredOpenUntilItGoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("X6");
    QLocalServer server;
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    auto probe = std::make_unique<HeldSocketProbe>();
    EXPECT_TRUE(probe->Answers(path.toStdString(), false));
    EXPECT_FALSE(probe->Answers(dir.filePath("nothing-here").toStdString(), false));
    EXPECT_EQ(probe->Held(), 1U) << "only what answered is held";
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QLocalSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    // Still connected while the probe lives: nothing to read, no end of stream.
    EXPECT_FALSE(accepted->waitForDisconnected(100));
    EXPECT_EQ(accepted->state(), QLocalSocket::ConnectedState);
    probe.reset();
    EXPECT_TRUE(accepted->state() == QLocalSocket::UnconnectedState ||
                accepted->waitForDisconnected(2000))
        << "the connection ends with the probe";
}

}  // namespace
}  // namespace IoPane::platform::forms
