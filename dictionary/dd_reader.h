#pragma once
// Reading a .dd file: the load operation and the services it needs from whoever shows the result.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dd_entry.h"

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

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

// How a node's caption is made: a fixed text, or from the entry the node carries.
struct NodeCaption {
    enum class Kind : std::uint8_t { Text, EntryName, EntryDescr, EntryTrimmedNameAndDescr };
    Kind kind = Kind::Text;
    std::string_view text;  // Kind::Text: Windows-1251 bytes

    static NodeCaption Fixed(std::string_view t) { return {Kind::Text, t}; }
    static NodeCaption Of(Kind k) { return {k, {}}; }
};

// The caption's text for a node carrying entry (Windows-1251 bytes).
std::string CaptionText(const NodeCaption& caption, const TDDEntry* entry);

// The services a load needs from the window: its caption, the text pane and the tree.
class ILoadTarget {
  public:
    virtual ~ILoadTarget() = default;
    virtual void SetCaption(const std::string& caption) = 0;  // UTF-8, the path as given
    virtual void ClearTree() = 0;
    virtual void ClearText() = 0;
    // The pane holds the whole text; positions count two per line break.
    virtual void FillText(std::shared_ptr<const DictionaryText> text) = 0;
    virtual NodeId AddTopLevel(const NodeCaption& caption) = 0;
    virtual NodeId AddLastChild(NodeId parent, const NodeCaption& caption,
                                const TDDEntry* entry) = 0;
    virtual NodeId AddFirstChild(NodeId parent, const NodeCaption& caption) = 0;
    virtual void SetImages(NodeId node, int imageIndex) = 0;
    virtual void AttachEntry(NodeId node, const TDDEntry& entry) = 0;
    // The node in the top row of the tree's area, or kNoNode when the tree is empty.
    virtual NodeId FirstVisibleNode() = 0;
    virtual void ExpandOneLevel(NodeId node) = 0;
};

// Loads the dictionary at path into target. Throws EInOutError when the file cannot be read;
// then nothing but the caption has changed.
void LoadDD(ILoadTarget& target, const std::string& path);

// The load's steps after the file is read: the tree and the pane emptied, the pane filled, the
// tree built from the text's lines.
void LoadText(ILoadTarget& target, const std::shared_ptr<DictionaryText>& text);

// Whether a header line opens an SQL dictionary: its version, trimmed and lowered, begins with
// "ddsql". The first header line decides; from it on, procedures and multi-line sources are read.
bool IsSqlDictionaryHeader(const TDDEntry& header);

// The line loop alone, over text already read: entries are handed to the tree builder.
class DDTreeBuilder;
void ReadDictionaryLines(DictionaryText& text, DDTreeBuilder& builder);

}  // namespace orvalen
