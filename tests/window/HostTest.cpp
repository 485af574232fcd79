// SPDX-License-Identifier: MIT
// What a C++ host reaches beyond getOS: the typed lines, the input history,
// the window inside its own widgets, and the library's identity.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "platform/forms/Application.h"
#include "platform/io/TextWriterStreamBuf.h"
#include "support/Bytes.h"
#include "support/Keys.h"
#include "version/Version.h"
#include "version/VersionNumbers.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<IoPane>();
        pane->Show();
    }

    QLineEdit* Box() { return static_cast<QLineEdit*>(IoPaneTestAccess(*pane).Box().Widget()); }
    void TypeLine(const QString& text) {
        testing::TypeText(Box(), text);
        QTest::keyClick(Box(), Qt::Key_Return);
    }
    std::string BoxText() { return Box()->text().toStdString(); }

    std::unique_ptr<IoPane> pane;
};

TEST_F(HostTest, GetISGivesBackEveryTypedLineInOrderAndWhole) {
    auto typed = pane->getIS();
    EXPECT_EQ(typed, pane->getIS()) << "one reader for the input pipe";
    EXPECT_EQ(typed->ReadLine(), std::nullopt) << "nothing typed yet, and no waiting";
    TypeLine("first");
    TypeLine("");
    TypeLine(QString::fromUtf8("grüße, 世界"));
    EXPECT_EQ(typed->ReadLine(), "first");
    EXPECT_EQ(typed->ReadLine(), "");
    EXPECT_EQ(typed->ReadLine(), "grüße, 世界");
    EXPECT_EQ(typed->ReadLine(), std::nullopt);
    TypeLine("later");
    EXPECT_EQ(typed->ReadLine(), "later");
}

TEST_F(HostTest, UpAndDownRecallEarlierLinesAndKeepTheHalfTypedOne) {
    TypeLine("one");
    TypeLine("two");
    testing::TypeText(Box(), "half");
    const std::string paneBefore = IoPaneTestAccess(*pane).Pane().Text();
    const auto pipeBefore = IoPaneTestAccess(*pane).InStream()->Length();
    struct Step {
        Qt::Key key;
        std::string shows;
    };
    for (const Step& step :
         {Step{Qt::Key_Up, "two"}, Step{Qt::Key_Up, "one"}, Step{Qt::Key_Up, "one"},
          Step{Qt::Key_Down, "two"}, Step{Qt::Key_Down, "half"}, Step{Qt::Key_Down, "half"},
          Step{Qt::Key_Up, "two"}}) {
        QTest::keyClick(Box(), step.key);
        EXPECT_EQ(BoxText(), step.shows);
    }
    EXPECT_EQ(IoPaneTestAccess(*pane).Pane().Text(), paneBefore)
        << "recalling changes only the box";
    EXPECT_EQ(IoPaneTestAccess(*pane).InStream()->Length(), pipeBefore);
    QTest::keyClick(Box(), Qt::Key_Backspace);
    QTest::keyClick(Box(), Qt::Key_Return);  // hands over what the box shows
    EXPECT_EQ(testing::Text(IoPaneTestAccess(*pane).InStream()->ToArray()), "one\r\ntwo\r\ntw\r\n");
    EXPECT_EQ(IoPaneTestAccess(*pane).Box().History(),
              (std::vector<std::string>{"one", "two", "tw"}));
    QTest::keyClick(Box(), Qt::Key_Up);
    EXPECT_EQ(BoxText(), "tw");
}

TEST_F(HostTest, AStdOstreamOverGetOSShowsItsLinesInThePane) {
    platform::io::TextWriterStream out(pane->getOS());
    out << "x = " << 7 << std::endl;
    QTest::keyClick(Box(), Qt::Key_Return);
    QTest::keyClick(Box(), Qt::Key_Return);
    EXPECT_EQ(IoPaneTestAccess(*pane).Pane().Text(), "test inside\nx = 7\n");
}

TEST(Embedding, TheWindowWorksTheSameInsideAHostsOwnWidgets) {
    platform::forms::Application::EnsureStarted();
    QMainWindow host;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    host.setCentralWidget(central);
    IoPane pane;
    layout->addWidget(pane.Widget());
    host.show();
    ASSERT_EQ(pane.Widget()->window(), &host);
    auto out = pane.getOS();
    out->WriteLine("inside the host");
    out->Flush();
    auto* box = static_cast<QLineEdit*>(IoPaneTestAccess(pane).Box().Widget());
    testing::TypeText(box, "typed");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(IoPaneTestAccess(pane).Pane().Text(), "test inside\ninside the host\n");
    EXPECT_EQ(pane.getIS()->ReadLine(), "typed");
}

TEST(Identity, VersionIsOneZeroWithTheNumbersOfThisBuild) {
    const std::string version = Version();
    ASSERT_EQ(version.rfind("1.0.", 0), 0u) << version;
    const std::string rest = version.substr(4);
    const auto dot = rest.find('.');
    ASSERT_NE(dot, std::string::npos) << version;
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    EXPECT_TRUE(digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1))) << version;
    const VersionNumber numbers = VersionNumbers();
    EXPECT_EQ(numbers.Major, 1);
    EXPECT_EQ(numbers.Minor, 0);
    EXPECT_EQ(version,
              "1.0." + std::to_string(numbers.Build) + "." + std::to_string(numbers.Revision));
    EXPECT_GT(numbers.Build, 9000) << "days since 2000: this century's builds are past 2024";
    EXPECT_LT(numbers.Revision, 43200) << "seconds since midnight, halved";
    EXPECT_EQ(IOPANE_VERSION_MAJOR, 1);
}

TEST(Identity, TheWindowCarriesTheProgramIconInTwoSizesOfSixteenColours) {
    IoPane pane;
    const QIcon icon = pane.Widget()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 2);
    for (const auto& [file, side] :
         {std::pair{":/iopane/iopane-16.xpm", 16}, std::pair{":/iopane/iopane-32.xpm", 32}}) {
        const QImage image(file);
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), QSize(side, side));
        EXPECT_LE(image.colorCount(), 16) << file;
        EXPECT_GT(image.colorCount(), 0) << "an indexed image with its palette";
    }
}

}  // namespace
}  // namespace IoPane
