// SPDX-License-Identifier: MIT
// One language for scenarios of host calls and user keys on a shown window,
// so that a step means the same in every table of cases:
//   getOS, getES     take a new writer (getOS writes "test inside" first); it
//                    becomes the writer that the next steps use
//   out, err         go back to the last writer from getOS, from getES
//   line:T           WriteLine(T) through that writer, not flushed
//   write:T          Write(T), not flushed
//   flush            Flush()
//   bytes:T          T's bytes straight into the output pipe, as a capture writes
//   nul              one NUL byte straight into the output pipe
//   live:on, live:off, limit:N    setLiveOutput, setMaximumLines
//   clear            clearOutput
//   escapes:on, escapes:off       setTerminalEscapes
//   type:T, enter, backspace      real key events into the input box
//   settle           let every queued wake-up run
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "platform/io/TextWriter.h"
#include "support/Bytes.h"
#include "support/Keys.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane::testing {

class PaneSteps {
public:
    explicit PaneSteps(IoPane& pane) : pane_(pane) {}

    // Lets the event loop run every wake-up and turn already asked for.
    static void Settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void Run(const std::string& step) {
        const std::string arg = step.substr(step.find(':') + 1);
        IoPaneTestAccess access(pane_);
        auto* box = static_cast<QLineEdit*>(access.Box().Widget());
        if (step == "getOS") {
            writer_ = out_ = pane_.getOS();
        } else if (step == "getES") {
            writer_ = err_ = pane_.getES();
        } else if (step == "out" || step == "err") {
            writer_ = step == "out" ? out_ : err_;
            ASSERT_TRUE(writer_) << step << " before any writer of its kind";
        } else if (step.starts_with("line:")) {
            Writer().WriteLine(arg);
        } else if (step.starts_with("write:")) {
            Writer().Write(arg);
        } else if (step == "flush") {
            Writer().Flush();
        } else if (step.starts_with("bytes:")) {
            const auto bytes = Bytes(arg);
            access.OutStream()->Write(bytes, 0, static_cast<int>(bytes.size()));
        } else if (step == "live:on" || step == "live:off") {
            pane_.setLiveOutput(step == "live:on");
        } else if (step.starts_with("limit:")) {
            pane_.setMaximumLines(std::stoi(arg));
        } else if (step == "clear") {
            pane_.clearOutput();
        } else if (step == "escapes:on" || step == "escapes:off") {
            pane_.setTerminalEscapes(step == "escapes:on");
        } else if (step == "nul") {
            const std::byte nul{0};
            access.OutStream()->Write(std::span(&nul, 1), 0, 1);
        } else if (step.starts_with("type:")) {
            TypeText(box, QString::fromStdString(arg));
        } else if (step == "enter") {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (step == "backspace") {
            QTest::keyClick(box, Qt::Key_Backspace);
        } else if (step == "settle") {
            Settle();
        } else {
            FAIL() << "unknown step " << step;
        }
    }

private:
    platform::io::TextWriter& Writer() {
        if (!writer_) {
            ADD_FAILURE() << "a write before getOS or getES";
            writer_ = out_ = pane_.getOS();
        }
        return *writer_;
    }

    IoPane& pane_;
    std::shared_ptr<platform::io::TextWriter> writer_;
    std::shared_ptr<platform::io::TextWriter> out_;
    std::shared_ptr<platform::io::TextWriter> err_;
};

}  // namespace IoPane::testing
