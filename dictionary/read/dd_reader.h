#pragma once
// Reading a dictionary file (a .dd, or an SQL dictionary's .dds): the file into memory, and the
// load operation that hands what it reads to a load target.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/dd_entry.h"
#include "model/load_target.h"
#include "read/text_positions.h"

namespace orvalen {

// An input/output failure on the dictionary file, with the operating system's error code
// translated to the code the program reports (the named ones below; any other code is reported
// as "I/O error <code>").
class EInOutError : public std::runtime_error {
  public:
    // The codes of the run-time library whose failures the program reports by name.
    enum Code : int {
        kFileNotFound = 2,
        kInvalidFilename = 3,
        kTooManyOpenFiles = 4,
        kAccessDenied = 5,
        kReadBeyondEnd = 100,
        kDiskFull = 101,
        kInvalidNumericInput = 106,
    };
    EInOutError(int code, const std::string& message)
        : std::runtime_error(message), ErrorCode(code) {}
    static EInOutError FromErrno(int err);
    static EInOutError FromCode(int code);
    int ErrorCode;
};

// The text of an error report: the message with a full stop added when its last character
// has a code above that of the full stop.
std::string ErrorReportText(std::string_view message);

// The largest file a load accepts: every position in it then fits the 32-bit positions.
inline constexpr std::uint64_t kMaxDictionaryBytes = 0x3FFFFFFF;

// Reads the whole regular file at path into memory: opened read-only, closed on every path.
std::shared_ptr<DictionaryText> ReadDictionaryFile(const std::string& path);

// Loads the dictionary at path into target. Throws EInOutError when the file cannot be read;
// then nothing but the caption has changed.
void LoadDD(ILoadTarget& target, const std::string& path);

// The load's steps after the file is read: the tree and the pane emptied, the pane filled, the
// tree built from the text's lines. Returns how many header, table, field, index and procedure
// lines it read (0: nothing in the file is a dictionary's line).
std::size_t LoadText(ILoadTarget& target, const std::shared_ptr<DictionaryText>& text);

// What a comparison or a tool says of a file in which LoadText found no dictionary's line (a
// picture, a README): the window shows such a file as it is, but there is nothing to compare
// with it or to write of it.
inline constexpr const char* kNotADictionary =
    "Not a data dictionary: no header, table, field or index line in the file.";

// Whether a header line opens an SQL dictionary: its version, trimmed and lowered, begins with
// "ddsql". The first header line decides; from it on, procedures and multi-line sources are read.
bool IsSqlDictionaryHeader(const TDDEntry& header);

// The line loop alone, over text already read: entries are handed to the tree builder, in file
// order. A text of at least twice minSlice bytes is scanned first on several threads, in slices
// of whole lines; what is placed is the same. With indexLines, that scan also makes the text
// pane's index of the lines, returned where the lines the pane sees are the scan's (no CR but
// those of CR LF breaks, the whole text scanned); otherwise, and for a smaller text, none.
class DDTreeBuilder;
inline constexpr std::size_t kParallelScanSlice = std::size_t{16} << 20;
std::optional<TextPositions> ReadDictionaryLines(DictionaryText& text, DDTreeBuilder& builder,
                                                 std::size_t minSlice = kParallelScanSlice,
                                                 bool indexLines = false);

}  // namespace orvalen
