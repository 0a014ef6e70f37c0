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
#include "model/dd_tree.h"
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
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t slices =
        std::clamp<std::size_t>(size / kSliceAtLeast, 1, std::min<std::size_t>(cores, 4));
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
    const auto read = [&](Slice& part) {
        try {
            part.got = ReadSlice(fd, block, block.get() + part.offset, part.offset, part.length);
        } catch (...) {
            part.error = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;  // joined when the block ends, however it ends
        helpers.reserve(slices);
        for (std::size_t k = 1; k < slices; ++k) {
            try {
                helpers.emplace_back(read, std::ref(parts[k]));
            } catch (const std::system_error&) {
                read(parts[k]);  // no thread to be had: this one reads the slice
            }
        }
        read(parts[0]);
    }
    std::size_t got = 0;
    for (const Slice& part : parts) {
        if (part.error) std::rethrow_exception(part.error);
        got += part.got;
        if (part.got < part.length) break;  // the file ends here now
    }
    return got;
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

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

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
        const char* lineEnd = newline != nullptr ? newline : end;
        if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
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
        const char* s = line;
        const char* e = lineEnd;
        while (s < e && IsBlank(*s)) ++s;
        while (e > s && IsBlank(e[-1])) --e;
        if (e > s) valueEnd = e;
        if (e - s >= 2 && IsWithoutCrs(s, e, "\\}")) break;
    }
    return valueEnd;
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
        const char* line = p;
        const char* lineEnd = newline != nullptr ? newline : end;
        p = newline != nullptr ? newline + 1 : end;

        // Every CR inside a line is dropped: the one before LF belongs to the break, any other
        // is a lone CR. A line with a lone CR is read from a cleaned copy. The text pane breaks
        // its line at a lone CR (TextPositions) while this loop does not, so every position
        // after it falls two short of the pane's: that is how the file is read, on purpose,
        // and must stay so.
        std::uint32_t base = 0;
        const char* origin = data;
        if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
        [[maybe_unused]] const char* const fileLineEnd = lineEnd;
        if (std::memchr(line, '\r', lineEnd - line) != nullptr) {
            cleaned.clear();
            for (const char* c = line; c < lineEnd; ++c)
                if (*c != '\r') cleaned += *c;
            base = text.AddCleanedLine(cleaned);
            line = origin = text.Span(base, static_cast<std::uint32_t>(cleaned.size())).data();
            lineEnd = line + cleaned.size();
        }

        const auto length = static_cast<std::int32_t>(lineEnd - line);
        if (length > 0 && line[0] == '\x1A') break;  // the end-of-file mark

        const char* s = line;
        const char* e = lineEnd;
        while (s < e && IsBlank(*s)) ++s;
        const TDDKind kind = s < e ? kinds[static_cast<unsigned char>(*s)] : kNoKind;
        if (kind != kNoKind) {
            TDDEntry entry;
            entry.Kind = kind;
            while (IsBlank(e[-1])) --e;
            entry.TextPos = static_cast<std::int32_t>(position);
            entry.TextLen = length;
            entry.text = &text;
            entry.spansOfLine = origin == data;
            if (entry.spansOfLine) entry.lineOffset = static_cast<std::uint32_t>(line - data);
            // The kind letter and the character after it are no part of the values; the
            // header also loses its last character.
            const char* v = e - s > 2 ? s + 2 : e;
            const char* vend = entry.Kind == dkHeader && v < e ? e - 1 : e;
            entry.valueOffset = base + static_cast<std::uint32_t>(v - origin);
            entry.valueLength = static_cast<std::uint32_t>(vend - v);
            if constexpr (kSql) {
                entry.sqlDictionary = true;
                if (entry.Kind == dkProcedure && e - s >= 2 && e[-2] == '{' && e[-1] == '\\') {
                    entry.spansOfLine = false;
                    Cursor source{p, position + length + 2};
                    bool stop = false;
                    bool loneCr = false;
                    const char* sourceEnd = ReadSourceLines(end, source, entry, stop, loneCr);
                    if (sourceEnd != nullptr) {
                        // The source's lines stand in the file as they are. Where one of them
                        // holds a lone CR, the source is copied without it, as every line is
                        // read; the breaks between the lines stay as the file has them.
                        if (origin == data && !loneCr) {
                            entry.valueLength = static_cast<std::uint32_t>(sourceEnd - v);
                        } else {
                            std::string value(v, lineEnd);
                            value.reserve(value.size() +
                                          static_cast<std::size_t>(sourceEnd - fileLineEnd));
                            for (const char* c = fileLineEnd; c < sourceEnd; ++c)
                                if (*c != '\r' || (c + 1 < sourceEnd && c[1] == '\n')) value += *c;
                            entry.valueOffset = text.AddCleanedLine(value);
                            entry.valueLength = static_cast<std::uint32_t>(value.size());
                        }
                    }
                    builder.Place(entry);
                    if (stop) return;
                    p = source.p;
                    position = source.position;
                    continue;
                }
            } else if (entry.Kind == dkHeader && !headerSeen) {
                headerSeen = true;
                if (IsSqlDictionaryHeader(entry)) {
                    entry.sqlDictionary = true;
                    builder.BeginSqlDictionary();
                    builder.Place(entry);
                    at = {p, position + length + 2};
                    ReadLines<true>(text, builder, at);
                    return;
                }
            }
            builder.Place(entry);
        }
        position += length + 2;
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

    const char* from = nullptr;  // the slice's first line
    const char* to = nullptr;    // where the next slice's first line begins
    std::int64_t positions = 0;  // the positions its lines take
    std::exception_ptr error;
    bool scanned = false;  // under the scan's mutex
    // The text pane's count of its lines, when asked for: the line breaks, the longest line,
    // and whether blocks of the pane's index stand among the lines (they stop being written
    // where lines are so short that they would take more memory than they save time).
    bool indexLines = false;
    std::uint64_t breaks = 0;
    std::uint64_t longest = 0;

    // Room in the list of blocks for every line the slice can hold, and the pane's blocks,
    // taken by the calling thread.
    void ReserveBlocks() {
        const auto bytes = static_cast<std::size_t>(to - from);
        blocks_.reserve((bytes / 2 + bytes / kBytesPerLinesBlock + 3) / kPerBlock + 2);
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
        const char* contentEnd = at > line && at[-1] == '\r' ? at - 1 : at;
        if (!visit(line, contentEnd, at + 1, loneCr)) return false;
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
    if (line < to) visit(line, line < end && end[-1] == '\r' ? end - 1 : end, nullptr, loneCr);
}

// Scans the lines that begin in [slice.from, slice.to) by the rules of a .dd file: the nodes
// the line loop would make of them, and where the loop must read a line itself (a line with a
// CR inside, or the end-of-file mark: it goes on from there by itself).
void ScanSlice(const DictionaryText& text, ScannedSlice& slice) {
    const std::string_view bytes = text.FileBytes();
    const char* const data = bytes.data();
    const KindLetters& kinds = LetterKinds(false);
    const char* const end = data + bytes.size();
    std::int64_t position = 0;
    // The pane's index: a block from the slice's first line on, then after every kBlockLines
    // lines or kBlockBytes bytes, as TextPositions makes them; no more blocks than one for
    // every kBytesPerLinesBlock bytes of the slice.
    std::uint64_t blocksLeft =
        static_cast<std::uint64_t>(slice.to - slice.from) / ScannedSlice::kBytesPerLinesBlock + 2;
    std::uint64_t blockLine = 0;
    const char* blockByte = slice.from;
    const auto addLinesBlock = [&](const char* at) {
        if (blocksLeft == 0) {
            slice.indexLines = false;
            return;
        }
        --blocksLeft;
        slice.Add(LineNode{static_cast<std::uint32_t>(at - data),
                           static_cast<std::int32_t>(position),
                           static_cast<std::uint32_t>(slice.breaks), kNoKind, 0,
                           NodeCaption::Kind::Text, LineNode::kLinesBlock});
        blockLine = slice.breaks;
        blockByte = at;
    };
    if (slice.indexLines && slice.from < slice.to) addLinesBlock(slice.from);
    ForEachLineOfSlice(
        slice.from, slice.to, end,
        [&](const char* line, const char* lineEnd, const char* next, bool loneCr) {
            const auto length = static_cast<std::int32_t>(lineEnd - line);
            if (loneCr || (length > 0 && line[0] == '\x1A')) {
                slice.Add(LineNode{static_cast<std::uint32_t>(line - data),
                                   static_cast<std::int32_t>(position), 0, kNoKind, 0,
                                   NodeCaption::Kind::Text, LineNode::kByLoop});
                return false;  // the loop reads on from here
            }
            const char* s = line;
            while (s < lineEnd && IsBlank(*s)) ++s;
            const TDDKind kind = s < lineEnd ? kinds[static_cast<unsigned char>(*s)] : kNoKind;
            if (kind != kNoKind) {
                const TDDKindInfo& info = KindInfo(kind);
                LineNode node{static_cast<std::uint32_t>(line - data),
                              static_cast<std::int32_t>(position),
                              0,
                              kind,
                              static_cast<std::uint8_t>(info.image),
                              NodeCaption::Kind::EntryName,
                              LineNode::kOther};
                if (info.placement == TDDPlacement::UnderOwner) {
                    node.role = LineNode::kMember;
                } else if (info.placement == TDDPlacement::InGroup) {
                    const TDDEntry entry = TDDEntry::OfLine(text, node.line, kind, false, 0);
                    const auto rule = DDTreeBuilder::RuleGroup(entry);
                    auto group = rule;
                    if (rule == DDTreeBuilder::kGroups &&
                        DDTreeBuilder::HasOneS(entry.Raw(TDDField::Name)))
                        group = DDTreeBuilder::kSystem;
                    node.role = LineNode::kTable;
                    node.parent = static_cast<std::uint32_t>(group);
                    node.caption = rule != DDTreeBuilder::kGroups
                                       ? NodeCaption::Kind::EntryTrimmedNameAndDescr
                                       : NodeCaption::Kind::EntryDescr;
                }
                slice.Add(node);
            }
            position += length + 2;
            if (slice.indexLines) {
                slice.longest = std::max(slice.longest, static_cast<std::uint64_t>(length));
                if (next != nullptr) {
                    ++slice.breaks;
                    // A block where the next line begins, unless that is the next slice's.
                    if ((slice.breaks - blockLine == TextPositions::kBlockLines ||
                         static_cast<std::size_t>(next - blockByte) >=
                             TextPositions::kBlockBytes) &&
                        (next < slice.to || next == end))
                        addLinesBlock(next);
                }
            }
            return true;
        });
    slice.positions = position;
}

// The scan shared out among threads: up to four, one for each minSlice bytes, and a few slices
// of whole lines for each thread, which take them in turn, so that a thread done early
// takes the next; each from construction on, so that the caller may do other work on the text
// meanwhile, then take what each slice found in turn while the rest are scanned. Every thread
// has ended when the scan is destroyed, on every path.
class LineScan {
  public:
    // indexLines: the slices count the text pane's lines too.
    LineScan(const DictionaryText& text, std::size_t minSlice, bool indexLines) : text_(text) {
        constexpr std::size_t kSlicesPerThread = 4;
        const std::string_view bytes = text.FileBytes();
        const char* const data = bytes.data();
        const char* const end = data + bytes.size();
        const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
        const std::size_t threads = std::clamp<std::size_t>(
            bytes.size() / std::max<std::size_t>(minSlice, 1), 1, std::min<std::size_t>(cores, 4));
        const std::size_t count =
            std::clamp<std::size_t>(bytes.size(), 1, threads * kSlicesPerThread);
        slices_.resize(count);
        const char* from = data;
        for (std::size_t k = 0; k < count; ++k) {
            slices_[k].from = from;
            const char* to = k + 1 == count ? end : data + bytes.size() / count * (k + 1);
            if (to < from) to = from;
            // The next slice begins after the line break at or after the nominal edge.
            if (to < end) {
                const auto* newline = static_cast<const char*>(std::memchr(to, '\n', end - to));
                to = newline != nullptr ? newline + 1 : end;
            }
            slices_[k].to = to;
            slices_[k].indexLines = indexLines;
            slices_[k].ReserveBlocks();
            from = to;
        }
        // The rule texts are made here, not by the first thread to need them on a heap of its own.
        (void)DDTreeBuilder::RuleGroup(TDDEntry{});
        threads_.reserve(threads);
        for (std::size_t k = 0; k < threads; ++k) {
            try {
                threads_.emplace_back(&LineScan::ScanInTurn, this);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the caller takes the slices left
            }
        }
    }
    ~LineScan() { stop_ = true; }  // the threads take no more slices, and are joined
    LineScan(const LineScan&) = delete;
    LineScan& operator=(const LineScan&) = delete;

    std::size_t SliceCount() const { return slices_.size(); }
    // The threads take no more slices: what they found is not wanted.
    void Stop() { stop_ = true; }
    // Slice k once scanned: by the calling thread itself while no other has taken it. Throws
    // what its scan threw.
    ScannedSlice& Scanned(std::size_t k) {
        while (next_.load() <= k && ScanNext()) {
        }
        std::unique_lock lock(mutex_);
        scanned_.wait(lock, [&] { return slices_[k].scanned; });
        if (slices_[k].error) std::rethrow_exception(slices_[k].error);
        return slices_[k];
    }

  private:
    void ScanInTurn() {
        while (!stop_ && ScanNext()) {
        }
    }
    // Takes the next slice and scans it; false when none was left.
    bool ScanNext() {
        const std::size_t k = next_.fetch_add(1);
        if (k >= slices_.size()) return false;
        ScannedSlice& slice = slices_[k];
        try {
            ScanSlice(text_, slice);
        } catch (...) {
            slice.error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            slice.scanned = true;
        }
        scanned_.notify_all();
        return true;
    }

    const DictionaryText& text_;
    std::vector<ScannedSlice> slices_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // over each slice's scanned
    std::condition_variable scanned_;
    std::vector<std::jthread> threads_;  // declared last: joined before the rest goes
};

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
            std::size_t run = 0;  // the tables and members from here on go to the builder at once
            for (std::size_t i = 0; i < count; ++i) {
                LineNode& line = nodes[i];
                const std::int64_t position = base + line.textPos;
                line.textPos = static_cast<std::int32_t>(position);
                if (line.role == LineNode::kTable || line.role == LineNode::kMember) continue;
                if (line.role == LineNode::kLinesBlock) {
                    if (indexed) lines.AddBlock(lineBase + line.parent, line.line, position);
                    continue;  // the builder passes over it
                }
                builder.PlaceLineNodes(text, nodes + run, i - run);
                run = i + 1;
                if (line.role == LineNode::kByLoop) {
                    // From here on as the loop reads the file by itself.
                    scan.Stop();
                    Cursor at{bytes.data() + line.line, position};
                    ReadLines<false>(text, builder, at, headerSeen);
                    return std::nullopt;
                }
                const TDDEntry entry =
                    TDDEntry::OfLine(text, line.line, line.kind, false, line.textPos);
                const bool firstHeader = line.kind == dkHeader && !headerSeen;
                if (firstHeader && IsSqlDictionaryHeader(entry)) {
                    scan.Stop();
                    Cursor at{bytes.data() + line.line, position};
                    ReadLines<false>(text, builder, at, headerSeen);
                    return std::nullopt;
                }
                if (firstHeader) headerSeen = true;
                builder.Place(entry);
            }
            builder.PlaceLineNodes(text, nodes + run, count - run);
        }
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
        target.EndLoad();
        return builder.EntriesHanded();
    } catch (...) {
        target.AbandonLoad();
        throw;
    }
}

}  // namespace orvalen
