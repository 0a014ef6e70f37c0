// The writers' sink: text handed on in order, in blocks, whatever the sizes of the pieces.

#include "base/text_sink.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/cp1251.h"

namespace orvalen {
namespace {

// Keeps every piece handed on, to see both the text and how it was cut.
class RecordingSink final : public TextSink {
  public:
    std::vector<std::string> pieces;

  protected:
    void Write(std::string_view piece) override { pieces.emplace_back(piece); }
};

std::string Joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
}

TEST(TextSink, HandsOnEveryPieceInOrderInBlocks) {
    constexpr std::size_t kBlock = TextSink::kBlock;
    // Sizes around the block's edge, and one piece larger than several blocks.
    const std::vector<std::size_t> sizes = {0,          1,          kBlock - 1, 1,         kBlock,
                                            kBlock + 1, 3 * kBlock, 2,          kBlock - 2};
    RecordingSink sink;
    std::string expected;
    char next = 'a';
    for (const std::size_t size : sizes) {
        const std::string piece(size, next);
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
        sink += piece;
        sink += '|';
        sink.append(3, '.');
        expected += piece + "|...";
    }
    AppendCp1251AsUtf8(Utf8ToCp1251("Яблоко"), sink);
    expected += "Яблоко";
    const std::size_t beforeFlush = Joined(sink.pieces).size();
    EXPECT_LT(beforeFlush, expected.size()) << "the last block waits for Flush";
    sink.Flush();
    sink.Flush();  // nothing left: hands on nothing more
    EXPECT_EQ(Joined(sink.pieces), expected);
    for (const std::string& p : sink.pieces) {
        EXPECT_FALSE(p.empty());
        // Only a piece larger than a block goes on whole; the rest never exceed one.
        const bool given = std::find(sizes.begin(), sizes.end(), p.size()) != sizes.end() &&
                           p == std::string(p.size(), p[0]);
        EXPECT_TRUE(p.size() <= kBlock || given) << p.size();
    }
}

TEST(TextSink, StringSinkAppendsToWhatTheStringHeld) {
    std::string out = "kept:";
    StringSink sink(out);
    sink += std::string(TextSink::kBlock + 5, 'x');
    sink += "end";
    sink.Flush();
    EXPECT_EQ(out, "kept:" + std::string(TextSink::kBlock + 5, 'x') + "end");
}

TEST(TextSink, FileSinkReportsAFailingWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a full device and a closed pipe";
#else
    struct Case {
        const char* name;
        int fd;
        int error;
    };
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);  // a descriptor closed before the write
    for (const Case& c : {Case{"full device", full, ENOSPC}, Case{"closed", pipeEnds[1], EBADF}}) {
        FileSink sink(c.fd);
        sink += "text";
        try {
            sink.Flush();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EOutputError& error) {
            EXPECT_EQ(error.ErrorCode, c.error) << c.name;
        }
    }
    ::close(full);
#endif
}

}  // namespace
}  // namespace orvalen
