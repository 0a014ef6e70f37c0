#include "read/text_positions.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "base/byte_scan.h"

namespace orvalen {
namespace {

// The last block that starts at or before what is sought, by a binary search: startsBefore
// holds for a first run of the blocks, and for the first block always.
template <typename Blocks, typename StartsBefore>
std::size_t LastBlockWhere(const Blocks& blocks, StartsBefore startsBefore) {
    std::size_t low = 0;
    std::size_t high = blocks.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (startsBefore(blocks[mid]))
            low = mid;
        else
            high = mid;
    }
    return low;
}

[[noreturn]] void TooLong() {
    throw std::length_error("The text is too long for the text pane");
}

// Calls visit(contentEnd, nextLineStart) for every line break from byte `from` on, in order,
// until it returns false: a CR followed by an LF is one break, any other CR or LF a one-byte
// break (a lone CR ends a line here, though not in the reader: see the header). One pass over
// the bytes, 64 at a time: short lines make a search per line cost more than the scan itself.
template <typename Visit>
void ForEachLineEnd(std::string_view bytes, std::size_t from, Visit&& visit) {
    const char* base = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t next = from;  // the bytes before it belong to a break already reported
    const auto atBreak = [&](std::size_t at) {
        if (at < next) return true;  // the LF of a CR LF
        const bool crlf = base[at] == '\r' && at + 1 < size && base[at + 1] == '\n';
        next = at + (crlf ? 2 : 1);
        return visit(at, next);
    };
    const scan::ByteFinder lf('\n');
    const scan::ByteFinder cr('\r');
    std::size_t i = from;
    for (; i + scan::kBlockBytes <= size; i += scan::kBlockBytes) {
        std::uint64_t breaks = lf.EitherMask(cr, base + i);
        for (; breaks != 0; breaks &= breaks - 1)
            if (!atBreak(i + static_cast<std::size_t>(std::countr_zero(breaks)))) return;
    }
    for (; i < size; ++i)
        if ((base[i] == '\r' || base[i] == '\n') && !atBreak(i)) return;
}

}  // namespace

TextPositions::TextPositions() {
    blocks_.push_back({0, 0, 0});
}

TextPositions::TextPositions(std::string_view bytes) : bytes_(bytes) {
    // Every byte is at least one position.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) TooLong();
    std::int64_t pos = 0;      // the position of the current line's first character
    std::size_t lineByte = 0;  // its byte offset
    std::uint32_t line = 0;
    std::size_t longest = 0;
    Block block{0, 0, 0};
    blocks_.push_back(block);
    ForEachLineEnd(bytes, 0, [&](std::size_t contentEnd, std::size_t nextLine) {
        const std::size_t length = contentEnd - lineByte;
        longest = std::max(longest, length);
        pos += static_cast<std::int64_t>(length) + kBreakWidth;
        lineByte = nextLine;
        ++line;
        if (line - block.firstLine == kBlockLines || lineByte - block.firstByte >= kBlockBytes) {
            if (pos > INT_MAX) TooLong();
            block = {line, static_cast<std::uint32_t>(lineByte), static_cast<std::uint32_t>(pos)};
            blocks_.push_back(block);
        }
        return true;
    });
    const std::size_t lastLength = bytes.size() - lineByte;
    longest = std::max(longest, lastLength);
    pos += static_cast<std::int64_t>(lastLength);
    if (pos > INT_MAX) TooLong();
    textLength_ = static_cast<int>(pos);
    lineCount_ = static_cast<int>(line) + 1;
    longestLine_ = static_cast<int>(longest);
}

void TextPositionsAssembly::AddBlock(std::uint64_t line, std::uint64_t byte,
                                     std::int64_t position) {
    if (position > INT_MAX || line > INT_MAX) TooLong();
    if (line == 0) return;  // the first block stands from the start
    LinesUpTo(line);
    positions_.blocks_.push_back({static_cast<std::uint32_t>(line),
                                  static_cast<std::uint32_t>(byte),
                                  static_cast<std::uint32_t>(position)});
}

TextPositions TextPositionsAssembly::Finish(std::uint64_t lineCount, std::uint64_t longest,
                                            std::int64_t textLength) {
    if (textLength > INT_MAX || lineCount > INT_MAX) TooLong();
    LinesUpTo(lineCount);
    positions_.textLength_ = static_cast<int>(textLength);
    positions_.lineCount_ = static_cast<int>(lineCount);
    positions_.longestLine_ = static_cast<int>(longest);
    return std::move(positions_);
}

void TextPositionsAssembly::LinesUpTo(std::uint64_t line) const {
    // A block's lines are looked up in arrays of kBlockLines.
    const auto& blocks = positions_.blocks_;
    const std::uint64_t first = blocks[blocks.size() - 1].firstLine;
    if (line <= first || line - first > TextPositions::kBlockLines)
        throw std::logic_error("a block of the index of lines out of order or too long");
}

void TextPositions::Fill(std::size_t block) const {
    const Block& first = blocks_[block];
    const bool last = block + 1 == blocks_.size();
    const auto end = last ? static_cast<std::uint32_t>(lineCount_) : blocks_[block + 1].firstLine;
    const auto lines = static_cast<int>(end - first.firstLine);
    cachedPositions_[0] = first.position;
    cachedBytes_[0] = first.firstByte;
    int found = 1;
    std::uint32_t byte = first.firstByte;
    if (lines > 1) {
        ForEachLineEnd(bytes_, first.firstByte, [&](std::size_t contentEnd, std::size_t next) {
            const auto at = static_cast<std::size_t>(found);
            cachedPositions_[at] = cachedPositions_[at - 1] +
                                   static_cast<std::uint32_t>(contentEnd - byte) + kBreakWidth;
            byte = static_cast<std::uint32_t>(next);
            cachedBytes_[at] = byte;
            return ++found < lines;
        });
    }
    cachedPositions_[static_cast<std::size_t>(lines)] =
        last ? static_cast<std::uint32_t>(textLength_) + kBreakWidth : blocks_[block + 1].position;
    cachedBlock_ = block;
    cachedFirstLine_ = static_cast<int>(first.firstLine);
    cachedLines_ = lines;
}

std::size_t TextPositions::Cached(int line) const {
    line = std::clamp(line, 0, lineCount_ - 1);
    if (cachedBlock_ == SIZE_MAX || line < cachedFirstLine_ ||
        line >= cachedFirstLine_ + cachedLines_) {
        const auto wanted = static_cast<std::uint32_t>(line);
        Fill(LastBlockWhere(blocks_, [&](const auto& block) { return block.firstLine <= wanted; }));
    }
    return static_cast<std::size_t>(line - cachedFirstLine_);
}

int TextPositions::LineFromPosition(int pos) const {
    pos = std::clamp(pos, 0, textLength_);
    const auto wanted = static_cast<std::uint32_t>(pos);
    const bool inCache = cachedBlock_ != SIZE_MAX && cachedPositions_[0] <= wanted &&
                         wanted < cachedPositions_[static_cast<std::size_t>(cachedLines_)];
    if (!inCache)
        Fill(LastBlockWhere(blocks_, [&](const auto& block) { return block.position <= wanted; }));
    // The last line of the block starting at or before pos.
    const auto begin = cachedPositions_.begin();
    const auto after = std::upper_bound(begin, begin + cachedLines_, wanted);
    return cachedFirstLine_ + static_cast<int>(after - begin) - 1;
}

int TextPositions::LineStartPosition(int line) const {
    return static_cast<int>(cachedPositions_[Cached(line)]);
}

int TextPositions::LineLength(int line) const {
    const std::size_t at = Cached(line);
    return static_cast<int>(cachedPositions_[at + 1] - kBreakWidth - cachedPositions_[at]);
}

int TextPositions::ColumnFromPosition(int pos) const {
    pos = std::clamp(pos, 0, textLength_);
    const int line = LineFromPosition(pos);
    return std::min(pos - LineStartPosition(line), LineLength(line));
}

int TextPositions::Normalized(int pos) const {
    const int line = LineFromPosition(pos);
    return LineStartPosition(line) + ColumnFromPosition(pos);
}

std::string_view TextPositions::LineBytes(int line) const {
    const std::size_t at = Cached(line);
    const auto length = cachedPositions_[at + 1] - kBreakWidth - cachedPositions_[at];
    return bytes_.substr(cachedBytes_[at], length);
}

}  // namespace orvalen
