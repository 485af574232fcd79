// SPDX-License-Identifier: MIT
// The tests' view of a window's private parts.
#pragma once

#include <memory>

#include "window/IoPane.h"
#include "window/internal/PaneTools.h"
#include "window/internal/StorePane.h"

namespace IoPane {

class IoPaneTestAccess {
public:
    explicit IoPaneTestAccess(IoPane& pane) : pane_(pane) {}

    platform::forms::RichTextBox& Pane() { return *pane_.richTextBox1; }
    // The line store the pane draws from, and the view that draws it.
    pane::LineStore& Store() { return pane_.storePane->Store(); }
    pane::PaneView& View() { return *pane_.storePane->View(); }
    platform::forms::TextBox& Box() { return *pane_.textBox1; }
    platform::forms::Label& OutHeading() { return *pane_.label1; }
    platform::forms::Label& InHeading() { return *pane_.label2; }
    const std::shared_ptr<platform::io::MemoryStream>& InStream() { return pane_.inStream; }
    const std::shared_ptr<platform::io::MemoryStream>& OutStream() { return pane_.outStream; }
    const std::shared_ptr<platform::io::MemoryStream>& ErrStream() { return pane_.errStream; }
    std::shared_ptr<platform::io::TextWriter>& InWriter() { return pane_.inWriter; }
    std::shared_ptr<platform::io::TextReader>& OutReader() { return pane_.outReader; }
    std::shared_ptr<platform::io::TextReader>& ErrReader() { return pane_.errReader; }
    std::unique_ptr<platform::forms::Container>& Components() { return pane_.components; }
    platform::threading::Thread& ListenerThread() { return *pane_.listenerThread; }
    bool KillThread() const { return pane_.killThread; }
    // Runs the listener loop on the calling thread.
    void Listen() { pane_.listen(); }
    void UpdateText(const std::optional<std::string>& text) { pane_.updateText(text); }
    // Find, the pane's menu and the follow button.
    PaneTools& Tools() { return *pane_.tools; }
    // How the window saves files; null puts the system's back.
    void SetSaveCalls(platform::io::SaveCalls* calls) { pane_.saveCalls = calls; }
    // How the window writes its log, from the next setLogFile on; null puts
    // the system's back.
    void SetLogCalls(platform::io::LogCalls* calls) { pane_.logCalls = calls; }

private:
    IoPane& pane_;
};

}  // namespace IoPane
