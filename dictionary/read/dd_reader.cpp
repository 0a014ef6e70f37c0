#include "read/dd_reader.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/byte_scan.h"
#include "base/in_parallel.h"
#include "model/dd_tree.h"
#include "model/line_rule.h"
#include "read/text_positions.h"

namespace orvalen {

// ---- errors ----

EInOutError EInOutError::FromCode(int code) {
    switch (code) {
        case kFileNotFound:
            return {code, "File not found"};
        case kInvalidFilename:
            return {code, "Invalid filename"};
        case kTooManyOpenFiles:
            return {code, "Too many open files"};
        case kAccessDenied:
            return {code, "File access denied"};
        case kReadBeyondEnd:
            return {code, "Read beyond end of file"};
        case kDiskFull:
            return {code, "Disk full"};
        case kInvalidNumericInput:
            return {code, "Invalid numeric input"};
        default:
            return {code, "I/O error " + std::to_string(code)};
    }
}

EInOutError EInOutError::FromErrno(int err) {
    switch (err) {
        case ENOENT:
            return FromCode(kFileNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
            return FromCode(kInvalidFilename);
        case EMFILE:
        case ENFILE:
            return FromCode(kTooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EISDIR:
            return FromCode(kAccessDenied);
        // Not through FromCode: EIO equals kAccessDenied, which must not read as "File access
        // denied".
        default:
            return {err, "I/O error " + std::to_string(err)};
    }
}

std::string ErrorReportText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

// ---- reading the file ----

// Windows reads the file by its UTF-16 name: windows_file.cpp.
#ifndef _WIN32
namespace {

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // A failing close is reported like a failing read.
    void Close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) throw EInOutError::FromErrno(errno);
    }

  private:
    int fd_;
};

EInOutError TooLarge() {
    return EInOutError(EFBIG, "File too large: a dictionary may hold at most " +
                                  std::to_string(kMaxDictionaryBytes) + " bytes");
}

// Reads [offset, offset + length) of the file into at, made present first; stops early at the
// end of the file. Returns how many bytes it read; throws EInOutError when a read fails.
std::size_t ReadSlice(int fd, const ByteBlock& block, char* at, std::size_t offset,
                      std::size_t length) {
    block.Populate(at, length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd, at + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EInOutError::FromErrno(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The first size bytes of the file, read on several threads at once when the file is large:
// taking in fresh memory, which the system must clear page by page, then costs a fraction of
// one thread's time. Every thread has ended when this returns, on every path. Returns how many
// bytes from the start were read (fewer when the file has shrunk meanwhile).
std::size_t ReadStart(int fd, const ByteBlock& block, std::size_t size) {
    constexpr std::size_t kSliceAtLeast = std::size_t{16} << 20;  // a thread is worth this
    constexpr std::size_t kSliceAlign = std::size_t{2} << 20;     // whole huge pages each
    const std::size_t slices = ParallelWorkers(size, kSliceAtLeast);
    const std::size_t step = (size / slices + kSliceAlign - 1) / kSliceAlign * kSliceAlign;
    struct Slice {
        std::size_t offset = 0, length = 0, got = 0;
        std::exception_ptr error;
    };
    std::vector<Slice> parts(slices);
    for (std::size_t k = 0; k < slices; ++k) {
        parts[k].offset = std::min(size, k * step);
        parts[k].length = std::min(size, parts[k].offset + step) - parts[k].offset;
    }
    // Each slice keeps its own failure: one after a slice cut short by the file's end is none.
    InParallel(slices, [&](std::size_t k) {
        Slice& part = parts[k];
        try {
            part.got = ReadSlice(fd, block, block.get() + part.offset, part.offset, part.length);
        } catch (...) {
            part.error = std::current_exception();
        }
    });
    std::size_t got = 0;
    for (const Slice& part : parts) {
        if (part.error) std::rethrow_exception(part.error);
        got += part.got;
        if (part.got < part.length) break;  // the file ends here now
    }
    return got;
}

// A file this large is mapped rather than read: a copy of it would take as much fresh memory,
// which the system clears page by page, and which a process that has just started waits for
// most of all (on a virtual machine, several times as long as for the cached pages of the file).
constexpr std::size_t kMappedAtLeast = std::size_t{32} << 20;

// The file of size bytes mapped, its pages made present on a few threads; null where it cannot
// be mapped, or its size changed meanwhile, for the read to take it as it is now.
std::shared_ptr<DictionaryText> MapWhole(int fd, std::size_t size) {
    ByteBlock block = ByteBlock::MapFile(fd, size);
    if (block.get() == nullptr) return nullptr;
    constexpr std::size_t kSliceAtLeast = std::size_t{16} << 20;
    const std::size_t slices = ParallelWorkers(size, kSliceAtLeast);
    const std::size_t step = (size / slices + 4095) / 4096 * 4096;
    std::vector<unsigned char> whole(slices, 1);
    InParallel(slices, [&](std::size_t k) {
        const std::size_t from = std::min(size, k * step);
        whole[k] = block.PopulateRead(from, std::min(size, from + step) - from) ? 1 : 0;
    });
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw EInOutError::FromErrno(errno);
    if (std::find(whole.begin(), whole.end(), 0) != whole.end() ||
        static_cast<std::uint64_t>(info.st_size) != size)
        return nullptr;
    return std::make_shared<DictionaryText>(std::move(block), size);
}

}  // namespace

std::shared_ptr<DictionaryText> ReadDictionaryFile(const std::string& path) {
    if (path.empty()) throw EInOutError::FromCode(EInOutError::kFileNotFound);
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0) {
        const int err = errno;
        // A socket cannot be opened at all (ENXIO); like a FIFO or a device it is refused.
        if (err == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            throw EInOutError::FromCode(EInOutError::kAccessDenied);
        throw EInOutError::FromErrno(err);
    }
    if (::fstat(file.get(), &info) != 0) throw EInOutError::FromErrno(errno);
    // Only a regular file is a dictionary: a FIFO, socket or device could be read forever.
    if (!S_ISREG(info.st_mode)) throw EInOutError::FromCode(EInOutError::kAccessDenied);
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDictionaryBytes) throw TooLarge();

    if (static_cast<std::uint64_t>(info.st_size) >= kMappedAtLeast) {
        if (std::shared_ptr<DictionaryText> mapped =
                MapWhole(file.get(), static_cast<std::size_t>(info.st_size))) {
            file.Close();
            return mapped;
        }
    }
    // Read to the end, which may lie past the size seen at open if another program appends.
    std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
    ByteBlock buffer = ByteBlock::Allocate(capacity);
    std::size_t size = ReadStart(file.get(), buffer, capacity - 1);
    // The rest, if the file has grown, from where the slices ended.
    if (::lseek(file.get(), static_cast<off_t>(size), SEEK_SET) < 0)
        throw EInOutError::FromErrno(errno);
    for (;;) {
        if (size == capacity) {
            if (capacity > kMaxDictionaryBytes) throw TooLarge();
            const std::size_t grown = capacity * 2;
            ByteBlock bigger = ByteBlock::Allocate(grown);
            std::memcpy(bigger.get(), buffer.get(), size);
            buffer = std::move(bigger);
            capacity = grown;
        }
        const ssize_t got = ::read(file.get(), buffer.get() + size, capacity - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EInOutError::FromErrno(errno);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxDictionaryBytes) throw TooLarge();
    file.Close();
    return std::make_shared<DictionaryText>(std::move(buffer), size);
}
#endif

// ---- the line loop ----

namespace {

// Whether [s, e) is the given text once the lone CRs, which the reader drops, are left out.
bool IsWithoutCrs(const char* s, const char* e, std::string_view text) {
    std::size_t k = 0;
    for (; s < e; ++s) {
        if (*s == '\r') continue;
        if (k == text.size() || *s != text[k]) return false;
        ++k;
    }
    return k == text.size();
}

// The loop's place in the file between lines.
struct Cursor {
    const char* p;
    std::int64_t position;
};

// A procedure whose line ends in "{\" goes on up to and including the first line that is "\}"
// once trimmed. Takes those lines from the cursor; the entry's length then runs to the end of
// the last of them. Returns the end of that last line in the file, trailing blanks left out;
// sets stop when the end-of-file mark ends the reading inside the source, and loneCr when one
// of its lines holds a CR that the reader drops.
const char* ReadSourceLines(const char* end, Cursor& at, TDDEntry& entry, bool& stop,
                            bool& loneCr) {
    const char* valueEnd = nullptr;
    while (at.p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(at.p, '\n', end - at.p));
        const char* line = at.p;
        const char* lineEnd = WithoutBreakCr(line, newline != nullptr ? newline : end);
        const char* first = line;
        while (first < lineEnd && *first == '\r') ++first;
        if (first < lineEnd && *first == '\x1A') {
            stop = true;  // the end-of-file mark, as the line loop sees it
            break;
        }
        at.p = newline != nullptr ? newline + 1 : end;
        std::int64_t length = lineEnd - line;
        for (const char* c = line;
             (c = static_cast<const char*>(std::memchr(c, '\r', lineEnd - c))); ++c) {
            --length;  // a lone CR, dropped as from every line
            loneCr = true;
        }
        entry.TextLen = static_cast<std::int32_t>(at.position + length - entry.TextPos);
        at.position += length + 2;
        const LineSpan trimmed = TrimBlanks(line, lineEnd);
        if (trimmed.end > trimmed.begin) valueEnd = trimmed.end;
        if (trimmed.end - trimmed.begin >= 2 && IsWithoutCrs(trimmed.begin, trimmed.end, "\\}"))
            break;
    }
    return valueEnd;
}

// One line as the loop reads it. Every CR inside a line is dropped: the one before LF belongs
// to the break, any other is a lone CR, and a line with one is read from a copy without them,
// which the text keeps. The text pane breaks its line at a lone CR (TextPositions) while the
// loop does not, so every position after it falls two short of the pane's: that is how the
// file is read, on purpose, and must stay so.
struct LoopLine {
    const char* begin;    // in the file, or in the copy
    const char* end;      // the CR before the LF left out
    const char* fileEnd;  // where the line's content ends in the file
    const char* origin;   // where the offsets of begin and end count from
    std::uint32_t base;   // the offset of origin in the text's spans
    bool inFile;
};

LoopLine ReadableLine(DictionaryText& text, const char* data, const char* line, const char* lineEnd,
                      std::string& cleaned) {
    lineEnd = WithoutBreakCr(line, lineEnd);
    LoopLine out{line, lineEnd, lineEnd, data, 0, true};
    if (lineEnd <= line || std::memchr(line, '\r', lineEnd - line) == nullptr) return out;
    cleaned.clear();
    for (const char* c = line; c < lineEnd; ++c)
        if (*c != '\r') cleaned += *c;
    out.base = text.AddCleanedLine(cleaned);
    out.begin = out.origin = text.Span(out.base, static_cast<std::uint32_t>(cleaned.size())).data();
    out.end = out.begin + cleaned.size();
    out.inFile = false;
    return out;
}

// The entry of a line of the given kind, trimmed to [trimmed.begin, trimmed.end), at position.
TDDEntry LoopEntry(DictionaryText& text, const LoopLine& line, LineSpan trimmed, TDDKind kind,
                   std::int64_t position) {
    TDDEntry entry;
    entry.Kind = kind;
    entry.TextPos = static_cast<std::int32_t>(position);
    entry.TextLen = static_cast<std::int32_t>(line.end - line.begin);
    entry.text = &text;
    entry.spansOfLine = line.inFile;
    if (line.inFile) entry.lineOffset = static_cast<std::uint32_t>(line.begin - line.origin);
    const LineSpan values = ValueSpan(trimmed, kind);
    entry.valueOffset = line.base + static_cast<std::uint32_t>(values.begin - line.origin);
    entry.valueLength = static_cast<std::uint32_t>(values.end - values.begin);
    return entry;
}

// Whether a procedure's trimmed line opens a source that goes on over the following lines.
bool OpensSource(LineSpan trimmed) {
    return trimmed.end - trimmed.begin >= 2 && trimmed.end[-2] == '{' && trimmed.end[-1] == '\\';
}

// Takes into the entry of a procedure's line the source lines that follow it from at on, and
// moves at past them. Returns false when the end-of-file mark ends the reading inside them.
bool TakeSource(DictionaryText& text, const char* end, const LoopLine& line,
                const char* valuesBegin, TDDEntry& entry, Cursor& at) {
    entry.spansOfLine = false;
    bool stop = false;
    bool loneCr = false;
    const char* sourceEnd = ReadSourceLines(end, at, entry, stop, loneCr);
    if (sourceEnd == nullptr) return !stop;
    // The source's lines stand in the file as they are. Where one of them holds a lone CR, the
    // source is copied without it, as every line is read; the breaks between the lines stay as
    // the file has them.
    if (line.inFile && !loneCr) {
        entry.valueLength = static_cast<std::uint32_t>(sourceEnd - valuesBegin);
        return !stop;
    }
    std::string value(valuesBegin, line.end);
    value.reserve(value.size() + static_cast<std::size_t>(sourceEnd - line.fileEnd));
    for (const char* c = line.fileEnd; c < sourceEnd; ++c)
        if (*c != '\r' || (c + 1 < sourceEnd && c[1] == '\n')) value += *c;
    entry.valueOffset = text.AddCleanedLine(value);
    entry.valueLength = static_cast<std::uint32_t>(value.size());
    return !stop;
}

// The line loop. The rules of an SQL dictionary differ from those of a .dd file only after the
// first header line has shown one, so a .dd file is read by the plain loop alone; the plain
// loop hands over to the SQL one at that header.
template <bool kSql>
void ReadLines(DictionaryText& text, DDTreeBuilder& builder, Cursor& at, bool headerSeen = kSql) {
    const std::string_view bytes = text.FileBytes();
    const char* const data = bytes.data();
    const char* const end = data + bytes.size();
    const char* p = at.p;
    std::int64_t position = at.position;
    const KindLetters& kinds = LetterKinds(kSql);
    std::string cleaned;
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const LoopLine line =
            ReadableLine(text, data, p, newline != nullptr ? newline : end, cleaned);
        p = newline != nullptr ? newline + 1 : end;
        const auto length = static_cast<std::int32_t>(line.end - line.begin);
        if (length > 0 && line.begin[0] == '\x1A') break;  // the end-of-file mark
        const char* const s = SkipBlanks(line.begin, line.end);
        const TDDKind kind = s < line.end ? kinds[static_cast<unsigned char>(*s)] : kNoKind;
        const std::int64_t linePosition = position;
        position += length + 2;
        if (kind == kNoKind) continue;
        const LineSpan trimmed = TrimBlanks(s, line.end);
        TDDEntry entry = LoopEntry(text, line, trimmed, kind, linePosition);
        if constexpr (kSql) {
            entry.sqlDictionary = true;
            if (kind == dkProcedure && OpensSource(trimmed)) {
                Cursor source{p, position};
                const bool goOn =
                    TakeSource(text, end, line, ValueSpan(trimmed, kind).begin, entry, source);
                builder.Place(entry);
                if (!goOn) return;
                p = source.p;
                position = source.position;
                continue;
            }
        } else if (kind == dkHeader && !headerSeen) {
            headerSeen = true;
            if (IsSqlDictionaryHeader(entry)) {
                entry.sqlDictionary = true;
                builder.BeginSqlDictionary();
                builder.Place(entry);
                at = {p, position};
                ReadLines<true>(text, builder, at);
                return;
            }
        }
        builder.Place(entry);
    }
}

}  // namespace

bool IsSqlDictionaryHeader(const TDDEntry& header) {
    constexpr std::string_view kMark = "ddsql";
    // Trimmed as the comparison compares it: "D= ddSQLV7120|" is an SQL header too.
    const std::string_view version = TrimControls(header.Raw(TDDField::DictVersion));
    if (header.Kind != dkHeader || version.size() < kMark.size()) return false;
    for (std::size_t i = 0; i < kMark.size(); ++i)
        if (LowerAscii(version[i]) != kMark[i]) return false;
    return true;
}

namespace {

// The lines a slice's scan found, in blocks mapped on their own (ByteBlock::Map): the scanning
// thread takes no heap memory, and each block goes back to the system as soon as its lines are
// placed. Plain pages, not huge ones: a slice's last block, partly filled, then holds only the
// pages it uses. The first block is smaller, so that a slice of few lines takes little address
// space.
class ScannedSlice {
  public:
    static constexpr std::size_t kInFirstBlock = (std::size_t{256} << 10) / sizeof(LineNode);
    static constexpr std::size_t kPerBlock = (std::size_t{1} << 20) / sizeof(LineNode);
    // The blocks of the text pane's index stop where there would be more than one for so many
    // bytes of the slice: lines that short make the index larger than the time it saves.
    static constexpr std::size_t kBytesPerLinesBlock = 1024;

    // Where a block of the text pane's index of lines begins: its first line's offset in the
    // text, its position and the line breaks before it, both counted from the slice's start.
    struct LinesBlock {
        std::uint32_t line;
        std::int32_t textPos;
        std::uint64_t breaks;
    };
    // The line from which the line loop must read on by itself (one with a CR inside, or the
    // end-of-file mark), its position counted from the slice's start.
    struct LoopStart {
        std::uint32_t line;
        std::int32_t textPos;
    };

    const char* from = nullptr;  // the slice's first line
    const char* to = nullptr;    // where the next slice's first line begins
    std::int64_t positions = 0;  // the positions its lines take
    std::optional<LoopStart> byLoop;
    // The text pane's count of its lines, when asked for: the line breaks, the longest line,
    // and the blocks of the pane's index (they stop being written where lines are so short
    // that they would take more memory than they save time: indexLines is then false).
    bool indexLines = false;
    std::uint64_t breaks = 0;
    std::uint64_t longest = 0;
    std::vector<LinesBlock> linesBlocks;

    // Room for every line the slice can hold, and for the pane's blocks, taken by the calling
    // thread.
    void Reserve() {
        const auto bytes = static_cast<std::size_t>(to - from);
        blocks_.reserve((bytes / 2 + 1) / kPerBlock + 2);
        if (indexLines) linesBlocks.reserve(bytes / kBytesPerLinesBlock + 2);
    }
    void Add(const LineNode& line) {
        if (room_ == 0) {
            const bool first = blocks_.empty();
            blocks_.push_back(ByteBlock::Map((first ? kInFirstBlock : kPerBlock) * sizeof line));
            room_ = first ? kInFirstBlock : kPerBlock;
        }
        new (blocks_.back().get() + (Capacity(blocks_.size() - 1) - room_) * sizeof line)
            LineNode(line);
        --room_;
        ++count_;
    }
    std::size_t Count() const { return count_; }
    std::size_t BlockCount() const { return blocks_.size(); }
    // The lines of block k, which the placing rewrites in place.
    LineNode* Block(std::size_t k, std::size_t& count) {
        const std::size_t start = k == 0 ? 0 : kInFirstBlock + (k - 1) * kPerBlock;
        count = std::min(Capacity(k), count_ - start);
        return std::launder(reinterpret_cast<LineNode*>(blocks_[k].get()));
    }
    // Lets go of block k once its lines are placed.
    void Done(std::size_t k) noexcept { blocks_[k] = ByteBlock(); }

  private:
    static std::size_t Capacity(std::size_t k) { return k == 0 ? kInFirstBlock : kPerBlock; }

    std::vector<ByteBlock> blocks_;
    std::size_t count_ = 0;
    std::size_t room_ = 0;  // in the last block
};

// Calls visit(line, contentEnd, next, loneCr) for every line that begins in [from, to), in
// order, until it returns false. A line ends at an LF, after which the next line begins, or at
// the end of the text (next is null); its content leaves out a CR before the LF, or at the very
// end, and loneCr says whether another CR stands in it.
// One pass over the bytes, 64 at a time: on lines this short a search for each line's end, and
// another for a CR in it, cost more than the scan itself.
template <typename Visit>
void ForEachLineOfSlice(const char* from, const char* to, const char* end, Visit&& visit) {
    const char* line = from;
    bool loneCr = false;
    // False once the lines from `to` on are reached or visit says stop.
    const auto atBreak = [&](const char* at) {
        if (*at == '\r') {
            // One before an LF belongs to the break; one at the very end is dropped like it.
            if (at + 1 < end && at[1] != '\n') loneCr = true;
            return true;
        }
        if (!visit(line, WithoutBreakCr(line, at), at + 1, loneCr)) return false;
        line = at + 1;
        loneCr = false;
        return line < to;
    };
    if (from >= to) return;
    const scan::ByteFinder lf('\n');
    const scan::ByteFinder cr('\r');
    const char* p = from;
    for (; end - p >= static_cast<std::ptrdiff_t>(scan::kBlockBytes); p += scan::kBlockBytes) {
        for (std::uint64_t breaks = lf.EitherMask(cr, p); breaks != 0; breaks &= breaks - 1)
            if (!atBreak(p + std::countr_zero(breaks))) return;
    }
    for (; p < end; ++p)
        if ((*p == '\r' || *p == '\n') && !atBreak(p)) return;
    if (line < to) visit(line, WithoutBreakCr(line, end), nullptr, loneCr);
}

// The node of the line [line, lineEnd) of a .dd file when the line loop would make one: its kind
// by the letter it begins with, and a table's group and caption.
bool NodeOfLine(const DictionaryText& text, const KindLetters& kinds, const char* line,
                const char* lineEnd, std::int64_t position, LineNode& node) {
    const char* const s = SkipBlanks(line, lineEnd);
    const TDDKind kind = s < lineEnd ? kinds[static_cast<unsigned char>(*s)] : kNoKind;
    if (kind == kNoKind) return false;
    node = LineNode{static_cast<std::uint32_t>(line - text.FileBytes().data()),
                    static_cast<std::int32_t>(position),
                    kNoNode,
                    kind,
                    DDTreeBuilder::kGroups,
                    NodeCaption::Kind::EntryName,
                    LineNode::kOther};
    const TDDPlacement placement = KindInfo(kind).placement;
    if (placement == TDDPlacement::UnderOwner) {
        node.role = LineNode::kMember;
    } else if (placement == TDDPlacement::InGroup) {
        const DDTreeBuilder::TablePlace place =
            DDTreeBuilder::PlaceOfTable(TDDEntry::OfLine(text, node.line, kind, false, 0));
        node.role = LineNode::kTable;
        node.group = place.group;
        node.caption = place.caption;
    }
    return true;
}

// Scans the lines that begin in [slice.from, slice.to) by the rules of a .dd file: the nodes
// the line loop would make of them, and where the loop must read a line itself (a line with a
// CR inside, or the end-of-file mark: it goes on from there by itself).
void ScanSlice(const DictionaryText& text, ScannedSlice& slice) {
    const char* const data = text.FileBytes().data();
    const char* const end = data + text.FileBytes().size();
    const KindLetters& kinds = LetterKinds(false);
    std::int64_t position = 0;
    // The pane's index: a block from the slice's first line on, then after every kBlockLines
    // lines or kBlockBytes bytes, as TextPositions makes them; no more blocks than
    // linesBlocks holds room for.
    std::uint64_t blockLine = 0;
    const char* blockByte = slice.from;
    const auto addLinesBlock = [&](const char* at) {
        if (slice.linesBlocks.size() == slice.linesBlocks.capacity()) {
            slice.indexLines = false;
            return;
        }
        slice.linesBlocks.push_back({static_cast<std::uint32_t>(at - data),
                                     static_cast<std::int32_t>(position), slice.breaks});
        blockLine = slice.breaks;
        blockByte = at;
    };
    if (slice.indexLines && slice.from < slice.to) addLinesBlock(slice.from);
    ForEachLineOfSlice(
        slice.from, slice.to, end,
        [&](const char* line, const char* lineEnd, const char* next, bool loneCr) {
            const auto length = static_cast<std::int32_t>(lineEnd - line);
            if (loneCr || (length > 0 && line[0] == '\x1A')) {
                slice.byLoop = ScannedSlice::LoopStart{static_cast<std::uint32_t>(line - data),
                                                       static_cast<std::int32_t>(position)};
                return false;  // the loop reads on from here
            }
            LineNode node{};
            if (NodeOfLine(text, kinds, line, lineEnd, position, node)) slice.Add(node);
            position += length + 2;
            if (!slice.indexLines) return true;
            slice.longest = std::max(slice.longest, static_cast<std::uint64_t>(length));
            if (next == nullptr) return true;
            ++slice.breaks;
            // A block where the next line begins, unless that is the next slice's.
            if ((slice.breaks - blockLine == TextPositions::kBlockLines ||
                 static_cast<std::size_t>(next - blockByte) >= TextPositions::kBlockBytes) &&
                (next < slice.to || next == end))
                addLinesBlock(next);
            return true;
        });
    slice.positions = position;
}

// The scan shared out among threads: one for each minSlice bytes, and a few slices of whole
// lines for each thread, which take them in turn (SlicesInTurn), each from construction on, so
// that the caller may do other work on the text meanwhile, then take what each slice found in
// turn while the rest are scanned.
class LineScan {
  public:
    // indexLines: the slices count the text pane's lines too.
    LineScan(const DictionaryText& text, std::size_t minSlice, bool indexLines)
        : text_(text),
          slices_(Slices(text, minSlice, indexLines)),
          share_(
              slices_.size(), [this](std::size_t k) { ScanSlice(text_, slices_[k]); },
              ParallelWorkers(text.FileBytes().size(), minSlice)) {}

    std::size_t SliceCount() const { return slices_.size(); }
    // The threads take no more slices: what they found is not wanted.
    void Stop() { share_.Stop(); }
    // Slice k once scanned: by the calling thread itself while no other has taken it. Throws
    // what its scan threw.
    ScannedSlice& Scanned(std::size_t k) {
        share_.Wait(k);
        return slices_[k];
    }

  private:
    static std::vector<ScannedSlice> Slices(const DictionaryText& text, std::size_t minSlice,
                                            bool indexLines) {
        constexpr std::size_t kSlicesPerThread = 4;
        const std::string_view bytes = text.FileBytes();
        const char* const data = bytes.data();
        const char* const end = data + bytes.size();
        const std::size_t count = std::clamp<std::size_t>(
            bytes.size(), 1, ParallelWorkers(bytes.size(), minSlice) * kSlicesPerThread);
        std::vector<ScannedSlice> slices(count);
        const char* from = data;
        for (std::size_t k = 0; k < count; ++k) {
            slices[k].from = from;
            const char* to = k + 1 == count ? end : data + bytes.size() / count * (k + 1);
            if (to < from) to = from;
            // The next slice begins after the line break at or after the nominal edge.
            if (to < end) {
                const auto* newline = static_cast<const char*>(std::memchr(to, '\n', end - to));
                to = newline != nullptr ? newline + 1 : end;
            }
            slices[k].to = to;
            slices[k].indexLines = indexLines;
            slices[k].Reserve();
            from = to;
        }
        // The rule texts are made here, not by the first thread to need them on a heap of its own.
        (void)DDTreeBuilder::RuleGroup(TDDEntry{});
        return slices;
    }

    const DictionaryText& text_;
    std::vector<ScannedSlice> slices_;
    SlicesInTurn share_;  // declared last: its threads end before the slices go
};

// Places the nodes of one block of a slice's lines, their positions counted from base. Returns
// false when the line loop has read on from a header that shows an SQL dictionary.
bool PlaceBlock(DictionaryText& text, DDTreeBuilder& builder, LineNode* nodes, std::size_t count,
                std::int64_t base, bool& headerSeen) {
    std::size_t run = 0;  // the tables and members from here on go to the builder at once
    for (std::size_t i = 0; i < count; ++i) {
        LineNode& line = nodes[i];
        line.textPos = static_cast<std::int32_t>(base + line.textPos);
        if (line.role == LineNode::kTable || line.role == LineNode::kMember) continue;
        builder.PlaceLineNodes(text, nodes + run, i - run);
        run = i + 1;
        const TDDEntry entry = TDDEntry::OfLine(text, line.line, line.kind, false, line.textPos);
        const bool firstHeader = line.kind == dkHeader && !headerSeen;
        if (firstHeader && IsSqlDictionaryHeader(entry)) {
            Cursor at{text.FileBytes().data() + line.line, line.textPos};
            ReadLines<false>(text, builder, at, headerSeen);
            return false;
        }
        if (firstHeader) headerSeen = true;
        builder.Place(entry);
    }
    builder.PlaceLineNodes(text, nodes + run, count - run);
    return true;
}

// Places what the scan found, in file order. Returns the text pane's index of the lines where
// every slice made its part, and the lines the pane sees are the scan's: no CR but the one of a
// CR LF, none at the end, and the whole text taken by the scan.
std::optional<TextPositions> PlaceScanned(DictionaryText& text, DDTreeBuilder& builder,
                                          LineScan& scan) {
    const std::string_view bytes = text.FileBytes();
    bool indexed = bytes.empty() || bytes.back() != '\r';
    TextPositionsAssembly lines(bytes);
    bool headerSeen = false;
    std::int64_t base = 0;
    std::uint64_t lineBase = 0;
    std::uint64_t longest = 0;
    for (std::size_t s = 0; s < scan.SliceCount(); ++s) {
        ScannedSlice& slice = scan.Scanned(s);
        indexed = indexed && slice.indexLines;
        for (std::size_t k = 0; k < slice.BlockCount(); slice.Done(k++)) {
            std::size_t count = 0;
            LineNode* const nodes = slice.Block(k, count);
            if (!PlaceBlock(text, builder, nodes, count, base, headerSeen)) {
                scan.Stop();
                return std::nullopt;
            }
        }
        if (slice.byLoop) {
            // From here on as the loop reads the file by itself.
            scan.Stop();
            Cursor at{bytes.data() + slice.byLoop->line, base + slice.byLoop->textPos};
            ReadLines<false>(text, builder, at, headerSeen);
            return std::nullopt;
        }
        if (indexed)
            for (const ScannedSlice::LinesBlock& block : slice.linesBlocks)
                lines.AddBlock(lineBase + block.breaks, block.line, base + block.textPos);
        base += slice.positions;
        lineBase += slice.breaks;
        longest = std::max(longest, slice.longest);
    }
    if (!indexed) return std::nullopt;
    // The scan counted a break after the last line too, where the text ends without one.
    const bool lastLineUnbroken = !bytes.empty() && bytes.back() != '\n';
    return lines.Finish(lineBase + 1, longest, lastLineUnbroken ? base - 2 : base);
}

}  // namespace

std::optional<TextPositions> ReadDictionaryLines(DictionaryText& text, DDTreeBuilder& builder,
                                                 std::size_t minSlice, bool indexLines) {
    const std::string_view bytes = text.FileBytes();
    if (bytes.size() < 2 * minSlice) {
        Cursor at{bytes.data(), 0};
        ReadLines<false>(text, builder, at);
        return std::nullopt;
    }
    LineScan scan(text, minSlice, indexLines);
    return PlaceScanned(text, builder, scan);
}

void LoadDD(ILoadTarget& target, const std::string& path) {
    target.SetCaption("Orvalen: " + path);
    const std::string trimmed(TrimControls(path));
    LoadText(target, ReadDictionaryFile(trimmed));
}

std::size_t LoadText(ILoadTarget& target, const std::shared_ptr<DictionaryText>& text) {
    target.ClearTree();
    try {
        // A large text's lines are scanned while the pane takes in the text.
        std::optional<LineScan> scan;
        if (text->FileBytes().size() >= 2 * kParallelScanSlice)
            scan.emplace(*text, kParallelScanSlice, target.IndexesTextLines());
        target.ClearText();
        target.FillText(text);
        DDTreeBuilder builder(target);
        builder.BuildFrame();
        if (scan) {
            if (std::optional<TextPositions> lines = PlaceScanned(*text, builder, *scan))
                target.FillTextLines(std::move(*lines));
        } else
            ReadDictionaryLines(*text, builder);
        builder.Finish();
        // A mapped file cut short by another program while it was read: what was built of
        // its zeros is no dictionary.
        if (text->Cut()) throw EInOutError::FromCode(EInOutError::kReadBeyondEnd);
        target.EndLoad();
        return builder.EntriesHanded();
    } catch (...) {
        target.AbandonLoad();
        throw;
    }
}

}  // namespace orvalen
