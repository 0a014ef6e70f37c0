#include "view/dd_annotation.h"

namespace orvalen {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

bool AllZeros(std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
}

// "C 25", "N 10.2": what the field's type, length and precision say, the empty ones left out.
std::string FieldShape(const TDDEntry& field) {
    const std::string type = field.FieldType();
    const std::string length = field.FieldLen();
    const std::string precision = field.Precision();
    // A length of 0 (an SQL dictionary's integers and dates) says nothing.
    std::string size(AllZeros(TrimControls(length)) ? std::string_view() : TrimControls(length));
    const std::string_view places = TrimControls(precision);
    if (!size.empty() && !AllZeros(places)) {
        size += '.';
        size.append(places);
    }
    std::string shape = Upper(TrimControls(type));
    if (!shape.empty() && !size.empty()) shape += ' ';
    return shape + size;
}

}  // namespace

std::string NodeAnnotation(const TDDEntry& entry) {
    if (entry.Kind == dkTable) return entry.FullName();
    if (!KindInfo(entry.Kind).annotated) return {};
    const std::string descr = entry.Descr();
    std::string annotation(TrimControls(descr));
    // Only a kind with a type, a length or a precision (a field) has a shape.
    const std::string shape = FieldShape(entry);
    if (!annotation.empty() && !shape.empty()) annotation += "  ";
    annotation += shape;
    return annotation;
}

std::string NodeAnnotation(const TDDEntry& entry, const ConfigPairing& pairing, NodeId node) {
    const std::optional<std::string> full =
        pairing.FullDescription(node, entry.Raw(TDDEntry::kDescrSlot));
    if (!full) return NodeAnnotation(entry);
    std::string annotation = *full;
    const std::string shape = entry.Kind == dkField ? FieldShape(entry) : std::string();
    if (!shape.empty()) annotation.append("  ").append(shape);
    return annotation;
}

}  // namespace orvalen
