#include "dd_entry.h"

#include <algorithm>

namespace orvalen {

const char* KindName(TDDKind kind) {
    switch (kind) {
        case dkHeader:
            return "dkHeader";
        case dkTable:
            return "dkTable";
        case dkField:
            return "dkField";
        case dkIndex:
            return "dkIndex";
    }
    return "dkHeader";
}

std::uint32_t TDDEntry::MaxLength(TDDKind kind, Slot slot) {
    static constexpr std::uint32_t kMax[4][kSlots] = {
        {limits::kDictVersion, limits::kDescr, 0, 0, 0},
        {limits::kName, limits::kDescr, limits::kTableType, limits::kTableName, limits::kReUsable},
        {limits::kName, limits::kDescr, limits::kFieldType, limits::kFieldLen, limits::kPrecision},
        {limits::kName, limits::kDescr, limits::kUnique, limits::kIndexFields, limits::kDBName},
    };
    return kind <= dkIndex ? kMax[kind][slot] : 0;
}

std::string_view TDDEntry::ValueText() const {
    return text == nullptr ? std::string_view() : text->Span(valueOffset, valueLength);
}

std::string_view TDDEntry::Raw(Slot slot) const {
    const std::uint32_t max = MaxLength(Kind, slot);
    if (max == 0) return {};
    // The header has one leading value and its description last; the others four and then
    // their last value. A leading value needs its separator; the last is all that remains.
    const int leading = Kind == dkHeader ? 1 : 4;
    const bool last = slot == (Kind == dkHeader ? kDescrSlot : kLast);
    std::string_view rest = ValueText();
    for (int k = 0; k < leading; ++k) {
        const std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) {
            if (!last) return {};  // this and the later leading values get nothing
            break;
        }
        if (!last && k == slot) return rest.substr(0, std::min<std::size_t>(bar, max));
        rest.remove_prefix(bar + 1);
    }
    return rest.substr(0, std::min<std::size_t>(rest.size(), max));
}

std::string TDDEntry::Value(Slot slot) const {
    return LowerAscii(Raw(slot));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string_view TrimControls(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

}  // namespace orvalen
