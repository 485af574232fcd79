// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using IoPane::testing::FailingStream;
using ::IoPane::testing::PrintTo;
using IoPane::testing::Text;
using platform::ObjectDisposedException;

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

TEST(StreamWriterClose, GivesUpOnAnUnfinishedCharacterPassesEverythingOnAndEndsTheWriter) {
    auto stream = std::make_shared<FailingStream>();
    {
        StreamWriter writer(stream);
        writer.WriteLine("held");
        writer.Write("bye \xF0\x9F");
        writer.Close();
        EXPECT_EQ(Text(stream->ToArray()), "held\r\nbye \xEF\xBF\xBD");
        EXPECT_EQ(stream->flushCalls, 1) << "the stream is flushed too";
        const int writes = stream->writeCalls;
        writer.Close();
        EXPECT_EQ(stream->writeCalls, writes) << "closing twice does nothing more";
        EXPECT_EQ(stream->flushCalls, 1);
    }
    EXPECT_EQ(Text(stream->ToArray()), "held\r\nbye \xEF\xBF\xBD")
        << "destroying a closed writer writes nothing more";
    EXPECT_EQ(stream->flushCalls, 1);
}

// Every way of handing a closed writer more work is refused, and nothing moves.
struct ClosedWriterCall {
    std::string name;
    void (*call)(StreamWriter&);
    std::string message;
};

class StreamWriterClosed : public ::testing::TestWithParam<ClosedWriterCall> {};

TEST_P(StreamWriterClosed, RefusesMoreWorkWithObjectDisposedException) {
    auto stream = std::make_shared<FailingStream>();
    StreamWriter writer(stream);
    writer.Write("done");
    writer.Close();
    try {
        GetParam().call(writer);
        FAIL() << "a closed writer took the call";
    } catch (const ObjectDisposedException& e) {
        EXPECT_EQ(e.what(), GetParam().message);
        EXPECT_EQ(e.ObjectName(), "StreamWriter");
    }
    EXPECT_EQ(Text(stream->ToArray()), "done");
    EXPECT_EQ(stream->flushCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachOperation, StreamWriterClosed,
    ::testing::Values(ClosedWriterCall{"write_text", [](StreamWriter& w) { w.Write("more"); },
                                       "StreamWriter::Write: the writer is closed"},
                      ClosedWriterCall{"write_a_character", [](StreamWriter& w) { w.Write('x'); },
                                       "StreamWriter::Write: the writer is closed"},
                      ClosedWriterCall{"write_a_line", [](StreamWriter& w) { w.WriteLine("more"); },
                                       "StreamWriter::WriteLine: the writer is closed"},
                      ClosedWriterCall{"write_a_line_end", [](StreamWriter& w) { w.WriteLine(); },
                                       "StreamWriter::WriteLine: the writer is closed"},
                      ClosedWriterCall{
                          "write_through_the_base_class",
                          [](StreamWriter& w) { static_cast<TextWriter&>(w).Write("more"); },
                          "StreamWriter::Write: the writer is closed"},
                      ClosedWriterCall{"flush", [](StreamWriter& w) { w.Flush(); },
                                       "StreamWriter::Flush: the writer is closed"}),
    ::IoPane::testing::RowName());

// A writer whose destination only flushes gets Close from the base class.
class CountingWriter : public TextWriter {
public:
    void Write(std::string_view text) override { text_.append(text); }
    void Flush() override {
        flushed_ = text_;
        ++flushes_;
    }
    std::string text_;
    std::string flushed_;
    int flushes_ = 0;
};

TEST(TextWriterClose, ByDefaultFlushes) {
    CountingWriter writer;
    writer.WriteLine("line");
    writer.Close();
    EXPECT_EQ(writer.flushes_, 1);
    EXPECT_EQ(writer.flushed_, "line\r\n");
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

// The stream fails just when Close passes on the last, unfinished character:
// the destructor alone would have had to drop it without a word.
struct CloseFailure {
    std::string name;
    int failWrites;
    int failFlushes;
    int flushesTried;
    std::string message;
    std::string reached;  // what the stream holds afterwards
};

class StreamWriterCloseFaults : public ::testing::TestWithParam<CloseFailure> {};

TEST_P(StreamWriterCloseFaults, CloseReportsTheStreamsErrorAndLeavesTheWriterClosed) {
    auto stream = std::make_shared<FailingStream>();
    {
        StreamWriter writer(stream);
        writer.Write("bye \xF0\x9F");
        stream->failWrites = GetParam().failWrites;
        stream->failFlushes = GetParam().failFlushes;
        try {
            writer.Close();
            FAIL() << "the failure was not reported";
        } catch (const IOException& e) {
            EXPECT_STREQ(e.what(), GetParam().message.c_str());
        }
        EXPECT_THROW(writer.Write("more"), ObjectDisposedException);
        EXPECT_THROW(writer.Flush(), ObjectDisposedException);
        EXPECT_NO_THROW(writer.Close()) << "closing again is harmless";
    }
    EXPECT_EQ(stream->writeCalls, 1) << "nobody tried again, not even the destructor";
    EXPECT_EQ(stream->flushCalls, GetParam().flushesTried);
    EXPECT_EQ(Text(stream->ToArray()), GetParam().reached);
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheStreamFails, StreamWriterCloseFaults,
    ::testing::Values(CloseFailure{"its_write", 1, 0, 0, "FailingStream: write refused", ""},
                      CloseFailure{"its_flush", 0, 1, 1, "FailingStream: flush refused",
                                   "bye \xEF\xBF\xBD"}),
    ::IoPane::testing::RowName());

TEST(StreamWriterFaults, RejectsANullStreamAndABufferBelowOne) {
    EXPECT_THROW(StreamWriter(nullptr), ArgumentNullException);
    EXPECT_THROW(StreamWriter(std::make_shared<MemoryStream>(), 0), ArgumentOutOfRangeException);
}

// The reader and the writer refuse the same arguments in the same words.
struct AdapterArguments {
    std::string name;
    void (*make)();
    bool nullStream;  // ArgumentNullException rather than ArgumentOutOfRangeException
    std::string paramName;
    std::string message;
};

class TextAdapterArguments : public ::testing::TestWithParam<AdapterArguments> {};

TEST_P(TextAdapterArguments, AreRefusedWithTheParameterAndAClearMessage) {
    try {
        GetParam().make();
        FAIL() << "the adapter was made";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(dynamic_cast<const ArgumentNullException*>(&e) != nullptr, GetParam().nullStream);
        EXPECT_EQ(dynamic_cast<const ArgumentOutOfRangeException*>(&e) != nullptr,
                  !GetParam().nullStream);
        EXPECT_EQ(e.ParamName(), GetParam().paramName);
        EXPECT_EQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReaderAndWriter, TextAdapterArguments,
    ::testing::Values(
        AdapterArguments{"writer_without_a_stream", [] { StreamWriter writer(nullptr); }, true,
                         "stream", "StreamWriter: stream is null"},
        AdapterArguments{"writer_with_a_buffer_of_0",
                         [] { StreamWriter writer(std::make_shared<MemoryStream>(), 0); }, false,
                         "bufferSize", "StreamWriter: buffer size 0 is below 1"},
        AdapterArguments{"reader_without_a_stream", [] { StreamReader reader(nullptr); }, true,
                         "stream", "StreamReader: stream is null"},
        AdapterArguments{"reader_with_a_buffer_of_minus_5",
                         [] { StreamReader reader(std::make_shared<MemoryStream>(), -5); }, false,
                         "bufferSize", "StreamReader: buffer size -5 is below 1"}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane::platform::io
