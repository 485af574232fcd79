// SPDX-License-Identifier: MIT
// The capture as a window hands it out: into the window's own pipes, shown by
// the Enter hand-over, and still safe once the window is gone.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "capture/Isolated.h"
#include "platform/InvalidOperationException.h"
#include "support/Bytes.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::ExpectRanCleanly;
using testing::IsolatedRun;
using testing::Report;
using testing::RunIsolated;
using testing::Text;

void Offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

struct WindowCase {
    const char* name;
    bool tee;
};

class WindowCapture : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowCapture, FillsTheWindowsPipesWhichTheEnterHandOverShows) {
    const WindowCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        Offscreen();
        ::IoPane::IoPane pane;
        pane.Show();
        IoPaneTestAccess access(pane);
        // Qt may have warned already; only what follows counts.
        std::fflush(nullptr);
        report["err before"] = std::to_string(lseek(2, 0, SEEK_CUR));
        auto capture = row.tee ? pane.captureStandardStreams(CaptureOptions{.tee = true})
                               : pane.captureStandardStreams();
        std::printf("from printf\n");
        IOPANE_REQUIRE(std::system("echo from a child; echo to stderr >&2") == 0);
        std::cerr << "through std::cerr\n";
        // A megabyte from the user-interface thread, which never returns to
        // the event loop meanwhile.
        const std::string block(1024, 'x');
        for (int i = 0; i < 1024; ++i) {
            std::fputs(block.c_str(), stdout);
        }
        std::printf("\nlast\n");
        capture->Stop();
        auto* box = static_cast<QLineEdit*>(access.Box().Widget());
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Return);
        report["pane"] = access.Pane().Text();
        report["output pipe"] = std::to_string(access.OutStream()->Length());
        report["error pipe"] = Text(access.ErrStream()->ToArray());
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("pane"), "from printf\nfrom a child\n");
    const std::string out =
        "from printf\nfrom a child\n" + std::string(std::size_t{1024} * 1024, 'x') + "\nlast\n";
    EXPECT_EQ(run.Value("output pipe"), std::to_string(out.size()));
    EXPECT_EQ(run.Value("error pipe"), "to stderr\nthrough std::cerr\n");
    EXPECT_EQ(run.originalOut, row.tee ? out : "");
    EXPECT_EQ(run.originalErr.substr(std::stoul(run.Value("err before"))),
              row.tee ? "to stderr\nthrough std::cerr\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Capture, WindowCapture,
                         ::testing::Values(WindowCase{"ByDefault", false},
                                           WindowCase{"WithTee", true}),
                         testing::RowName());

TEST(WindowCapture, AsATerminalSendsBothDescriptorsIntoTheOutputPipeInTheOrderWritten) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        Offscreen();
        ::IoPane::IoPane pane;
        pane.Show();
        IoPaneTestAccess access(pane);
        auto capture = pane.captureStandardStreams(CaptureOptions{.terminal = true});
        std::printf("from printf\n");
        IOPANE_REQUIRE(std::system("echo o1; echo e1 >&2; test -t 2 && echo o2") == 0);
        std::cerr << "through std::cerr\n";
        capture->Stop();
        auto* box = static_cast<QLineEdit*>(access.Box().Widget());
        for (int press = 0; press < 5; ++press) {
            QTest::keyClick(box, Qt::Key_Return);
        }
        report["pane"] = access.Pane().Text();
        report["output pipe"] = Text(access.OutStream()->ToArray());
        report["error pipe"] = Text(access.ErrStream()->ToArray());
    });
    ExpectRanCleanly(run);
    const std::string written = "from printf\no1\ne1\no2\nthrough std::cerr\n";
    EXPECT_EQ(run.Value("pane"), written);
    EXPECT_EQ(run.Value("output pipe"), written);
    EXPECT_EQ(run.Value("error pipe"), "");
    EXPECT_EQ(run.originalOut, "");
}

TEST(WindowCapture, AsATerminalItsSizeFollowsThePanesRowsAndColumns) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        Offscreen();
        ::IoPane::IoPane pane;
        pane.Show();
        IoPaneTestAccess access(pane);
        auto capture = pane.captureStandardStreams(CaptureOptions{.terminal = true});
        const auto size = [] {
            winsize got{};
            IOPANE_REQUIRE(ioctl(1, TIOCGWINSZ, &got) == 0);
            return std::to_string(got.ws_row) + "x" + std::to_string(got.ws_col);
        };
        const auto pane_size = [&] {
            return std::to_string(access.Pane().VisibleRows()) + "x" +
                   std::to_string(access.Pane().VisibleColumns());
        };
        // At once: a child started right after the capture sees the pane's size.
        report["at first"] = size() == pane_size() ? "follows" : size() + " for " + pane_size();
        report["first"] = pane_size();
        pane.Widget()->resize(pane.Widget()->width() + 200, pane.Widget()->height() + 160);
        QCoreApplication::processEvents();
        if (pane_size() == "24x80") {
            // A terminal's usual size, which a capture that never followed
            // would report too: wider still, so that following shows.
            pane.Widget()->resize(pane.Widget()->width() + 40, pane.Widget()->height());
            QCoreApplication::processEvents();
        }
        report["grown"] = size() == pane_size() ? "follows" : size() + " for " + pane_size();
        report["changed"] = pane_size();
        capture->Stop();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("at first"), "follows");
    EXPECT_EQ(run.Value("grown"), "follows");
    EXPECT_NE(run.Value("changed"), "24x80");
    EXPECT_NE(run.Value("changed"), run.Value("first"));
}

// A host that starts its children before it shows the window (the size a
// child reads then must already be the shown pane's).
TEST(WindowCapture, AsATerminalHasTheShownPanesSizeBeforeTheWindowIsShown) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        Offscreen();
        ::IoPane::IoPane pane;
        IoPaneTestAccess access(pane);
        auto capture = pane.captureStandardStreams(CaptureOptions{.terminal = true});
        const auto size = [] {
            winsize got{};
            IOPANE_REQUIRE(ioctl(1, TIOCGWINSZ, &got) == 0);
            return std::to_string(got.ws_row) + "x" + std::to_string(got.ws_col);
        };
        report["before"] = size();
        pane.Show();
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        report["shown"] = size();
        report["pane"] = std::to_string(access.Pane().VisibleRows()) + "x" +
                         std::to_string(access.Pane().VisibleColumns());
        // The pane's size wins over the host's.
        try {
            capture->SetTerminalSize(5, 7);
            report["set by the host"] = "<accepted>";
        } catch (const platform::InvalidOperationException&) {
            report["set by the host"] = "refused";
        }
        report["after the host's"] = size();
        capture->Stop();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("before"), run.Value("shown"));
    EXPECT_EQ(run.Value("shown"), run.Value("pane"));
    EXPECT_EQ(run.Value("set by the host"), "refused");
    EXPECT_EQ(run.Value("after the host's"), run.Value("pane"));
}

TEST(WindowCapture, OutlivingTheWindowItWritesOnIntoPipesNothingReads) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        Offscreen();
        auto pane = std::make_unique<::IoPane::IoPane>();
        const std::shared_ptr<platform::io::MemoryStream> out = IoPaneTestAccess(*pane).OutStream();
        const std::shared_ptr<platform::io::MemoryStream> err = IoPaneTestAccess(*pane).ErrStream();
        auto capture = pane->captureStandardStreams();
        std::printf("before\n");
        pane.reset();
        report["active"] = capture->IsActive() ? "yes" : "no";
        std::printf("after the window\n");
        const std::string block(std::size_t{64} * 1024, 'y');
        for (int i = 0; i < 16; ++i) {
            IOPANE_REQUIRE(write(1, block.data(), block.size()) ==
                           static_cast<ssize_t>(block.size()));
        }
        std::fprintf(stderr, "error after the window\n");
        capture.reset();
        report["out"] = std::to_string(out->Length());
        report["out start"] = Text(out->ToArray()).substr(0, 24);
        report["err"] = Text(err->ToArray());
        report["only owners left"] = out.use_count() == 1 && err.use_count() == 1 ? "yes" : "no";
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("active"), "yes");
    EXPECT_EQ(run.Value("out"), std::to_string(7 + 17 + 1024 * 1024));
    EXPECT_EQ(run.Value("out start"), "before\nafter the window\n");
    EXPECT_EQ(run.Value("err"), "error after the window\n");
    EXPECT_EQ(run.Value("only owners left"), "yes");
}

TEST(WindowCapture, ASecondCaptureIsRefused) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        Offscreen();
        ::IoPane::IoPane pane;
        auto capture = pane.captureStandardStreams();
        try {
            auto second = pane.captureStandardStreams();
            report["second"] = "<none>";
        } catch (const platform::InvalidOperationException& e) {
            report["second"] = e.what();
        }
        std::printf("into the first\n");
        capture->Stop();
        QTest::keyClick(IoPaneTestAccess(pane).Box().Widget(), Qt::Key_Return);
        report["pane"] = IoPaneTestAccess(pane).Pane().Text();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("second"),
              "StandardStreamCapture: the standard streams of this process are already being "
              "captured; end that capture (Stop, or destroy it) before starting another");
    EXPECT_EQ(run.Value("pane"), "into the first\n");
}

}  // namespace
}  // namespace IoPane
