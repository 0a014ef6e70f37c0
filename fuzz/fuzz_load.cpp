// Fuzzes the load: arbitrary bytes as a dictionary's text, read into the tree in memory and
// written out as outline and as JSON. A plain byte-by-byte reading of the same bytes says which
// entries must come out, with which positions and values; the tree must hold exactly those, and
// both texts must be valid UTF-8 that says what the tree says.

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

#include "cp1251.h"
#include "dd_entry.h"
#include "dd_json.h"
#include "dd_reader.h"
#include "dd_tree.h"
#include "fuzz_support.h"
#include "json_reader.h"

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
    std::int64_t pos = 0;
    std::int64_t len = 0;
    std::string raw[TDDEntry::kSlots];  // each value cut to its limit
};

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// A line ends at LF; every CR in it is dropped (the one before LF is part of the break, any other
// is a lone CR that the reader leaves out). A line beginning with code 26 ends the reading.
std::vector<Expected> ReadPlainly(std::string_view bytes) {
    std::vector<Expected> out;
    std::int64_t pos = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t lf = bytes.find('\n', i);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string line;
        for (std::size_t k = i; k < end;) {
            const std::size_t cr = std::min(bytes.find('\r', k), end);
            line.append(bytes.substr(k, cr - k));
            k = cr + 1;
        }
        i = lf == std::string_view::npos ? bytes.size() : lf + 1;
        if (!line.empty() && line[0] == '\x1A') break;

        std::size_t s = 0;
        std::size_t e = line.size();
        while (s < e && IsBlank(line[s])) ++s;
        const char letter = s < e ? LowerAscii(line[s]) : '\0';
        if (letter == 'd' || letter == 't' || letter == 'f' || letter == 'i') {
            Expected x;
            x.kind = letter == 'd'   ? dkHeader
                     : letter == 't' ? dkTable
                     : letter == 'f' ? dkField
                                     : dkIndex;
            x.pos = pos;
            x.len = static_cast<std::int64_t>(line.size());
            while (IsBlank(line[e - 1])) --e;
            // Past the letter and the character after it; the header loses its last character.
            std::size_t v = e - s > 2 ? s + 2 : e;
            const std::size_t vend = x.kind == dkHeader && v < e ? e - 1 : e;
            const int leading = x.kind == dkHeader ? 1 : 4;
            const int last = x.kind == dkHeader ? 1 : 4;
            const auto cut = [&](int slot, std::size_t from, std::size_t to) {
                x.raw[slot] = line.substr(
                    from,
                    std::min<std::size_t>(
                        to - from, TDDEntry::MaxLength(x.kind, static_cast<TDDEntry::Slot>(slot))));
            };
            for (int slot = 0; slot < leading; ++slot) {
                const std::size_t bar = line.find('|', v);
                if (bar == std::string::npos || bar >= vend) break;
                cut(slot, v, bar);
                v = bar + 1;
            }
            cut(last, v, vend);
            out.push_back(std::move(x));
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
    CHECK_EQ(static_cast<std::int64_t>(got.TextPos), want.pos);
    CHECK_EQ(static_cast<std::int64_t>(got.TextLen), want.len);
    CHECK(got.TextPos >= 0 && got.TextLen >= 0);
    CHECK(std::int64_t{got.TextPos} + got.TextLen <= positions);
    for (int slot = 0; slot < TDDEntry::kSlots; ++slot) {
        const auto s = static_cast<TDDEntry::Slot>(slot);
        CHECK_EQ(got.Raw(s), want.raw[slot]);
        CHECK_EQ(got.Value(s), LowerAscii(want.raw[slot]));
        CHECK(got.Raw(s).find_first_of("\r\n") == std::string_view::npos);
    }
}

struct Walk {
    const DictTree& tree;
    std::vector<std::pair<NodeId, int>> order;  // every node with its depth, parents first

    void Visit(NodeId node, int depth) {
        order.emplace_back(node, depth);
        CHECK(depth <= 3);  // root, group, table, field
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

void CheckJsonEntry(const JsonValue* json, const TDDEntry* entry) {
    CHECK(json != nullptr);
    if (entry == nullptr) {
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
    CHECK_EQ(json->members.size(), 3u + info.fieldCount);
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
        const std::string want = std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                                 Cp1251ToUtf8(tree.Caption(node));
        CHECK_EQ(outline.substr(at, eol - at), want);
        at = eol + 1;
    }
    CHECK_EQ(at, outline.size());
}

void Load(std::string_view bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    // Exactly the input's size, so that a read past its end is caught.
    auto text = std::make_shared<DictionaryText>(std::move(copy), bytes.size());

    MemoryLoadTarget target;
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
        CHECK(tree.Entry(group) == nullptr);
        groupOf[rowGroup[row]] = group;
    }
    CHECK_EQ(target.Expanded().size(), std::size_t{1});
    CHECK_EQ(target.Expanded()[0], root);

    // Node ids follow the adding: seven for the frame, then one per placed entry in file order.
    const std::vector<Expected> lines = ReadPlainly(bytes);
    const std::int64_t positions = PanePositions(bytes);
    NodeId next = 7;
    NodeId owner = kNoNode;
    const Expected* header = nullptr;
    for (const Expected& want : lines) {
        if (want.kind == dkHeader) {
            header = &want;
            owner = root;
            continue;
        }
        if (want.kind != dkTable && owner == kNoNode) continue;  // no table to belong to yet
        CHECK(next < tree.NodeCount());
        const NodeId node = next++;
        const TDDEntry* entry = tree.Entry(node);
        CHECK(entry != nullptr);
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
        } else {
            CHECK_EQ(tree.Image(node), want.kind == dkField ? int{kImageField} : int{kImageIndex});
            CHECK_EQ(tree.Parent(node), owner);
            CHECK_EQ(tree.ChildCount(node), std::size_t{0});
        }
    }
    CHECK_EQ(tree.NodeCount(), std::size_t{next});
    // The root carries the last header.
    const TDDEntry* rootEntry = tree.Entry(root);
    CHECK((rootEntry != nullptr) == (header != nullptr));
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
