// SPDX-License-Identifier: MIT
// One Enter press in a pane holding many lines, against a bare append to a
// plain-text editor of the same size. Real key events, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <string>

#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace {

constexpr int kPresses = 2000;

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "a line of output, number " + std::to_string(i) + "\n";
    }
    return text;
}

void PressEnter(QWidget* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

void Enter(benchmark::State& state, int shown) {
    ::IoPane::IoPane pane;
    ::IoPane::IoPaneTestAccess access(pane);
    access.Pane().SetText(Lines(shown));
    pane.Show();
    QCoreApplication::processEvents();
    auto out = pane.getOS();
    for (int i = 0; i < kPresses; ++i) {
        out->WriteLine("a new line of output, waiting for Enter");
    }
    out->Flush();
    QWidget* box = access.Box().Widget();
    for (auto _ : state) {
        PressEnter(box);
    }
}

void BM_Enter10(benchmark::State& state) {
    Enter(state, 10);
}
void BM_Enter100k(benchmark::State& state) {
    Enter(state, 100000);
}

void BM_Append100k(benchmark::State& state) {
    QPlainTextEdit editor;
    editor.setReadOnly(true);
    editor.setUndoRedoEnabled(false);
    editor.resize(400, 300);
    editor.setPlainText(QString::fromStdString(Lines(100000)));
    editor.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        editor.appendPlainText("a new line of output, waiting for Enter");
    }
}

}  // namespace

BENCHMARK(BM_Enter10)->Iterations(kPresses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Enter100k)->Iterations(kPresses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append100k)->Iterations(kPresses)->Unit(benchmark::kMicrosecond);
