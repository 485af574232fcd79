#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"

namespace IoPane::platform::io {
namespace {

using IoPane::testing::FailingStream;
using IoPane::testing::Text;

class StreamWriterTest : public ::testing::Test {
protected:
    std::string Written() const { return Text(stream->ToArray()); }

    std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>();
};

TEST_F(StreamWriterTest, HoldsTextUntilFlushThenPassesItOnInOrder) {
    StreamWriter writer(stream);
    writer.Write("first ");
    writer.Write('x');
    writer.WriteLine(" line");
    writer.WriteLine();
    EXPECT_EQ(Written(), "") << "nothing passes before Flush";
    writer.Flush();
    EXPECT_EQ(Written(), "first x line\r\n\r\n") << "UTF-8, CR LF line ends, no byte-order mark";
}

TEST_F(StreamWriterTest, PassesTextOnEarlyOnlyWhenItsBufferIsFull) {
    StreamWriter writer(stream, 8);
    writer.Write("1234567");
    EXPECT_EQ(Written(), "");
    writer.Write("89");
    EXPECT_EQ(Written(), "123456789");
    writer.Write("a");
    EXPECT_EQ(Written(), "123456789");
}

TEST_F(StreamWriterTest, IllFormedTextBecomesReplacementCharacters) {
    StreamWriter writer(stream);
    writer.Write(
        "a\xFF"
        "b\xED\xA0\x80"
        "c");
    writer.Flush();
    EXPECT_EQ(Written(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "c");
}

TEST_F(StreamWriterTest, ACharacterSplitAcrossWritesStaysOneEvenAcrossAFlush) {
    StreamWriter writer(stream);
    writer.Write("price \xE2");
    writer.Flush();
    EXPECT_EQ(Written(), "price ") << "half a character is held back";
    writer.Write("\x82");
    writer.Write("\xAC");
    writer.Flush();
    EXPECT_EQ(Written(), "price \xE2\x82\xAC");
}

TEST_F(StreamWriterTest, DestructionFlushesAndGivesUpOnAnUnfinishedCharacter) {
    {
        StreamWriter writer(stream);
        writer.Write("bye \xF0\x9F");
    }
    EXPECT_EQ(Written(), "bye \xEF\xBF\xBD");
}

TEST_F(StreamWriterTest, SeveralWritersOnOneStreamLandInFlushOrder) {
    StreamWriter first(stream);
    StreamWriter second(stream);
    first.WriteLine("one");
    second.WriteLine("two");
    second.Flush();
    first.Flush();
    EXPECT_EQ(Written(), "two\r\none\r\n");
}

// A stream that refuses a write: the error reaches the caller, the writer keeps
// what the stream did not take, and a later Flush passes it on exactly once.
TEST(StreamWriterFaults, AFailedFlushKeepsTheTextForTheNextFlush) {
    auto stream = std::make_shared<FailingStream>();
    StreamWriter writer(stream);
    writer.WriteLine("kept");
    stream->failWrites = 1;
    EXPECT_THROW(writer.Flush(), IOException);
    EXPECT_EQ(stream->Length(), 0);
    writer.WriteLine("after");
    writer.Flush();
    EXPECT_EQ(Text(stream->ToArray()), "kept\r\nafter\r\n");
    writer.Flush();
    EXPECT_EQ(Text(stream->ToArray()), "kept\r\nafter\r\n") << "nothing is written twice";
}

TEST(StreamWriterFaults, AFailedEarlyPassKeepsTheText) {
    auto stream = std::make_shared<FailingStream>();
    StreamWriter writer(stream, 4);
    stream->failWrites = 1;
    EXPECT_THROW(writer.Write("abcdef"), IOException);
    writer.Flush();
    EXPECT_EQ(Text(stream->ToArray()), "abcdef");
}

TEST(StreamWriterFaults, DestructionSwallowsAFailingStream) {
    auto stream = std::make_shared<FailingStream>();
    {
        StreamWriter writer(stream);
        writer.Write("lost with the writer");
        stream->failWrites = 1;
    }
    EXPECT_EQ(stream->writeCalls, 1);
    EXPECT_EQ(stream->Length(), 0);
}

TEST(StreamWriterFaults, RejectsANullStreamAndABufferBelowOne) {
    EXPECT_THROW(StreamWriter(nullptr), ArgumentNullException);
    EXPECT_THROW(StreamWriter(std::make_shared<MemoryStream>(), 0), ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace IoPane::platform::io
