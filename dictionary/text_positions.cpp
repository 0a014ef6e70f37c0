#include "text_positions.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "byte_scan.h"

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

namespace {

// What indexing has reached: the line it is in and where the block holding it begins.
struct WalkState {
    std::int64_t pos = 0;      // the position of the current line's first character
    std::size_t lineByte = 0;  // its byte offset
    std::uint32_t line = 0;
    std::uint32_t blockLine = 0;  // the current block's first line
    std::size_t blockByte = 0;    // and its byte offset

    bool operator==(const WalkState&) const = default;
};

// Indexes the lines ending in bytes from `from` on: push(line, byte, position) for every block
// begun there. Returns the longest line ended.
template <typename Push>
std::size_t Walk(std::string_view bytes, std::size_t from, WalkState& at, Push&& push) {
    std::size_t longest = 0;
    ForEachLineEnd(bytes, from, [&](std::size_t contentEnd, std::size_t nextLine) {
        const std::size_t length = contentEnd - at.lineByte;
        longest = std::max(longest, length);
        at.pos += static_cast<std::int64_t>(length) + TextPositions::kBreakWidth;
        at.lineByte = nextLine;
        ++at.line;
        if (at.line - at.blockLine == TextPositions::kBlockLines ||
            at.lineByte - at.blockByte >= TextPositions::kBlockBytes) {
            if (at.pos > INT_MAX) TooLong();
            at.blockLine = at.line;
            at.blockByte = at.lineByte;
            push(at.line, static_cast<std::uint32_t>(at.lineByte),
                 static_cast<std::uint32_t>(at.pos));
        }
        return true;
    });
    return longest;
}

// Runs work(k) for every k below count, on up to TextPositions::kMaxThreads threads, the
// calling thread one of them. Every thread has ended when this returns or throws.
template <typename Work>
void OnThreads(std::size_t count, Work&& work) {
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t workers = std::min({count, cores, TextPositions::kMaxThreads});
    std::vector<std::exception_ptr> errors(workers);
    const auto run = [&](std::size_t worker) {
        try {
            for (std::size_t k = worker; k < count; k += workers) work(k);
        } catch (...) {
            errors[worker] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t w = 1; w < workers; ++w) {
            try {
                threads.emplace_back(run, w);
            } catch (const std::system_error&) {
                run(w);  // no thread to be had: this one does its share
            }
        }
        run(0);
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

// Ends a line: an LF, or a CR not followed by an LF.
bool EndsLine(std::string_view bytes, std::size_t i) {
    return bytes[i] == '\n' ||
           (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
}

}  // namespace

// One slice of the bytes: its counts, the state it was indexed from, what it found.
struct TextPositions::Slice {
    std::size_t from = 0;
    std::size_t to = 0;
    std::uint32_t breaks = 0;  // line breaks ending in the slice
    std::uint32_t crlfs = 0;   // of them, CR LF pairs
    // The starts of its last lines, the last first; as many as were found near its end.
    std::array<std::uint32_t, kBlockLines> lastStarts{};
    std::uint32_t knownStarts = 0;
    bool guessed = false;
    WalkState enter;
    WalkState exit;
    std::size_t longest = 0;
    // Its blocks are written into the index from `first` on, `room` of them at most.
    std::size_t first = 0;
    std::size_t room = 0;
    std::size_t made = 0;

    void Count(std::string_view bytes) {
        const char* base = bytes.data();
        const scan::ByteFinder lf('\n');
        const scan::ByteFinder cr('\r');
        std::size_t i = from;
        // A CR LF counts once; the pair test reads a byte past the block.
        for (; i + scan::kBlockBytes <= to && i + scan::kBlockBytes < bytes.size();
             i += scan::kBlockBytes) {
            const std::uint64_t either = lf.EitherMask(cr, base + i);
            const std::uint64_t pairs = cr.BothMask(base + i, lf, base + i + 1);
            breaks += static_cast<std::uint32_t>(std::popcount(either) - std::popcount(pairs));
            crlfs += static_cast<std::uint32_t>(std::popcount(pairs));
        }
        for (; i < to; ++i) {
            if (EndsLine(bytes, i)) ++breaks;
            if (base[i] == '\r' && i + 1 < bytes.size() && base[i + 1] == '\n') ++crlfs;
        }
        // Lines longer than a block's bytes cut blocks early, so that the guess from the counts
        // fails anyway: the search for line starts stops there.
        const std::size_t stop = to - std::min(to - from, kBlockLines * kBlockBytes);
        for (std::size_t j = to; j > stop && knownStarts < kBlockLines; --j)
            if (EndsLine(bytes, j - 1)) lastStarts[knownStarts++] = static_cast<std::uint32_t>(j);
    }
};

TextPositions::TextPositions(std::string_view bytes)
    : TextPositions(bytes, [&] {
          const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
          const std::size_t threads = std::min(cores, kMaxThreads);
          return bytes.size() >= 2 * kMinParallelSlice && threads > 1
                     ? (bytes.size() + threads - 1) / threads
                     : 0;
      }()) {}

TextPositions::TextPositions(std::string_view bytes, std::size_t sliceBytes) : bytes_(bytes) {
    // Every byte is at least one position.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) TooLong();
    if (sliceBytes == 0 || sliceBytes >= bytes.size())
        IndexInOnePass();
    else
        IndexInSlices(sliceBytes);
}

void TextPositions::IndexInOnePass() {
    WalkState at;
    blocks_.push_back({0, 0, 0});
    std::size_t longest =
        Walk(bytes_, 0, at, [&](std::uint32_t line, std::uint32_t byte, std::uint32_t pos) {
            blocks_.push_back({line, byte, pos});
        });
    const std::size_t lastLength = bytes_.size() - at.lineByte;
    longest = std::max(longest, lastLength);
    at.pos += static_cast<std::int64_t>(lastLength);
    if (at.pos > INT_MAX) TooLong();
    textLength_ = static_cast<int>(at.pos);
    lineCount_ = static_cast<int>(at.line) + 1;
    longestLine_ = static_cast<int>(longest);
}

void TextPositions::IndexInSlices(std::size_t sliceBytes) {
    const std::size_t size = bytes_.size();
    std::vector<Slice> slices((size + sliceBytes - 1) / sliceBytes);
    std::size_t from = 0;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        std::size_t to = k + 1 == slices.size() ? size : std::max(from, (k + 1) * sliceBytes);
        // A CR LF stays whole in one slice.
        if (to < size && to > 0 && bytes_[to - 1] == '\r' && bytes_[to] == '\n') ++to;
        slices[k].from = from;
        slices[k].to = to;
        from = to;
    }
    OnThreads(slices.size(), [&](std::size_t k) { slices[k].Count(bytes_); });

    // The start of line `line` (after its break), if a slice up to `before` found it.
    const auto startOf = [&](std::uint32_t line, std::size_t before, std::uint32_t linesBefore,
                             std::size_t& byte) {
        if (line == 0) {
            byte = 0;
            return true;
        }
        for (std::size_t j = before; j-- > 0;) {
            const Slice& slice = slices[j];
            linesBefore -= slice.breaks;
            if (line <= linesBefore) continue;
            const std::uint32_t back = linesBefore + slice.breaks - line;
            if (back >= slice.knownStarts) return false;
            byte = slice.lastStarts[back];
            return true;
        }
        return false;
    };
    // Each slice is guessed to begin where the counts put it, blocks having been cut every
    // kBlockLines lines before it.
    std::uint32_t lines = 0;
    std::int64_t singles = 0;  // one-byte breaks, each a position more than its bytes
    for (std::size_t k = 0; k < slices.size(); ++k) {
        Slice& slice = slices[k];
        WalkState& at = slice.enter;
        at.line = lines;
        at.blockLine = lines - lines % static_cast<std::uint32_t>(kBlockLines);
        slice.guessed = startOf(at.line, k, lines, at.lineByte) &&
                        startOf(at.blockLine, k, lines, at.blockByte);
        at.pos = static_cast<std::int64_t>(at.lineByte) + singles;
        lines += slice.breaks;
        singles += static_cast<std::int64_t>(slice.breaks) - slice.crlfs;
    }
    // Every position passes INT_MAX if the last does.
    if (static_cast<std::int64_t>(size) + singles > INT_MAX) TooLong();

    // Room in the index for each slice's blocks, taken here so that no thread takes memory:
    // a block ends after 64 lines or after 64 KiB, whatever the state a slice begins in.
    blocks_.push_back({0, 0, 0});
    for (Slice& slice : slices) {
        slice.first = blocks_.size();
        slice.room = slice.breaks / kBlockLines + (slice.to - slice.from) / kBlockBytes + 2;
        for (std::size_t i = 0; i < slice.room; ++i) blocks_.push_back({0, 0, 0});
    }
    const auto index = [&](Slice& slice) {
        slice.made = 0;
        slice.exit = slice.enter;
        slice.longest = Walk(bytes_.substr(0, slice.to), slice.from, slice.exit,
                             [&](std::uint32_t line, std::uint32_t byte, std::uint32_t pos) {
                                 if (slice.made == slice.room)
                                     throw std::logic_error("A slice made more blocks than fit");
                                 blocks_[slice.first + slice.made++] = {line, byte, pos};
                             });
    };
    OnThreads(slices.size(), [&](std::size_t k) {
        if (slices[k].guessed) index(slices[k]);
    });

    // The blocks moved together in order: each slice's go to where the last one's ended.
    WalkState at;
    std::size_t longest = 0;
    std::size_t blocks = 1;
    for (Slice& slice : slices) {
        if (!slice.guessed || !(slice.enter == at)) {
            slice.enter = at;  // a block cut early before it: indexed again from the truth
            index(slice);
        }
        at = slice.exit;
        longest = std::max(longest, slice.longest);
        for (std::size_t i = 0; i < slice.made; ++i) blocks_[blocks++] = blocks_[slice.first + i];
    }
    blocks_.truncate(blocks);
    const std::size_t lastLength = size - at.lineByte;
    longest = std::max(longest, lastLength);
    at.pos += static_cast<std::int64_t>(lastLength);
    textLength_ = static_cast<int>(at.pos);
    lineCount_ = static_cast<int>(at.line) + 1;
    longestLine_ = static_cast<int>(longest);
}

bool TextPositions::SameIndexAs(const TextPositions& other) const {
    if (bytes_.data() != other.bytes_.data() || bytes_.size() != other.bytes_.size() ||
        textLength_ != other.textLength_ || lineCount_ != other.lineCount_ ||
        longestLine_ != other.longestLine_ || blocks_.size() != other.blocks_.size())
        return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (!(blocks_[i] == other.blocks_[i])) return false;
    return true;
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
