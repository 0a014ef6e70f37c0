// The writers' sink: text handed on in order, in blocks, whatever the sizes of the pieces.

#include "base/text_sink.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/cp1251.h"
#include "base/utf8_out.h"
#include "write/tree_text.h"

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

// Many pieces at once through a pipe, read as they come on another thread: short writes
// resume in the piece they stopped in, empty pieces and pieces past one call's count included.
TEST(TextSink, FileSinkWritesManyPiecesWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a pipe";
#else
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < 300; ++k)
        texts.push_back(k % 5 == 0 ? std::string()
                                   : std::string(k * 997 % 70000, char('a' + k % 26)));
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string want = "head";
    for (const std::string& t : texts) want += t;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string got;
    std::thread reader([&] {
        char block[4096];
        for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;)
            got.append(block, static_cast<std::size_t>(n));
    });
    {
        FileSink sink(ends[1]);
        sink += "head";
        sink.WriteThrough(pieces.data(), pieces.size());
        sink.Flush();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
#endif
}

// The text of stretch k in the cases below: its number, then filler of a size of its own, some
// past what a stretch keeps before it goes straight out.
std::string StretchText(std::size_t k, std::size_t size) {
    std::string text(1, '<');
    text += std::to_string(k);
    text += '>';
    text.resize(std::max(text.size(), size), static_cast<char>('a' + k % 26));
    return text;
}

TEST(WriteInOrder, HandsOnEveryStretchInItsOrderWhateverTheirSizes) {
    constexpr std::size_t kHuge = (std::size_t{9} << 20) / 2;  // past the 4 MiB kept
    struct Case {
        const char* what;
        std::size_t count;
        std::size_t (*size)(std::size_t k);
    };
    const Case cases[] = {
        {"none", 0, [](std::size_t) { return std::size_t{0}; }},
        {"one", 1, [](std::size_t) { return std::size_t{10}; }},
        {"many small, some empty", 500, [](std::size_t k) { return k % 7 == 0 ? 0 : k; }},
        {"a huge one among small ones", 40, [](std::size_t k) { return k == 5 ? kHuge : 3 * k; }},
        {"several huge ones in a row", 12,
         [](std::size_t k) { return k >= 3 && k < 6 ? kHuge : TextSink::kBlock + k; }},
    };
    for (const Case& c : cases) {
        std::string want;
        for (std::size_t k = 0; k < c.count; ++k) want += StretchText(k, c.size(k));
        std::string got;
        StringSink out(got);
        WriteInOrder(
            c.count,
            [&](std::size_t k, TextSink& sink) {
                // In pieces, as a writer puts them.
                const std::string text = StretchText(k, c.size(k));
                for (std::size_t at = 0; at < text.size(); at += 1000)
                    sink += std::string_view(text).substr(at, 1000);
            },
            out);
        out.Flush();
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(got == want) << c.what;
    }
}

// A sink whose every write fails, as a closed pipe does.
class FailingSink final : public TextSink {
  protected:
    void Write(std::string_view) override { throw EOutputError(EPIPE); }
};

TEST(WriteInOrder, AFailureOfAStretchOrOfTheOutputEndsItWithThatFailure) {
    for (const std::size_t failing : {std::size_t{0}, std::size_t{7}, std::size_t{199}}) {
        std::atomic<std::size_t> written{0};
        std::string got;
        StringSink out(got);
        EXPECT_THROW(WriteInOrder(
                         200,
                         [&](std::size_t k, TextSink& sink) {
                             if (k == failing) throw std::runtime_error("stretch");
                             sink += StretchText(k, 100);
                             ++written;
                         },
                         out),
                     std::runtime_error)
            << failing;
        out.Flush();
        // What is out is stretches before the failing one, whole and in order (those still
        // being written when it failed are dropped), and nothing of it or after.
        std::string before;
        for (std::size_t k = 0; k < failing; ++k) before += StretchText(k, 100);
        EXPECT_TRUE(before.starts_with(got)) << failing;
        EXPECT_EQ(got.size() % 100, 0u) << failing;
    }
    // The output fails, both for texts kept and for one gone straight out.
    for (const std::size_t size : {std::size_t{100000}, std::size_t{5} << 20}) {
        FailingSink out;
        EXPECT_THROW(
            WriteInOrder(
                50, [&](std::size_t k, TextSink& sink) { sink += StretchText(k, size); }, out),
            EOutputError)
            << size;
    }
}

TEST(Utf8Out, EveryByteAsTheDecoderHasItLoweredAndEscapedWhereAsked) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += all;  // and again, past a byte escaped before
    ByteSet special{};
    special['"'] = special[0x98] = special['Q'] = true;
    for (const bool lower : {false, true}) {
        std::string want;
        for (const char c : all) {
            const auto b = static_cast<unsigned char>(lower ? LowerAscii(c) : c);
            if (special[b])
                want.append(1, '[').append(std::to_string(b)).append(1, ']');
            else
                AppendCp1251AsUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1), want);
        }
        std::string got;
        StringSink out(got);
        AppendCp1251Utf8(all, lower, special, out, [](unsigned char b, TextSink& to) {
            to += '[';
            to += std::to_string(b);
            to += ']';
        });
        out.Flush();
        EXPECT_EQ(got, want) << lower;
    }
    // A text longer than the sink's block, all of it two bytes in UTF-8.
    const std::string cyrillic(3 * TextSink::kBlock, '\xC0');
    std::string got;
    StringSink out(got);
    AppendCp1251Utf8(cyrillic, false, out);
    out.Flush();
    EXPECT_EQ(got, Cp1251ToUtf8(cyrillic));
}

}  // namespace
}  // namespace orvalen
