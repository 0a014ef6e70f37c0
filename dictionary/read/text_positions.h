#pragma once
// Lines and positions of a text as the text pane counts them. Positions count characters from
// 0 and every line break counts as two positions, whatever its bytes: CR LF, a lone LF and a
// lone CR each end a line. A position inside a break (line start + length + 1) belongs to the
// line the break ends. The reader counts otherwise on purpose: it drops a lone CR from its line
// and goes on (dd_reader.cpp), so an entry's highlight after such a CR falls two positions
// early here. Both counts are what the file format and the pane are meant to do; neither is to
// be brought in line with the other.
//
// The index is small enough for any file the program accepts: one 12-byte entry per block of
// up to 64 lines, a block also ending after the line that takes it past 64 KiB, so a file of
// nothing but line breaks costs 0.19 bytes a line. The lines inside a block are found again by
// scanning its bytes, at most 64 KiB, and kept for the block last asked about, so walking the
// lines in order scans each block once.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/chunked_vector.h"

namespace orvalen {

class TextPositions {
  public:
    static constexpr int kBreakWidth = 2;
    static constexpr std::size_t kBlockLines = 64;
    static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

    // An empty text: one line of no characters.
    TextPositions();
    // Indexes bytes, which must outlive this object. A text whose positions would pass INT_MAX
    // throws std::length_error.
    explicit TextPositions(std::string_view bytes);

    int TextLength() const { return textLength_; }
    int LineCount() const { return lineCount_; }
    int LongestLineLength() const { return longestLine_; }

    // Positions and lines out of range are clamped into it.
    int LineFromPosition(int pos) const;
    int LineStartPosition(int line) const;
    int LineLength(int line) const;  // without its break
    // The caret's column for pos: a position inside a line break gives the line's length.
    int ColumnFromPosition(int pos) const;
    // pos, clamped, with a position inside a break moved to the end of the line it ends.
    int Normalized(int pos) const;
    // The line's bytes without its break.
    std::string_view LineBytes(int line) const;

    std::size_t MemoryBytes() const { return sizeof(*this) + blocks_.MemoryBytes(); }

    friend class TextPositionsAssembly;

    // Const queries fill the cache of one block: an object answers one thread at a time.

  private:
    struct Block {
        std::uint32_t firstLine;
        std::uint32_t firstByte;  // the byte offset of that line
        std::uint32_t position;   // its position
    };
    // The block holding the line, scanned into the cache; returns the line's index there.
    std::size_t Cached(int line) const;
    void Fill(std::size_t block) const;

    std::string_view bytes_;
    ChunkedVector<Block, 12> blocks_;
    int textLength_ = 0;
    int lineCount_ = 1;
    int longestLine_ = 0;

    // The lines of one block: their positions and byte offsets, and one more position past
    // its last line (the next line's start, or the text's end plus a break).
    mutable std::size_t cachedBlock_ = SIZE_MAX;
    mutable int cachedFirstLine_ = 0;
    mutable int cachedLines_ = 0;
    mutable std::array<std::uint32_t, kBlockLines + 1> cachedPositions_{};
    mutable std::array<std::uint32_t, kBlockLines> cachedBytes_{};
};

// The index put together from its blocks as a scan of the lines elsewhere found them, in
// order: a block begins at line 0 and then wherever the scan chose, each holding at most
// kBlockLines lines. lineCount counts the lines, the one after the last break too; longest
// is the longest line's length; textLength is TextLength(). Throws std::length_error when
// the positions would pass INT_MAX, std::logic_error for blocks out of order or too long.
class TextPositionsAssembly {
  public:
    explicit TextPositionsAssembly(std::string_view bytes) { positions_.bytes_ = bytes; }
    void AddBlock(std::uint64_t line, std::uint64_t byte, std::int64_t position);
    TextPositions Finish(std::uint64_t lineCount, std::uint64_t longest, std::int64_t textLength);

  private:
    // Throws std::logic_error unless the last block holds 1 to kBlockLines lines before line.
    void LinesUpTo(std::uint64_t line) const;

    TextPositions positions_;
};

}  // namespace orvalen
