#pragma once
// One recognised line of a data dictionary: the header, a table, a field or an index.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvalen {

// The bytes of one loaded dictionary: the file exactly as read, and beside it copies of the
// few lines that held a lone CR, which the reader drops from the line. Entries point into it.
class DictionaryText {
  public:
    DictionaryText(std::unique_ptr<char[]> bytes, std::size_t size)
        : file_(std::move(bytes)), fileSize_(size) {}
    DictionaryText() = default;
    DictionaryText(const DictionaryText&) = delete;
    DictionaryText& operator=(const DictionaryText&) = delete;

    std::string_view FileBytes() const { return {file_.get(), fileSize_}; }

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
    std::unique_ptr<char[]> file_;
    std::size_t fileSize_ = 0;
    std::string cleaned_;
};

enum TDDKind : std::uint8_t { dkHeader = 0, dkTable = 1, dkField = 2, dkIndex = 3 };

const char* KindName(TDDKind kind);  // "dkHeader", ...

// Maximum number of characters kept of each value.
namespace limits {
inline constexpr std::uint32_t kDescr = 64;
inline constexpr std::uint32_t kDictVersion = 10;
inline constexpr std::uint32_t kName = 20;
inline constexpr std::uint32_t kTableType = 12;
inline constexpr std::uint32_t kTableName = 12;
inline constexpr std::uint32_t kReUsable = 1;
inline constexpr std::uint32_t kFieldType = 4;
inline constexpr std::uint32_t kFieldLen = 6;
inline constexpr std::uint32_t kPrecision = 6;
inline constexpr std::uint32_t kUnique = 6;
inline constexpr std::uint32_t kIndexFields = 60;
inline constexpr std::uint32_t kDBName = 32;
}  // namespace limits

// A compact, trivially copyable record. It keeps where its value text lies in the dictionary's
// text; the values are cut from it on demand, each to its maximum length, so that a load of a
// million lines splits nothing it does not need. The reader lowers A-Z of the whole line; the
// accessors return that lowered text, so the stored bytes stay exactly as the file has them.
struct TDDEntry {
    // Value slots: 0 the first value, 1 the description; 2, 3 and 4 the kind's own values.
    enum Slot : std::uint8_t { kFirst = 0, kDescrSlot = 1, kThird = 2, kFourth = 3, kLast = 4 };
    static constexpr int kSlots = 5;

    TDDKind Kind = dkHeader;
    std::int32_t TextPos = 0;
    std::int32_t TextLen = 0;
    // The value text: the normalised line without its first two characters (the header also
    // without its last one), as an offset and length in text.
    std::uint32_t valueOffset = 0;
    std::uint32_t valueLength = 0;
    const DictionaryText* text = nullptr;

    // The slot's bytes as they stand in the file (Latin capitals not yet lowered), cut to the
    // slot's maximum; empty when the line gives the slot no value or the kind has no such slot.
    std::string_view Raw(Slot slot) const;
    // The slot's value as stored: Latin capitals lowered.
    std::string Value(Slot slot) const;
    std::string_view ValueText() const;

    std::string Descr() const { return Value(kDescrSlot); }
    std::string DictVersion() const { return Of(dkHeader, kFirst); }
    std::string Name() const { return Kind == dkHeader ? std::string() : Value(kFirst); }
    std::string TableType() const { return Of(dkTable, kThird); }
    std::string TableName() const { return Of(dkTable, kFourth); }
    std::string ReUsable() const { return Of(dkTable, kLast); }
    std::string FieldType() const { return Of(dkField, kThird); }
    std::string FieldLen() const { return Of(dkField, kFourth); }
    std::string Precision() const { return Of(dkField, kLast); }
    std::string Unique() const { return Of(dkIndex, kThird); }
    std::string IndexFields() const { return Of(dkIndex, kFourth); }
    std::string DBName() const { return Of(dkIndex, kLast); }

    // The maximum number of characters a slot keeps for a kind (0: the kind has no such slot).
    static std::uint32_t MaxLength(TDDKind kind, Slot slot);

  private:
    std::string Of(TDDKind kind, Slot slot) const {
        return Kind == kind ? Value(slot) : std::string();
    }
};

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string LowerAscii(std::string_view text);
// Removes every leading and trailing character whose code is 32 or less.
std::string_view TrimControls(std::string_view text);

}  // namespace orvalen
