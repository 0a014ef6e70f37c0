#pragma once
// One recognised line of a data dictionary: the header, a table, a field, an index, or in an SQL
// dictionary a procedure; and the table of those kinds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/byte_block.h"

namespace orvalen {

// The bytes of one loaded dictionary: the file exactly as read, and beside it copies of the
// few lines that held a lone CR, which the reader drops from the line. Entries point into it.
class DictionaryText {
  public:
    DictionaryText(std::unique_ptr<char[]> bytes, std::size_t size)
        : file_(std::move(bytes)), fileSize_(size) {}
    DictionaryText(ByteBlock bytes, std::size_t size) : file_(std::move(bytes)), fileSize_(size) {}
    DictionaryText() = default;
    DictionaryText(const DictionaryText&) = delete;
    DictionaryText& operator=(const DictionaryText&) = delete;

    std::string_view FileBytes() const { return {file_.get(), fileSize_}; }
    // Whether the file, mapped rather than read, was cut short by another program since: what
    // it lost reads as zeros.
    bool Cut() const { return file_.Cut(); }
    // A mapped file's pages made this process's own copies, so that what another program does
    // to the file from then on (rewriting or cutting it) no longer reaches the bytes the entries
    // point into; safe while others read them. False where that could not be done.
    bool KeepPrivate(const std::stop_token& stop = {}) const { return file_.KeepPrivate(stop); }
    bool Mapped() const { return file_.Mapped(); }

    // Offsets below the file's size address the file; the rest address the cleaned lines.
    std::string_view Span(std::uint32_t offset, std::uint32_t length) const {
        if (offset < fileSize_ || length == 0) return {file_.get() + offset, length};
        return {cleaned_.data() + (offset - fileSize_), length};
    }
    // Keeps a cleaned copy of a line; returns the offset of its first byte.
    std::uint32_t AddCleanedLine(std::string_view line) {
        const auto offset = static_cast<std::uint32_t>(fileSize_ + cleaned_.size());
        cleaned_.append(line);
        return offset;
    }
    std::size_t MemoryBytes() const { return fileSize_ + cleaned_.capacity(); }

  private:
    ByteBlock file_;
    std::size_t fileSize_ = 0;
    std::string cleaned_;
};

enum TDDKind : std::uint8_t {
    dkHeader = 0,
    dkTable = 1,
    dkField = 2,
    dkIndex = 3,
    dkProcedure = 4
};
inline constexpr int kKinds = 5;
// No kind: a line that begins with no kind's letter.
inline constexpr auto kNoKind = static_cast<TDDKind>(0xFF);

const char* KindName(TDDKind kind);  // "dkHeader", ...

// Image indexes of the tree's pictures.
enum TreeImage : std::uint8_t {
    kImageRoot = 0,
    kImageTable = 1,
    kImageField = 2,
    kImageIndex = 3,
    kImageCatalogs = 4,
    kImageDocuments = 5,
    kImageRegisters = 6,
    kImageCalculation = 7,
    kImageSystem = 8,
    kImageAccounting = 9,
    kImageProcedure = 10,
    kImageProcedures = 11,  // the group of an SQL dictionary's procedures
};
inline constexpr int kTreeImages = 12;
// The name of each picture among the window's resources, by image index.
inline constexpr const char* kTreePictureNames[kTreeImages] = {
    "0-root",      "1-table",       "2-field",  "3-index",      "4-catalogs",   "5-documents",
    "6-registers", "7-calculation", "8-system", "9-accounting", "10-procedure", "11-procedures",
};

// The fields of every kind, by the names the JSON gives them. Each kind has some of
// them, in an order of its own (TDDKindInfo::fields).
enum class TDDField : std::uint8_t {
    DictVersion,
    Descr,
    Name,
    TableType,
    TableName,
    ReUsable,
    FieldType,
    FieldLen,
    Precision,
    Unique,
    IndexFields,
    DBName,
    SQLTableName,
    RecordLock,
    IndexType,
    Parameters,
    Source,
};
inline constexpr int kFieldIds = 17;

const char* FieldName(TDDField field);  // "SQLTableName", ...

// The bounds that several kinds share: the description of every kind, the name of a table,
// field or index.
namespace limits {
inline constexpr std::uint32_t kDescr = 64;
inline constexpr std::uint32_t kName = 20;
// A value kept whole, however long.
inline constexpr std::uint32_t kWhole = UINT32_MAX;
}  // namespace limits

// One field of a kind, as a row of the table of fields below.
struct TDDFieldInfo {
    TDDField id;
    const char* name;  // "TableType": the accessor's name and the JSON member's
    std::uint32_t maxLength;
    const char* caption;    // the details panel's caption, UTF-8
    const char* csvColumn;  // the CSV column it goes to, "" for none
    // The details panel shows only the value's first line (a value that spans lines).
    bool firstLineShown = false;
};

// Where the tree builder puts an entry of a kind.
enum class TDDPlacement : std::uint8_t {
    OnRoot,           // the root carries it and becomes the owner
    InGroup,          // a node in the group its description decides; it becomes the owner
    UnderOwner,       // a node under the owner, if there is one
    UnderTableAtEnd,  // when the whole file is read: under the table its name names
};

// A kind as the reader recognises and splits its lines and as everything after shows them. Its
// fields stand in the order of the line: the first is the line's first value, the second its
// description, and so on; each one before the last is cut at a separator, the last takes the
// rest.
struct TDDKindInfo {
    TDDKind kind;
    const char* name;        // "dkTable"
    char letter;             // its lines begin with it, in either case
    bool sqlOnly;            // recognised only in an SQL dictionary
    const char* word;        // "table": the comparison's JSON and the CSV's kind column
    bool csvRow;             // the CSV has a row for each entry of the kind
    const char* noun;        // the details panel's word for the kind, UTF-8; null for the header,
                             // which shows its description there
    const char* changeNoun;  // the comparison's word for it in a line of text, UTF-8
    TreeImage image;         // the picture of its node
    TDDPlacement placement;
    // Its entries are known by their table's name and their own, not by their own alone.
    bool keyedByTable;
    bool annotated;  // the tree paints its description beside its caption
    const TDDFieldInfo* fields;
    std::uint8_t fieldCount;
    std::int8_t slotOf[kFieldIds];  // the slot of each field, -1 where the kind has none
};

// The kinds of a dictionary, indexed by kind; an SQL dictionary reads tables and indexes with
// fields of their own and knows procedures.
const TDDKindInfo& KindInfo(TDDKind kind, bool sqlDictionary = false);

// The kind of a line by the character it begins with (kNoKind for none), indexed by the byte.
using KindLetters = TDDKind[256];
const KindLetters& LetterKinds(bool sqlDictionary);

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string LowerAscii(std::string_view text);

// A compact, trivially copyable record. It keeps where its value text lies in the dictionary's
// text; the values are cut from it on demand, each to its maximum length, so that a load of a
// million lines splits nothing it does not need. The reader lowers A-Z of the whole line; the
// accessors return that lowered text, so the stored bytes stay exactly as the file has them.
struct TDDEntry {
    // Value slots, the values of the line from the left: 0 the first value, 1 the description.
    enum Slot : std::uint8_t { kFirst = 0, kDescrSlot = 1, kThird = 2, kFourth = 3, kLast = 4 };
    static constexpr int kSlots = 5;

    TDDKind Kind = dkHeader;
    bool sqlDictionary = false;  // read by the rules of an SQL dictionary
    // TextLen and the value span are what the line at lineOffset gives on its own: it holds no
    // lone CR and no further lines belong to it. A tree then keeps the line's offset alone.
    bool spansOfLine = false;
    std::int32_t TextPos = 0;
    std::int32_t TextLen = 0;
    // The value text: the normalised line without its first two characters (the header also
    // without its last one), as an offset and length in text.
    std::uint32_t valueOffset = 0;
    std::uint32_t valueLength = 0;
    std::uint32_t lineOffset = 0;  // where the line begins in the file's bytes
    const DictionaryText* text = nullptr;

    // The entry of the line at lineOffset in text, as the reader makes it of a line that
    // spansOfLine holds for: its length and value span found again from the line.
    static TDDEntry OfLine(const DictionaryText& text, std::uint32_t lineOffset, TDDKind kind,
                           bool sqlDictionary, std::int32_t textPos);

    const TDDKindInfo& Info() const { return KindInfo(Kind, sqlDictionary); }

    // The slot's bytes as they stand in the file (Latin capitals not yet lowered), cut to the
    // slot's maximum; empty when the line gives the slot no value or the kind has no such slot.
    std::string_view Raw(Slot slot) const;
    // The same of the field: empty when the kind has no such field.
    std::string_view Raw(TDDField field) const {
        const std::int8_t slot = Info().slotOf[static_cast<int>(field)];
        return slot < 0 ? std::string_view() : Raw(static_cast<Slot>(slot));
    }
    // Raw(slot) of every slot at once, in one pass over the line: for a writer of them all.
    using Slots = std::string_view[kSlots];
    void RawSlots(Slots& slots) const;
    // The slot's or field's value as stored: Latin capitals lowered.
    std::string Value(Slot slot) const;
    std::string Value(TDDField field) const { return LowerAscii(Raw(field)); }
    std::string_view ValueText() const;

    std::string Descr() const { return Value(kDescrSlot); }
    std::string DictVersion() const { return Value(TDDField::DictVersion); }
    std::string Name() const { return Value(TDDField::Name); }
    std::string TableType() const { return Value(TDDField::TableType); }
    std::string TableName() const { return Value(TDDField::TableName); }
    std::string ReUsable() const { return Value(TDDField::ReUsable); }
    std::string FieldType() const { return Value(TDDField::FieldType); }
    std::string FieldLen() const { return Value(TDDField::FieldLen); }
    std::string Precision() const { return Value(TDDField::Precision); }
    std::string Unique() const { return Value(TDDField::Unique); }
    std::string IndexFields() const { return Value(TDDField::IndexFields); }
    std::string DBName() const { return Value(TDDField::DBName); }
    // A table's full name: the comment line the platform writes before it ("#==TABLE no 540 :
    // Документ РеализацияОтгруженнойПродукции") keeps the name the description holds only 30
    // characters of. Trimmed and lowered as a value; empty unless it is longer than the
    // description and begins with it. Found in the file's bytes when asked for, so that the
    // reading of the file pays nothing for it.
    std::string FullName() const;

    // The maximum number of characters a slot keeps for a kind (0: the kind has no such slot).
    static std::uint32_t MaxLength(TDDKind kind, Slot slot, bool sqlDictionary = false);
};

// Removes every leading and trailing character whose code is 32 or less. Inline: the writers
// trim every value of a dictionary.
inline std::string_view TrimControls(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Hands on raw bytes lowered as TDDEntry::Value returns them, a few kilobytes at a time, so that
// a value of any length (a procedure's source) is written out without a copy of it whole.
template <typename Piece>
void ForEachLoweredPiece(std::string_view raw, Piece&& piece) {
    constexpr std::size_t kPiece = 4096;
    char lowered[kPiece];
    while (!raw.empty()) {
        const std::size_t n = raw.size() < kPiece ? raw.size() : kPiece;
        for (std::size_t i = 0; i < n; ++i) lowered[i] = LowerAscii(raw[i]);
        piece(std::string_view(lowered, n));
        raw.remove_prefix(n);
    }
}

}  // namespace orvalen
