#include "dd_entry.h"

namespace orvalen {

const char* KindName(TDDKind kind) {
    switch (kind) {
        case dkHeader: return "dkHeader";
        case dkTable: return "dkTable";
        case dkField: return "dkField";
        case dkIndex: return "dkIndex";
    }
    return "dkHeader";
}

std::string_view TDDEntry::Raw(Slot slot) const {
    if (text == nullptr || length[slot] == 0) return {};
    return text->Span(offset[slot], length[slot]);
}

std::string TDDEntry::Value(Slot slot) const { return LowerAscii(Raw(slot)); }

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
