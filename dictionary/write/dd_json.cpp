#include "write/dd_json.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "base/cp1251.h"
#include "base/json_text.h"
#include "base/text_sink.h"
#include "base/utf8_out.h"
#include "write/terminal_text.h"
#include "write/tree_text.h"

namespace orvalen {
namespace {

constexpr std::size_t kDigits = 24;  // room for any long long

void AppendNumber(long long number, TextSink& out) {
    char digits[kDigits];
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

char* PutNumber(char* to, long long number) {
    return std::to_chars(to, to + kDigits, number).ptr;
}

// A node as one piece of the tree's JSON, its closing brackets left to Leave. An entry whose
// values are short, as all but a procedure's source are, is put into room made for it at once
// in one pass, each value from its bytes in the file; one with a longer value goes out through
// the sink's calls piece by piece, so that a value of any length costs no copy of it.
class JsonWriter {
  public:
    explicit JsonWriter(const DictTree& tree)
        : tree_(tree), plain_(JsonOutTable(false)), lowered_(JsonOutTable(true)) {}

    void Enter(NodeId node, int /*depth*/, bool first, TextSink& out) {
        const std::optional<TDDEntry> e = tree_.Entry(node);
        pieces_ = 0;
        std::size_t bytes = 0;
        tree_.ForEachCaptionPiece(node, e ? &*e : nullptr,
                                  [&](std::string_view piece, bool lowered) {
                                      if (pieces_ < kPieces) {
                                          piece_[pieces_] = piece;
                                          pieceLowered_[pieces_] = lowered;
                                      }
                                      ++pieces_;
                                      bytes += piece.size();
                                  });
        std::size_t fixed = 128;  // the node's own texts and its image
        const KindTexts* texts = nullptr;
        if (e) {
            texts = &TextsOf(*e);
            e->RawSlots(raw_);
            fixed += texts->head.size() + 2 * kDigits + 16;
            for (int f = 0; f < texts->fields; ++f) {
                fixed += texts->field[f].size() + 1;
                bytes += raw_[texts->slot[f]].size();
            }
            fullName_ = e->Kind == dkTable ? e->FullName() : std::string();
            fixed += 16;
            bytes += fullName_.size();
        }
        const std::size_t room = fixed + PutRoom(bytes, kJsonMost);
        if (pieces_ > kPieces || room > TextSink::kBlock) {
            EnterPiecewise(node, e ? &*e : nullptr, first, out);
            return;
        }
        char* const start = out.Room(room);
        char* to = start;
        if (!first) *to++ = ',';
        to = PutText("{\"caption\":\"", to);
        for (int k = 0; k < pieces_; ++k)
            to =
                PutJsonBytes(piece_[k], pieceLowered_[k] ? lowered_ : plain_, pieceLowered_[k], to);
        to = PutText("\",\"image\":", to);
        to = PutNumber(to, tree_.Image(node));
        to = PutText(",\"entry\":", to);
        if (e) {
            to = PutText(texts->head, to);
            to = PutNumber(to, e->TextPos);
            to = PutText(",\"TextLen\":", to);
            to = PutNumber(to, e->TextLen);
            for (int f = 0; f < texts->fields; ++f) {
                to = PutText(texts->field[f], to);
                to = PutJsonBytes(raw_[texts->slot[f]], lowered_, true, to);
                *to++ = '"';
                if (f == 0 && e->Kind == dkTable) {
                    to = PutText(",\"FullName\":\"", to);
                    to = PutJsonBytes(fullName_, plain_, false, to);
                    *to++ = '"';
                }
            }
            *to++ = '}';
        } else {
            to = PutText("null", to);
        }
        to = PutText(",\"children\":[", to);
        out.Commit(static_cast<std::size_t>(to - start));
    }
    void Leave(NodeId /*node*/, int /*depth*/, TextSink& out) { out += "]}"; }

  private:
    static constexpr int kPieces = 4;

    void EnterPiecewise(NodeId node, const TDDEntry* e, bool first, TextSink& out) {
        if (!first) out += ',';
        out += "{\"caption\":\"";
        tree_.ForEachCaptionPiece(node, e, [&](std::string_view bytes, bool lowered) {
            if (lowered)
                AppendJsonEscapedLowered(bytes, out);
            else
                AppendJsonEscaped(bytes, out);
        });
        out += "\",\"image\":";
        AppendNumber(tree_.Image(node), out);
        out += ",\"entry\":";
        if (e != nullptr)
            WriteEntryJson(*e, out);
        else
            out += "null";
        out += ",\"children\":[";
    }

    const DictTree& tree_;
    const OutTable& plain_;
    const OutTable& lowered_;
    std::string_view piece_[kPieces];
    bool pieceLowered_[kPieces] = {};
    int pieces_ = 0;
    TDDEntry::Slots raw_;
    std::string fullName_;
};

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
