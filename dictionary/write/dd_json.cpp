#include "write/dd_json.h"

#include <array>
#include <charconv>
#include <string>

#include "base/cp1251.h"
#include "base/json_text.h"
#include "base/text_sink.h"
#include "write/terminal_text.h"
#include "write/tree_text.h"

namespace orvalen {
namespace {

void AppendNumber(long long number, TextSink& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out += std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// The captions keep the padding of their values; a line of the outline ends at its last
// character that shows, and a caption of blanks alone leaves an empty line.
class OutlineWriter {
  public:
    explicit OutlineWriter(const DictTree& tree) : tree_(tree) {}

    void Enter(NodeId node, int depth, bool /*first*/, TextSink& out) {
        // Made of its pieces in one buffer kept from row to row: the blanks to cut may end the
        // last piece or the whole caption.
        caption_.clear();
        tree_.ForEachCaptionPiece(node, [&](std::string_view bytes, bool lowered) {
            const std::size_t from = caption_.size();
            caption_.append(bytes);
            if (lowered)
                for (std::size_t i = from; i < caption_.size(); ++i)
                    caption_[i] = LowerAscii(caption_[i]);
        });
        const std::string_view shown = WithoutTrailingBlanks(caption_);
        if (!shown.empty()) {
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            AppendTerminalText(shown, out);
        }
        out += '\n';
    }
    void Leave(NodeId /*node*/, int /*depth*/, TextSink& /*out*/) {}

  private:
    const DictTree& tree_;
    std::string caption_;
};

class JsonWriter {
  public:
    explicit JsonWriter(const DictTree& tree) : tree_(tree) {}

    void Enter(NodeId node, int /*depth*/, bool first, TextSink& out) {
        if (!first) out += ',';
        out += "{\"caption\":\"";
        const std::optional<TDDEntry> e = tree_.Entry(node);
        tree_.ForEachCaptionPiece(node, e ? &*e : nullptr,
                                  [&](std::string_view bytes, bool lowered) {
                                      if (lowered)
                                          AppendJsonEscapedLowered(bytes, out);
                                      else
                                          AppendJsonEscaped(bytes, out);
                                  });
        out += "\",\"image\":";
        AppendNumber(tree_.Image(node), out);
        out += ",\"entry\":";
        if (e)
            WriteEntryJson(*e, out);
        else
            out += "null";
        out += ",\"children\":[";
    }
    void Leave(NodeId /*node*/, int /*depth*/, TextSink& out) { out += "]}"; }

  private:
    const DictTree& tree_;
};

// The text before each value of a kind, made once: {"Kind":"dkTable","TextPos": and the
// ,"Name":" before each field, the description first.
struct KindTexts {
    std::string head;
    std::string field[TDDEntry::kSlots];  // by the order written: Descr, then the others
    TDDEntry::Slot slot[TDDEntry::kSlots];
    int fields = 0;
};

const KindTexts& TextsOf(const TDDEntry& e) {
    static const auto texts = [] {
        std::array<std::array<KindTexts, kKinds>, 2> made;
        for (int sql = 0; sql < 2; ++sql) {
            for (int kind = 0; kind < kKinds; ++kind) {
                const TDDKindInfo& info = KindInfo(static_cast<TDDKind>(kind), sql != 0);
                KindTexts& t = made[sql][kind];
                t.head = std::string("{\"Kind\":\"") + info.name + "\",\"TextPos\":";
                const auto add = [&](const char* name, TDDEntry::Slot slot) {
                    t.field[t.fields] = std::string(",\"") + name + "\":\"";
                    t.slot[t.fields++] = slot;
                };
                add("Descr", TDDEntry::kDescrSlot);
                for (std::uint8_t slot = 0; slot < info.fieldCount && slot < TDDEntry::kSlots;
                     ++slot)
                    if (slot != TDDEntry::kDescrSlot)
                        add(info.fields[slot].name, static_cast<TDDEntry::Slot>(slot));
            }
        }
        return made;
    }();
    return texts[e.sqlDictionary ? 1 : 0][e.Kind < kKinds ? e.Kind : dkHeader];
}

}  // namespace

void WriteEntryJson(const TDDEntry& e, TextSink& out) {
    const KindTexts& texts = TextsOf(e);
    out += texts.head;
    AppendNumber(e.TextPos, out);
    out += ",\"TextLen\":";
    AppendNumber(e.TextLen, out);
    // The description belongs to the head; the kind's other fields follow in line order. Each
    // value as Value() gives it, lowered and escaped on its way out, so that a value of any
    // length costs no copy of it.
    TDDEntry::Slots raw;
    e.RawSlots(raw);
    for (int f = 0; f < texts.fields; ++f) {
        out += texts.field[f];
        AppendJsonEscapedLowered(raw[texts.slot[f]], out);
        out += '"';
        // A table's full name, from the comment line before it, follows its description.
        if (f == 0 && e.Kind == dkTable) {
            out += ",\"FullName\":";
            AppendJsonString(e.FullName(), out);
        }
    }
    out += '}';
}

void WriteTreeOutline(const DictTree& tree, TextSink& out) {
    WriteTreeText(
        tree, [&] { return OutlineWriter(tree); }, out);
    out.Flush();
}

void WriteTreeJson(const DictTree& tree, TextSink& out) {
    // A single node is the value; several, or none, an array of them.
    const bool one = tree.ChildCount(kNoNode) == 1;
    if (!one) out += '[';
    WriteTreeText(
        tree, [&] { return JsonWriter(tree); }, out);
    if (!one) out += ']';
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
