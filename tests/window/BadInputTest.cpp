// SPDX-License-Identifier: MIT
// Large and unusual input, end to end: each case ends in the right result with
// nothing lost.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "pipe/PipedMemoryStream.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#include "support/NamedRows.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using platform::io::StreamReader;
using platform::io::StreamWriter;

struct BadInputCase {
    std::string name;
    std::function<void()> run;
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsInTheRightResultWithNothingLost) {
    GetParam().run();
}

void SixteenMebibyteLine() {
    auto pipe = std::make_shared<PipedMemoryStream>();
    StreamWriter writer(pipe);
    StreamReader reader(pipe);
    std::string line(16 << 20, 'x');
    for (std::size_t i = 0; i < line.size(); i += 4096) {
        line[i] = static_cast<char>('a' + (i / 4096) % 26);
    }
    writer.WriteLine(line);
    writer.WriteLine("after");
    writer.Flush();
    EXPECT_EQ(pipe->Length(), static_cast<std::int64_t>(line.size()) + 2 + 7);
    const auto got = reader.ReadLine();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), line.size());
    EXPECT_TRUE(*got == line);
    EXPECT_EQ(reader.ReadLine(), "after");
    EXPECT_EQ(reader.ReadLine(), std::nullopt);
}

void AMillionOneByteWrites() {
    auto pipe = std::make_shared<PipedMemoryStream>();
    const std::byte one{'7'};
    for (int i = 0; i < 1000000; ++i) {
        pipe->Write(std::span(&one, 1), 0, 1);
    }
    EXPECT_EQ(pipe->Length(), 1000000);
    StreamWriter writer(pipe);
    for (int i = 0; i < 1000000; ++i) {
        writer.Write('8');
    }
    writer.WriteLine();
    writer.Flush();
    StreamReader reader(pipe, 1);
    EXPECT_EQ(reader.ReadLine(), std::string(1000000, '7') + std::string(1000000, '8'));
    EXPECT_EQ(reader.ReadLine(), std::nullopt);
}

void AMebibyteInTheInputBoxAtEnter() {
    ::IoPane::IoPane pane;
    IoPaneTestAccess access(pane);
    pane.Show();
    std::string typed(1 << 20, 'k');
    typed.replace(0, 6, "start ");
    access.Box().SetText(typed);
    QTest::keyClick(access.Box().Widget(), Qt::Key_Return);
    EXPECT_EQ(access.Box().Text(), "");
    EXPECT_EQ(access.Pane().Text(), "\n");
    const std::string piped = testing::Text(access.InStream()->ToArray());
    EXPECT_EQ(piped.size(), typed.size() + 2);
    EXPECT_TRUE(piped == typed + "\r\n") << "the whole line reached the input pipe";
}

void IllFormedOutputShowsAsReplacementCharacters() {
    ::IoPane::IoPane pane;
    IoPaneTestAccess access(pane);
    const std::string raw = std::string("a\xFF", 2) + std::string("\0b", 2) + "\xE2\x82\r\n";
    access.OutStream()->Write(testing::Bytes(raw), 0, static_cast<int>(raw.size()));
    QTest::keyClick(access.Box().Widget(), Qt::Key_Return);
    EXPECT_EQ(access.Pane().Text(), "a\xEF\xBF\xBD" + std::string(1, '\0') + "b\xEF\xBF\xBD\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"a_16_MiB_line_through_writer_pipe_and_reader", SixteenMebibyteLine},
        BadInputCase{"a_million_one_byte_writes", AMillionOneByteWrites},
        BadInputCase{"a_mebibyte_in_the_input_box_at_enter", AMebibyteInTheInputBoxAtEnter},
        BadInputCase{"ill_formed_output_shows_as_replacement_characters",
                     IllFormedOutputShowsAsReplacementCharacters}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane
