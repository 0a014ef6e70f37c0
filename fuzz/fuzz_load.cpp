// Fuzzes the load: arbitrary bytes as a dictionary's text, read into the tree in memory and
// written out as outline and as JSON. A plain byte-by-byte reading of the same bytes says which
// entries must come out, with which positions and values; the tree must hold exactly those, and
// both texts must be valid UTF-8 that says what the tree says.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "compare/dd_diff.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "loaded_dictionary.h"
#include "model/dd_entry.h"
#include "model/dd_tree.h"
#include "read/dd_reader.h"
#include "write/dd_diff_write.h"
#include "write/dd_json.h"

namespace {

using namespace orvalen;
using fuzz::Fail;
using test::JsonValue;

// A copy of the input behind a filler puts a 16 KB boundary at a chosen byte of it, or makes its
// first line longer than that: a reader that works in blocks meets its edges there even with
// short inputs.
constexpr std::size_t kBlock = 16384;

// One entry line as a plain reading sees it.
struct Expected {
    TDDKind kind = dkHeader;
    bool sql = false;
    std::int64_t pos = 0;
    std::int64_t len = 0;
    std::string raw[TDDEntry::kSlots];  // each value cut to its limit
};

struct Reading {
    std::vector<Expected> entries;
    bool sql = false;  // the first header line shows an SQL dictionary
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// One line from i: its text with every CR dropped, where its break begins, and where the next
// line begins.
struct Line {
    std::string text;
    std::size_t breakAt;
    std::size_t next;
};

Line LineAt(std::string_view bytes, std::size_t i) {
    const std::size_t lf = bytes.find('\n', i);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    Line line{{},
              end > i && bytes[end - 1] == '\r' ? end - 1 : end,
              lf == std::string_view::npos ? bytes.size() : lf + 1};
    for (std::size_t k = i; k < end;) {
        const std::size_t cr = std::min(bytes.find('\r', k), end);
        line.text.append(bytes.substr(k, cr - k));
        k = cr + 1;
    }
    return line;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A line ends at LF; every CR in it is dropped (the one before LF is part of the break, any other
// is a lone CR that the reader leaves out). A line beginning with code 26 ends the reading. After
// a first header whose version begins with "ddsql", P lines are procedures too, and one that
// ends in "{\" takes the lines up to one that is "\}": its source, the file's bytes as they are
// but for the lone CRs.
Reading ReadPlainly(std::string_view bytes) {
    Reading out;
    bool headerSeen = false;
    std::int64_t pos = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        Line current = LineAt(bytes, i);
        const std::string& line = current.text;
        i = current.next;
        if (!line.empty() && line[0] == '\x1A') break;

        std::size_t s = 0;
        std::size_t e = line.size();
        while (s < e && IsBlank(line[s])) ++s;
        const char letter = s < e ? LowerAscii(line[s]) : '\0';
        if (letter == 'd' || letter == 't' || letter == 'f' || letter == 'i' ||
            (out.sql && letter == 'p')) {
            Expected x;
            x.kind = letter == 'd'   ? dkHeader
                     : letter == 't' ? dkTable
                     : letter == 'f' ? dkField
                     : letter == 'i' ? dkIndex
                                     : dkProcedure;
            x.sql = out.sql;
            x.pos = pos;
            x.len = static_cast<std::int64_t>(line.size());
            while (IsBlank(line[e - 1])) --e;
            // Past the letter and the character after it; the header loses its last character.
            std::size_t v = e - s > 2 ? s + 2 : e;
            const std::size_t vend = x.kind == dkHeader && v < e ? e - 1 : e;
            std::string rest = line.substr(v, vend - v);  // the last value's text
            std::int64_t next = pos + static_cast<std::int64_t>(line.size()) + 2;
            bool stop = false;
            if (x.kind == dkProcedure && e - s >= 2 && line.compare(e - 2, 2, "{\\") == 0) {
                std::string tail;
                std::size_t lastEnd = 0;  // the end of the last line of the source not blank
                while (i < bytes.size()) {
                    const Line more = LineAt(bytes, i);
                    if (!more.text.empty() && more.text[0] == '\x1A') {
                        stop = true;
                        break;
                    }
                    const std::string_view raw = bytes.substr(i, more.breakAt - i);
                    x.len = next - x.pos + static_cast<std::int64_t>(more.text.size());
                    next += static_cast<std::int64_t>(more.text.size()) + 2;
                    i = more.next;
                    if (!Trimmed(raw).empty())
                        lastEnd = static_cast<std::size_t>(Trimmed(raw).data() - bytes.data()) +
                                  Trimmed(raw).size();
                    if (Trimmed(more.text) == "\\}") break;
                }
                if (lastEnd != 0) {
                    // The breaks as the file has them; a lone CR dropped as from every line.
                    rest = line.substr(v);
                    for (std::size_t k = current.breakAt; k < lastEnd; ++k)
                        if (bytes[k] != '\r' || (k + 1 < lastEnd && bytes[k + 1] == '\n'))
                            rest += bytes[k];
                }
            }
            const TDDKindInfo& info = KindInfo(x.kind, x.sql);
            const int last = info.fieldCount - 1;
            const auto cut = [&](int slot, std::string_view value) {
                x.raw[slot] = value.substr(
                    0, std::min<std::size_t>(value.size(), info.fields[slot].maxLength));
            };
            // The leading values stand on the entry's first line.
            std::size_t from = 0;
            const std::size_t firstLine = std::min(rest.find('\n'), rest.size());
            for (int slot = 0; slot < last; ++slot) {
                const std::size_t bar = rest.find('|', from);
                if (bar == std::string::npos || bar >= firstLine) break;
                cut(slot, std::string_view(rest).substr(from, bar - from));
                from = bar + 1;
            }
            cut(last, std::string_view(rest).substr(from));
            if (x.kind == dkHeader && !headerSeen) {
                headerSeen = true;
                // The version is tested trimmed of every control and blank before it.
                std::string_view version = x.raw[0];
                while (!version.empty() && static_cast<unsigned char>(version.front()) <= 32)
                    version.remove_prefix(1);
                out.sql = LowerAscii(version).starts_with("ddsql");
                x.sql = out.sql;
            }
            out.entries.push_back(std::move(x));
            pos = next;
            if (stop) break;
            continue;
        }
        pos += static_cast<std::int64_t>(line.size()) + 2;
    }
    return out;
}

// Positions as the text pane counts them: CR LF, lone LF and lone CR each count two.
std::int64_t PanePositions(std::string_view bytes) {
    // One more than its bytes for a lone LF or a lone CR; a CR LF counts as its two bytes.
    auto pos = static_cast<std::int64_t>(bytes.size());
    for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos;
         i = bytes.find_first_of("\r\n", i + 1)) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        else
            ++pos;
    }
    return pos;
}

void CheckEntry(const TDDEntry& got, const Expected& want, std::int64_t positions) {
    CHECK_EQ(static_cast<int>(got.Kind), static_cast<int>(want.kind));
    CHECK_EQ(got.sqlDictionary, want.sql);
    CHECK_EQ(static_cast<std::int64_t>(got.TextPos), want.pos);
    CHECK_EQ(static_cast<std::int64_t>(got.TextLen), want.len);
    CHECK(got.TextPos >= 0 && got.TextLen >= 0);
    CHECK(std::int64_t{got.TextPos} + got.TextLen <= positions);
    for (int slot = 0; slot < TDDEntry::kSlots; ++slot) {
        const auto s = static_cast<TDDEntry::Slot>(slot);
        CHECK_EQ(got.Raw(s), want.raw[slot]);
        CHECK_EQ(got.Value(s), LowerAscii(want.raw[slot]));
        // Only a procedure's source spans lines.
        if (got.Kind != dkProcedure || slot != TDDEntry::kFourth)
            CHECK(got.Raw(s).find_first_of("\r\n") == std::string_view::npos);
    }
}

struct Walk {
    const DictTree& tree;
    std::vector<std::pair<NodeId, int>> order;  // every node with its depth, parents first

    void Visit(NodeId node, int depth) {
        order.emplace_back(node, depth);
        CHECK(depth <= 3);  // root, group, table, field or index or procedure
        const std::size_t children = tree.ChildCount(node);
        for (std::size_t row = 0; row < children; ++row) {
            const NodeId child = tree.Child(node, row);
            CHECK(child != kNoNode && child < tree.NodeCount());
            CHECK_EQ(tree.Parent(child), node);
            CHECK_EQ(tree.Row(child), row);
            Visit(child, depth + 1);
        }
        CHECK(tree.Child(node, children) == kNoNode);
    }
};

void CheckJsonEntry(const JsonValue* json, const std::optional<TDDEntry>& entry) {
    CHECK(json != nullptr);
    if (!entry) {
        CHECK(json->type == JsonValue::Type::Null);
        return;
    }
    CHECK(json->type == JsonValue::Type::Object);
    const auto text = [&](const char* key) {
        const JsonValue* member = json->Find(key);
        if (member == nullptr) Fail("entry member missing", __LINE__, key);
        return member->text;
    };
    CHECK_EQ(text("Kind"), std::string(KindName(entry->Kind)));
    CHECK_EQ(text("TextPos"), std::to_string(entry->TextPos));
    CHECK_EQ(text("TextLen"), std::to_string(entry->TextLen));
    CHECK_EQ(text("Descr"), Cp1251ToUtf8(entry->Descr()));
    const TDDKindInfo& info = entry->Info();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot)
        CHECK_EQ(text(info.fields[slot].name),
                 Cp1251ToUtf8(entry->Value(static_cast<TDDEntry::Slot>(slot))));
    // A table carries its full name from the comment line before it as well.
    const bool table = entry->Kind == dkTable;
    if (table) CHECK_EQ(text("FullName"), Cp1251ToUtf8(entry->FullName()));
    CHECK_EQ(json->members.size(), 3u + info.fieldCount + (table ? 1u : 0u));
}

void CheckJsonNode(const DictTree& tree, NodeId node, const JsonValue& json) {
    CHECK(json.type == JsonValue::Type::Object);
    const JsonValue* caption = json.Find("caption");
    const JsonValue* image = json.Find("image");
    const JsonValue* children = json.Find("children");
    CHECK(caption != nullptr && caption->type == JsonValue::Type::String);
    CHECK_EQ(caption->text, Cp1251ToUtf8(tree.Caption(node)));
    CHECK(image != nullptr && image->type == JsonValue::Type::Number);
    CHECK_EQ(image->text, std::to_string(tree.Image(node)));
    CheckJsonEntry(json.Find("entry"), tree.Entry(node));
    CHECK(children != nullptr && children->type == JsonValue::Type::Array);
    CHECK_EQ(children->items.size(), tree.ChildCount(node));
    for (std::size_t row = 0; row < children->items.size(); ++row)
        CheckJsonNode(tree, tree.Child(node, row), children->items[row]);
}

// What a terminal may be given of a caption: its characters, but every control byte (C0, DEL and
// the code page's one C1 control) as \x and two hex digits, so that a caption cannot drive it.
std::string ShownOnTerminal(std::string_view cp1251) {
    std::string shown;
    for (const char byte : cp1251) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7f || code == 0x98) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            shown += escaped;
        } else {
            shown += Cp1251ToUtf8(std::string_view(&byte, 1));
        }
    }
    return shown;
}

void CheckOutputs(const DictTree& tree, const Walk& walk) {
    std::string json;
    WriteTreeJson(tree, json);
    CHECK(!json.empty() && json.back() == '\n');
    CHECK(test::IsValidUtf8(json));
    for (std::size_t i = 0; i + 1 < json.size(); ++i)
        if (static_cast<unsigned char>(json[i]) < 0x20)
            Fail("raw control character in the JSON", __LINE__, std::to_string(i));
    JsonValue parsed;
    try {
        parsed = test::ParseJson(json);
    } catch (const std::exception& error) {
        Fail("the JSON does not parse", __LINE__, error.what());
    }
    CheckJsonNode(tree, 0, parsed);  // one top-level node: written as that node

    std::string outline;
    WriteTreeOutline(tree, outline);
    CHECK(test::IsValidUtf8(outline));
    // One line a node, parents first, two spaces a level. Captions never hold a line break.
    std::size_t at = 0;
    for (const auto& [node, depth] : walk.order) {
        const std::size_t eol = outline.find('\n', at);
        CHECK(eol != std::string::npos);
        // The caption's padding is not written, and a caption of blanks alone is an empty line.
        std::string caption = tree.Caption(node);
        caption.erase(caption.find_last_not_of(' ') + 1);
        const std::string want =
            caption.empty()
                ? std::string()
                : std::string(static_cast<std::size_t>(depth) * 2, ' ') + ShownOnTerminal(caption);
        CHECK_EQ(outline.substr(at, eol - at), want);
        at = eol + 1;
    }
    CHECK_EQ(at, outline.size());

    // Compared with itself nothing differs; from an empty dictionary each entry on a node is
    // added once, and the verbose text of that is its summary and then one line a change, the
    // groups apart by blank lines (every table is new, so none gets a heading of its own).
    CHECK(CompareTrees(tree, tree).empty());
    LoadedDictionary empty;
    LoadText(empty, std::make_shared<DictionaryText>());
    const std::vector<DictChange> added = CompareTrees(empty.Tree(), tree);
    std::size_t entries = 0;
    for (const auto& [node, depth] : walk.order) entries += tree.Entry(node).has_value() ? 1 : 0;
    CHECK_EQ(added.size(), entries);
    for (const DictChange& c : added) CHECK(c.type == DictChange::Type::Added);
    std::string diff;
    StringSink sink(diff);
    WriteDiffText({empty.Tree(), tree}, added, sink, /*verbose=*/true);
    CHECK(test::IsValidUtf8(diff));
    // Whatever the dictionary holds, no control byte but the line breaks reaches a terminal.
    for (const char c : diff)
        CHECK((static_cast<unsigned char>(c) >= 0x20 || c == '\n') && c != 0x7F);
    std::size_t lines = 0;
    for (std::size_t from = 0; from < diff.size();) {
        const std::size_t eol = diff.find('\n', from);
        CHECK(eol != std::string::npos);
        lines += eol > from ? 1 : 0;
        from = eol + 1;
    }
    CHECK_EQ(lines, added.empty() ? 0 : added.size() + 1);
}

void Load(std::string_view bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    // Exactly the input's size, so that a read past its end is caught.
    auto text = std::make_shared<DictionaryText>(std::move(copy), bytes.size());

    LoadedDictionary target;
    LoadText(target, text);
    const DictTree& tree = target.Tree();

    // The frame: the root, then the six groups with System first.
    CHECK_EQ(tree.ChildCount(kNoNode), std::size_t{1});
    const NodeId root = tree.Child(kNoNode, 0);
    CHECK_EQ(root, NodeId{0});
    static const std::string rootName = Utf8ToCp1251("Словарь данных");
    CHECK_EQ(tree.Caption(root), rootName);
    CHECK_EQ(tree.Image(root), int{kImageRoot});
    CHECK(tree.ChildCount(root) >= 6);
    static const std::string groupNames[] = {
        Utf8ToCp1251("Системные"), Utf8ToCp1251("Справочники"), Utf8ToCp1251("Документы"),
        Utf8ToCp1251("Регистры"),  Utf8ToCp1251("Расчет"),      Utf8ToCp1251("Бухгалтерия")};
    const int groupImages[] = {kImageSystem,    kImageCatalogs,    kImageDocuments,
                               kImageRegisters, kImageCalculation, kImageAccounting};
    NodeId groupOf[DDTreeBuilder::kGroups] = {};
    // Row on screen versus the builder's group order: System is shown first.
    const DDTreeBuilder::Group rowGroup[] = {
        DDTreeBuilder::kSystem,    DDTreeBuilder::kCatalogs,    DDTreeBuilder::kDocuments,
        DDTreeBuilder::kRegisters, DDTreeBuilder::kCalculation, DDTreeBuilder::kAccounting};
    for (std::size_t row = 0; row < 6; ++row) {
        const NodeId group = tree.Child(root, row);
        CHECK_EQ(tree.Caption(group), groupNames[row]);
        CHECK_EQ(tree.Image(group), groupImages[row]);
        CHECK(!tree.Entry(group));
        groupOf[rowGroup[row]] = group;
    }
    CHECK_EQ(target.Expanded().size(), std::size_t{1});
    CHECK_EQ(target.Expanded()[0], root);

    // Node ids follow the adding: seven for the frame, then one per placed entry in file order;
    // an SQL dictionary's group of procedures when its header comes, its procedures at the end.
    const Reading reading = ReadPlainly(bytes);
    const std::int64_t positions = PanePositions(bytes);
    NodeId next = 7;
    NodeId owner = kNoNode;
    NodeId proceduresGroup = kNoNode;
    const Expected* header = nullptr;
    std::vector<const Expected*> procedures;
    std::vector<std::pair<std::string, NodeId>> sqlTables;  // in file order
    for (const Expected& want : reading.entries) {
        if (want.kind == dkHeader) {
            if (want.sql && proceduresGroup == kNoNode) {
                proceduresGroup = next++;
                static const std::string caption = Utf8ToCp1251("Процедуры");
                CHECK_EQ(tree.Caption(proceduresGroup), caption);
                CHECK_EQ(tree.Parent(proceduresGroup), root);
                CHECK_EQ(tree.Image(proceduresGroup), int{kImageProcedures});
                CHECK(!tree.Entry(proceduresGroup));
            }
            header = &want;
            owner = root;
            continue;
        }
        if (want.kind == dkProcedure) {
            procedures.push_back(&want);
            continue;
        }
        if (want.kind != dkTable && owner == kNoNode) continue;  // no table to belong to yet
        CHECK(next < tree.NodeCount());
        const NodeId node = next++;
        const std::optional<TDDEntry> entry = tree.Entry(node);
        CHECK(entry);
        CheckEntry(*entry, want, positions);
        if (want.kind == dkTable) {
            CHECK_EQ(tree.Image(node), int{kImageTable});
            const DDTreeBuilder::Group rule = DDTreeBuilder::RuleGroup(*entry);
            const NodeId parent = tree.Parent(node);
            if (rule != DDTreeBuilder::kGroups)
                CHECK_EQ(parent, groupOf[rule]);
            else
                CHECK(parent == root || parent == groupOf[DDTreeBuilder::kSystem]);
            owner = node;
            if (want.sql) sqlTables.emplace_back(LowerAscii(Trimmed(want.raw[2])), node);
        } else {
            CHECK_EQ(tree.Image(node), want.kind == dkField ? int{kImageField} : int{kImageIndex});
            CHECK_EQ(tree.Parent(node), owner);
            CHECK_EQ(tree.ChildCount(node), std::size_t{0});
        }
    }
    CHECK((proceduresGroup != kNoNode) == reading.sql);
    for (const Expected* want : procedures) {
        CHECK(next < tree.NodeCount());
        const NodeId node = next++;
        const std::optional<TDDEntry> entry = tree.Entry(node);
        CHECK(entry);
        CheckEntry(*entry, *want, positions);
        CHECK_EQ(tree.Image(node), int{kImageProcedure});
        CHECK_EQ(tree.ChildCount(node), std::size_t{0});
        // The table whose SQL name is the longest that "_1sp_" NAME "_" and more begins with;
        // of two tables of one name, the first.
        const std::string name = LowerAscii(Trimmed(want->raw[0]));
        NodeId table = proceduresGroup;
        std::size_t longest = 0;
        for (const auto& [sqlName, tableNode] : sqlTables) {
            const std::string head = "_1sp_" + sqlName + "_";
            if (!sqlName.empty() && name.size() > head.size() && name.starts_with(head) &&
                sqlName.size() > longest) {
                longest = sqlName.size();
                table = tableNode;
            }
        }
        CHECK_EQ(tree.Parent(node), table);
    }
    CHECK_EQ(tree.NodeCount(), std::size_t{next});
    // The root carries the last header.
    const std::optional<TDDEntry> rootEntry = tree.Entry(root);
    CHECK(rootEntry.has_value() == (header != nullptr));
    if (header != nullptr) CheckEntry(*rootEntry, *header, positions);

    Walk walk{tree, {}};
    walk.Visit(root, 0);
    CHECK_EQ(walk.order.size(), tree.NodeCount());
    CheckOutputs(tree, walk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Load(input);
    if (size == 0) return 0;

    // For half the inputs, chosen by the last byte, once more behind a filler: a line ending
    // just short of a block's edge, so that the edge falls at a chosen byte of the input; or a
    // line longer than a block that the input's first line continues.
    const auto choice = static_cast<unsigned char>(input.back());
    if (choice % 2 == 0) return 0;
    std::string shifted;
    if (choice % 4 == 1) {
        const std::size_t edge = (choice / 4) % std::min<std::size_t>(size, 64);
        shifted.assign(kBlock - edge - 1, '#');
        shifted += '\n';
    } else {
        shifted.assign(kBlock + choice, '#');
    }
    shifted.append(input);
    Load(shifted);
    return 0;
}
