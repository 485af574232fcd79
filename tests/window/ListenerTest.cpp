// SPDX-License-Identifier: MIT
// The output listener: created, never started by the window, stoppable, and
// when a test starts it, moving lines into the pane from its own thread.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pane/PaneViewTestAccess.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "platform/io/TextReader.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"

namespace IoPane {
namespace {

using platform::threading::ThreadState;
using testing::PumpUntil;
using namespace std::chrono_literals;

// A reader that counts its calls and answers with no line, or fails.
class ScriptedReader : public platform::io::TextReader {
public:
    explicit ScriptedReader(bool fail) : fail_(fail) {}

    std::optional<std::string> ReadLine() override {
        ++reads;
        if (fail_) {
            throw platform::io::IOException("ScriptedReader: the pipe broke");
        }
        return std::nullopt;
    }

    std::atomic<int> reads{0};

private:
    bool fail_;
};

// Stops a started listener while serving its Invoke calls.
void StopListener(IoPane& pane) {
    IoPaneTestAccess access(pane);
    pane.killListeningThread();
    ASSERT_TRUE(PumpUntil([&] { return access.ListenerThread().Join(1ms); }));
}

TEST(Listener, IsCreatedWithTheWindowAndNeverStartedByIt) {
    auto pane = std::make_unique<IoPane>();
    IoPaneTestAccess access(*pane);
    platform::threading::Thread& thread = access.ListenerThread();
    EXPECT_EQ(thread.State(), ThreadState::Unstarted);
    EXPECT_FALSE(access.KillThread());
    pane->Show();
    pane->getOS();
    pane->Dispose();
    EXPECT_EQ(thread.State(), ThreadState::Unstarted);
    EXPECT_FALSE(access.KillThread()) << "disposal leaves the stop flag alone";
}

TEST(Listener, StopBeforeTheLoopStartsEndsItBeforeAnyRead) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    auto reader = std::make_shared<ScriptedReader>(false);
    access.OutReader() = reader;
    pane.killListeningThread();
    EXPECT_TRUE(access.KillThread());
    pane.killListeningThread();
    EXPECT_TRUE(access.KillThread()) << "a second stop leaves it stopped";
    access.Listen();
    EXPECT_EQ(reader->reads, 0);
}

TEST(Listener, UpdateTextReplacesThePaneAndNoLineEmptiesIt) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    access.Pane().SetText("old line\nand another\n");
    access.UpdateText("short");
    EXPECT_EQ(access.Pane().Text(), "short");
    EXPECT_EQ(testing::ShownText(access.Pane().Widget()), "short");
    access.UpdateText(std::nullopt);
    EXPECT_EQ(access.Pane().Text(), "");
}

TEST(Listener, AStartedLoopHandsEachLineToTheUserInterfaceThread) {
    // Not shown: painting starts Qt's pooled threads, whose synchronisation
    // inside Qt ThreadSanitizer cannot see. The pane tells what it shows
    // whether or not it is on screen.
    IoPane pane;
    IoPaneTestAccess access(pane);
    // What the pane tells a screen reader of each change, and on which thread.
    pane::PaneView& view = *testing::StoreOf(pane).View();
    QThread* const uiThread = QThread::currentThread();
    std::vector<std::string> shown;
    bool allOnUiThread = true;
    pane::PaneViewTestAccess::Watch(view, [&](QAccessibleEvent& event) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == uiThread;
        if (event.type() == QAccessible::TextInserted) {
            shown.push_back(
                static_cast<QAccessibleTextInsertEvent&>(event).textInserted().toStdString());
        }
    });
    // Declared after what the watcher writes to, so that it goes first.
    struct Listening {
        pane::PaneView& view;
        explicit Listening(pane::PaneView& v) : view(v) { QAccessible::setActive(true); }
        ~Listening() {
            QAccessible::setActive(false);
            pane::PaneViewTestAccess::Watch(view, {});
        }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
    } listening(view);
    ASSERT_NE(testing::AccessibleText(&view), nullptr);
    EXPECT_EQ(testing::AccessibleText(&view)->characterCount(), 0);
    auto out = pane.getOS();
    out->WriteLine("one");
    out->WriteLine("two");
    out->Flush();
    access.ListenerThread().Start();
    EXPECT_TRUE(PumpUntil([&] { return shown.size() >= 3; }));
    out->WriteLine("three");  // while the loop runs
    out->Flush();
    EXPECT_TRUE(PumpUntil([&] { return shown.size() >= 4; }));
    StopListener(pane);
    EXPECT_EQ(shown, (std::vector<std::string>{"test inside", "one", "two", "three"}));
    EXPECT_TRUE(allOnUiThread);
    EXPECT_FALSE(access.ListenerThread().Failure());
}

TEST(Listener, AnInputOutputFailureSetsTheStopFlagAndEndsTheLoop) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    auto reader = std::make_shared<ScriptedReader>(true);
    access.OutReader() = reader;
    access.ListenerThread().Start();
    ASSERT_TRUE(PumpUntil([&] { return access.ListenerThread().Join(1ms); }));
    EXPECT_TRUE(access.KillThread());
    EXPECT_EQ(reader->reads, 1);
    EXPECT_FALSE(access.ListenerThread().Failure()) << "the loop ended by itself";
}

TEST(Listener, DisposingTheWindowUnderARunningLoopEndsItThroughTheRefusedInvoke) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    access.ListenerThread().Start();
    QCoreApplication::processEvents();
    pane.Dispose();
    ASSERT_TRUE(access.ListenerThread().Join(20s));
    EXPECT_FALSE(access.KillThread()) << "disposal sets no stop flag";
    ASSERT_TRUE(access.ListenerThread().Failure());
    EXPECT_THROW(std::rethrow_exception(access.ListenerThread().Failure()),
                 platform::ObjectDisposedException);
}

TEST(Listener, DestroyingTheWindowStopsAndJoinsARunningLoopFirst) {
    auto pane = std::make_unique<IoPane>();
    auto reader = std::make_shared<ScriptedReader>(false);
    IoPaneTestAccess(*pane).OutReader() = reader;
    IoPaneTestAccess(*pane).ListenerThread().Start();
    ASSERT_TRUE(PumpUntil([&] { return reader->reads > 3; }));
    pane.reset();
    const int readsAtDestruction = reader->reads;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(reader->reads, readsAtDestruction) << "the loop ended with the window";
}

}  // namespace
}  // namespace IoPane
