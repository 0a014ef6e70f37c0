#include "write/dd_json.h"

#include "base/cp1251.h"
#include "base/json_text.h"
#include "base/text_sink.h"
#include "write/terminal_text.h"

namespace orvalen {
namespace {

void Outline(const DictTree& tree, NodeId node, int depth, TextSink& out) {
    // The captions keep the padding of their values; a line of the outline ends at its last
    // character that shows, and a caption of blanks alone leaves an empty line.
    const std::string caption = tree.Caption(node);
    const std::string_view shown = WithoutTrailingBlanks(caption);
    if (!shown.empty()) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        AppendTerminalText(shown, out);
    }
    out += '\n';
    for (std::size_t row = 0; row < tree.ChildCount(node); ++row)
        Outline(tree, tree.Child(node, row), depth + 1, out);
}

// The slot's value as Value() gives it, lowered and escaped piece by piece on its way out, so
// that a value of any length costs no copy of it.
void Field(const char* name, const TDDEntry& e, TDDEntry::Slot slot, TextSink& out) {
    out += ",\"";
    out += name;
    out += "\":\"";
    ForEachLoweredPiece(e.Raw(slot),
                        [&](std::string_view piece) { AppendJsonEscaped(piece, out); });
    out += '"';
}

}  // namespace

void WriteEntryJson(const TDDEntry& e, TextSink& out) {
    const TDDKindInfo& info = e.Info();
    out += "{\"Kind\":\"";
    out += info.name;
    out += "\",\"TextPos\":" + std::to_string(e.TextPos);
    out += ",\"TextLen\":" + std::to_string(e.TextLen);
    // The description belongs to the head; the kind's other fields follow in line order.
    Field("Descr", e, TDDEntry::kDescrSlot, out);
    // A table's full name, from the comment line before it, follows its description.
    if (e.Kind == dkTable) {
        out += ",\"FullName\":";
        AppendJsonString(e.FullName(), out);
    }
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot)
        if (slot != TDDEntry::kDescrSlot)
            Field(info.fields[slot].name, e, static_cast<TDDEntry::Slot>(slot), out);
    out += '}';
}

namespace {

void Node(const DictTree& tree, NodeId node, TextSink& out) {
    out += "{\"caption\":";
    AppendJsonString(tree.Caption(node), out);
    out += ",\"image\":" + std::to_string(tree.Image(node));
    out += ",\"entry\":";
    if (const std::optional<TDDEntry> e = tree.Entry(node))
        WriteEntryJson(*e, out);
    else
        out += "null";
    out += ",\"children\":[";
    for (std::size_t row = 0; row < tree.ChildCount(node); ++row) {
        if (row > 0) out += ',';
        Node(tree, tree.Child(node, row), out);
    }
    out += "]}";
}

}  // namespace

void WriteTreeOutline(const DictTree& tree, TextSink& out) {
    for (std::size_t row = 0; row < tree.ChildCount(kNoNode); ++row)
        Outline(tree, tree.Child(kNoNode, row), 0, out);
    out.Flush();
}

void WriteTreeJson(const DictTree& tree, TextSink& out) {
    const std::size_t top = tree.ChildCount(kNoNode);
    if (top == 1) {
        Node(tree, tree.Child(kNoNode, 0), out);
    } else {
        out += '[';
        for (std::size_t row = 0; row < top; ++row) {
            if (row > 0) out += ',';
            Node(tree, tree.Child(kNoNode, row), out);
        }
        out += ']';
    }
    out += '\n';
    out.Flush();
}

void WriteTreeOutline(const DictTree& tree, std::string& out) {
    StringSink sink(out);
    WriteTreeOutline(tree, sink);
}

void WriteTreeJson(const DictTree& tree, std::string& out) {
    StringSink sink(out);
    WriteTreeJson(tree, sink);
}

}  // namespace orvalen
