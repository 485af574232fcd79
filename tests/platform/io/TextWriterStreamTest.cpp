// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/StreamWriter.h"
#include "platform/io/TextWriterStream.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"

namespace IoPane::platform::io {
namespace {

using IoPane::testing::Text;

class TextWriterStreamTest : public ::testing::Test {
protected:
    std::string Written() const { return Text(stream->ToArray()); }

    std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>();
    std::shared_ptr<StreamWriter> writer = std::make_shared<StreamWriter>(stream);
};

TEST_F(TextWriterStreamTest, FormatsIntoTheWriterAndFlushesItOnEndl) {
    TextWriterStream out(writer);
    out << "x = " << 42 << ", pi ~ " << std::fixed << std::setprecision(2) << 3.14159 << ' '
        << std::hex << 255;
    EXPECT_EQ(Written(), "") << "the writer holds the text until a flush";
    out << std::endl;
    EXPECT_EQ(Written(), "x = 42, pi ~ 3.14 ff\n");
    out << "more" << std::flush;
    EXPECT_EQ(Written(), "x = 42, pi ~ 3.14 ff\nmore");
    EXPECT_TRUE(out.good());
}

TEST_F(TextWriterStreamTest, HoldsNoCharactersOfItsOwn) {
    TextWriterStream out(writer);
    out << "abc";
    writer->Flush();  // the writer alone has everything
    EXPECT_EQ(Written(), "abc");
    EXPECT_EQ(out.rdbuf()->Writer(), writer);
}

TEST_F(TextWriterStreamTest, AHostThatKeepsOnlyTheStreamKeepsTheWriter) {
    auto out = std::make_unique<TextWriterStream>(std::move(writer));
    *out << "kept alive by the stream";
    out.reset();
    EXPECT_EQ(Written(), "kept alive by the stream") << "destruction flushes";
}

TEST(TextWriterStreamFaults, AFailingWriterSetsBadbitAndCanThrowItsOwnError) {
    auto failing = std::make_shared<IoPane::testing::FailingStream>();
    auto writer = std::make_shared<StreamWriter>(failing);
    TextWriterStream out(writer);
    failing->failWrites = 1;
    out << "line" << std::endl;
    EXPECT_TRUE(out.bad());
    out.clear();
    out.exceptions(std::ios::badbit);
    failing->failWrites = 1;
    EXPECT_THROW(out << std::flush, IOException);
    out.exceptions(std::ios::goodbit);
    out.clear();
    out << std::flush;
    EXPECT_EQ(Text(failing->ToArray()), "line\n") << "nothing lost, nothing doubled";
    EXPECT_THROW(TextWriterStream(nullptr), ArgumentNullException);
}

TEST_F(TextWriterStreamTest, AClosedWriterSetsBadbitAndCanThrowItsRefusal) {
    auto out = std::make_unique<TextWriterStream>(writer);
    *out << "before" << std::flush;
    writer->Close();
    *out << "after" << std::flush;
    EXPECT_TRUE(out->bad());
    out->clear();
    out->exceptions(std::ios::badbit);
    EXPECT_THROW(*out << "after" << std::flush, platform::ObjectDisposedException);
    out->exceptions(std::ios::goodbit);
    EXPECT_NO_THROW(out.reset()) << "destroying the stream over a closed writer is quiet";
    EXPECT_EQ(Written(), "before");
}

}  // namespace
}  // namespace IoPane::platform::io
