// SPDX-License-Identifier: MIT
// Qt allows one QApplication. A host that makes its own before the first
// window has it used; one made after IoPane made its own is refused at once,
// with a message, instead of crashing the program when the windows go. Each
// case runs in a fresh process, since a process gets only one first
// QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "window/IoPane.h"

namespace IoPane {
namespace {

class SecondApplication : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    int argc = 1;
    char name[5] = "host";
    char* argv[2] = {name, nullptr};
};

const char* const kRefusal =
    "IoPane: the program made a QApplication after IoPane had made one for its first window, "
    "and Qt allows only one\\. Make the QApplication before the first IoPane window";

TEST_F(SecondApplication, MadeWhileAWindowLivesIsRefusedWithAMessage) {
    EXPECT_DEATH(
        {
            ::IoPane::IoPane pane;
            pane.Show();
            QApplication second(argc, argv);
        },
        kRefusal);
}

TEST_F(SecondApplication, MadeAfterTheWindowsAreGoneIsRefusedToo) {
    EXPECT_DEATH(
        {
            { ::IoPane::IoPane pane; }
            QApplication second(argc, argv);
        },
        kRefusal);
}

TEST_F(SecondApplication, TheHostsOwnMadeFirstIsUsedAndTheProgramEndsCleanly) {
    EXPECT_EXIT(
        {
            {
                QApplication host(argc, argv);
                ::IoPane::IoPane pane;
                pane.Show();
                if (QApplication::instance() != &host) {
                    std::exit(3);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace IoPane
