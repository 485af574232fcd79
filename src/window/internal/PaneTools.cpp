// SPDX-License-Identifier: MIT
#include "window/internal/PaneTools.h"

#include <algorithm>
#include <exception>

#include "platform/forms/Button.h"
#include "platform/forms/Clipboard.h"
#include "platform/forms/ContextMenu.h"
#include "platform/forms/FindBar.h"
#include "platform/forms/Form.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/SaveFileDialog.h"
#include "platform/forms/Shortcut.h"
#include "platform/forms/TextBox.h"
#include "platform/io/IOException.h"

namespace IoPane {

namespace forms = platform::forms;

namespace {

std::string WithoutMnemonic(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        plain += text[i];
    }
    // "Find…" is named "Find…" too: the ellipsis stays.
    return plain;
}

}  // namespace

PaneTools::PaneTools(forms::Form& window, forms::RichTextBox& pane, forms::TextBox& box,
                     Actions actions)
    : window_(window),
      pane_(pane),
      box_(box),
      actions_(std::move(actions)),
      bar_(std::make_shared<forms::FindBar>()),
      follow_(std::make_shared<forms::Button>()),
      menu_(std::make_unique<forms::ContextMenu>()) {
    follow_->SetText("New output below \u2193");
    follow_->SetAccessibleName("New output below: go to the end");
    pane_.SetOverlays(bar_.get(), follow_.get());

    // Find: the bar searches as the user types; Next and Previous step.
    bar_->SearchChanged += [this](forms::Control&, forms::EventArgs&) {
        pane_.SetFind(bar_->SearchText(), bar_->Options());
        ShowStatus();
    };
    bar_->FindNext += [this](forms::Control&, forms::EventArgs&) {
        pane_.FindNext(bar_->SearchText(), bar_->Options());
        ShowStatus();
    };
    bar_->FindPrevious += [this](forms::Control&, forms::EventArgs&) {
        pane_.FindPrevious(bar_->SearchText(), bar_->Options());
        ShowStatus();
    };
    bar_->Closed += [this](forms::Control&, forms::EventArgs&) {
        pane_.ClearFind();
        forms::Control* back = focusBeforeFind_ != nullptr ? focusBeforeFind_ : &box_;
        focusBeforeFind_ = nullptr;
        back->Focus();
    };
    pane_.FindStatusChanged += [this](forms::Control&, forms::EventArgs&) { ShowStatus(); };

    // Following: the button shows while output arrives out of view.
    pane_.FollowingChanged += [this](forms::Control&, forms::EventArgs&) { ShowFollowButton(); };
    follow_->Click += [this](forms::Control&, forms::EventArgs&) {
        const bool hadFocus = follow_->ContainsFocus();
        pane_.Follow();
        if (hadFocus) {
            pane_.Focus();
        }
    };

    pane_.LinkActivated += [this](forms::Control&, forms::LinkActivatedEventArgs& e) {
        if (actions_.linkActivated) {
            actions_.linkActivated(e);
        }
    };

    // The window's keys, in the pane and the box alike.
    const auto key = [this](const char* keys, std::function<void()> run) {
        auto shortcut = std::make_unique<forms::Shortcut>(window_, keys);
        shortcut->Activated +=
            [call = std::move(run)](forms::Control&, forms::EventArgs&) { call(); };
        shortcuts_.push_back(std::move(shortcut));
    };
    key("Ctrl+F", [this] { OpenFind(); });
    key("Ctrl+=", [this] { Zoom(1); });
    key("Ctrl++", [this] { Zoom(1); });
    key("Ctrl+-", [this] { Zoom(-1); });
    key("Ctrl+0", [this] { Zoom(0); });

    // The pane's menu, in place of the editor's own.
    const auto item = [this](const char* text, const char* keys, std::function<void()> run) {
        auto made = std::make_shared<forms::MenuItem>(text);
        if (keys != nullptr) {
            made->SetShortcutText(keys);
        }
        made->Click += [call = std::move(run)](forms::Control&, forms::EventArgs&) { call(); };
        menu_->Add(made);
        items_.push_back(made);
        return made;
    };
    const auto separator = [this] { menu_->Add(forms::MenuItem::Separator()); };
    item("&Copy", "Ctrl+C", [this] { pane_.Copy(); });
    item("Select &All", "Ctrl+A", [this] { pane_.SelectAll(); });
    separator();
    item("&Find\u2026", "Ctrl+F", [this] { OpenFind(); });
    item("C&lear", nullptr, [this] {
        if (actions_.clear) {
            actions_.clear();
        }
    });
    item("&Save Output As\u2026", nullptr, [this] { SaveOutputAs(); });
    separator();
    auto wrap = item("&Wrap Lines", nullptr, [] {});
    wrap->SetCheckable(true);
    wrap->SetChecked(pane_.WordWrap());
    wrap->Click += [this, raw = wrap.get()](forms::Control&, forms::EventArgs&) {
        pane_.SetWordWrap(raw->Checked());
    };
    item("Zoom &In", "Ctrl+=", [this] { Zoom(1); });
    item("Zoom &Out", "Ctrl+-", [this] { Zoom(-1); });
    item("&Reset Zoom", "Ctrl+0", [this] { Zoom(0); });
    auto linkSeparator = forms::MenuItem::Separator();
    menu_->Add(linkSeparator);
    auto copyLink = item("Copy Lin&k", nullptr, [this] {
        if (menuLink_) {
            forms::Clipboard::SetText(menuLink_->target);
        }
    });
    auto openLink = item("&Open Link", nullptr, [this] {
        if (menuLink_) {
            pane_.ActivateLink(*menuLink_);
        }
    });
    // Raw pointers: the items hold this handler through the menu.
    menu_->Opening += [this, copyLink = copyLink.get(), openLink = openLink.get(),
                       linkSeparator = linkSeparator.get(),
                       wrap = wrap.get()](forms::Control&, forms::ContextMenuOpeningEventArgs& e) {
        menuLink_ = e.ByKeyboard() ? pane_.LinkAtCaret() : pane_.LinkAt(e.Location());
        for (forms::MenuItem* linkItem : {linkSeparator, copyLink, openLink}) {
            linkItem->SetVisible(menuLink_.has_value());
        }
        Item("Copy")->SetEnabled(pane_.HasSelection());
        wrap->SetChecked(pane_.WordWrap());
        Item("Zoom In")->SetEnabled(pane_.Zoom() < forms::RichTextBox::kMostZoom);
        Item("Zoom Out")->SetEnabled(pane_.Zoom() > forms::RichTextBox::kLeastZoom);
    };
    for (forms::MenuItem* linkItem : {linkSeparator.get(), copyLink.get(), openLink.get()}) {
        linkItem->SetVisible(false);
    }
    menu_->AttachTo(pane_);
}

PaneTools::~PaneTools() = default;

void PaneTools::Dispose() {
    shortcuts_.clear();
    if (menu_) {
        menu_->Dispose();
    }
    bar_->Dispose();
    follow_->Dispose();
}

forms::MenuItem* PaneTools::Item(const std::string& text) const {
    for (const auto& made : items_) {
        if (WithoutMnemonic(made->Text()) == text) {
            return made.get();
        }
    }
    return nullptr;
}

void PaneTools::OpenFind() {
    if (!bar_->IsOpen()) {
        focusBeforeFind_ = pane_.ContainsFocus()  ? static_cast<forms::Control*>(&pane_)
                           : box_.ContainsFocus() ? static_cast<forms::Control*>(&box_)
                                                  : nullptr;
    }
    bar_->Open();
    if (!bar_->SearchText().empty()) {
        pane_.SetFind(bar_->SearchText(), bar_->Options());
    }
    ShowStatus();
}

void PaneTools::CloseFind() {
    bar_->Close();
}

void PaneTools::Zoom(int steps) {
    const int zoom = steps == 0 ? 0
                                : std::clamp(pane_.Zoom() + steps, forms::RichTextBox::kLeastZoom,
                                             forms::RichTextBox::kMostZoom);
    pane_.SetZoom(zoom);
}

void PaneTools::ShowFollowButton() {
    const bool wanted = !pane_.Following() && pane_.HasUnseenText();
    if (wanted != follow_->Shown()) {
        follow_->SetShown(wanted);
    }
}

std::string PaneTools::StatusText(std::size_t matches, std::size_t current, bool complete,
                                  const std::string& error, bool searching) {
    if (!error.empty()) {
        return error;
    }
    if (!searching) {
        return {};
    }
    const std::string counted = std::to_string(matches);
    if (!complete) {
        return (current > 0 ? std::to_string(current) + " of " + counted : counted + " matches") +
               " so far";
    }
    if (matches == 0) {
        return "No matches";
    }
    if (current > 0) {
        return std::to_string(current) + " of " + counted;
    }
    return matches == 1 ? "1 match" : counted + " matches";
}

void PaneTools::ShowStatus() {
    if (!bar_->IsOpen()) {
        return;
    }
    const forms::RichTextBox::FindStatus status = pane_.GetFindStatus();
    bar_->SetStatus(StatusText(status.matches, status.current, status.complete, status.error,
                               !bar_->SearchText().empty()));
}

void PaneTools::SaveOutputAs() {
    forms::SaveFileDialog dialog;
    dialog.SetTitle("Save Output As");
    dialog.SetFileName("output.txt");
    dialog.SetFilter("Text files (*.txt);;All files (*)");
    const std::optional<std::string> path = dialog.ShowDialog(window_);
    if (!path) {
        return;
    }
    try {
        actions_.save(*path);
    } catch (const platform::io::IOException& e) {
        forms::MessageBox::Show(window_, e.what(), "Save Output As", forms::MessageBoxIcon::Error);
    }
}

}  // namespace IoPane
