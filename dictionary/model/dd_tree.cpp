#include "model/dd_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/cp1251.h"
#include "base/free_memory.h"

namespace orvalen {
namespace {

struct Texts {
    std::string root = Utf8ToCp1251("Словарь данных");
    std::array<std::string, DDTreeBuilder::kGroups> groups = {
        Utf8ToCp1251("Системные"), Utf8ToCp1251("Справочники"), Utf8ToCp1251("Документы"),
        Utf8ToCp1251("Регистры"),  Utf8ToCp1251("Расчет"),      Utf8ToCp1251("Бухгалтерия"),
    };
    std::string procedures = Utf8ToCp1251("Процедуры");
    struct Rule {
        std::string text;
        DDTreeBuilder::Group group;
    };
    // In the order they are tried: the first text found in the description decides.
    std::array<Rule, 9> rules = {{
        {Utf8ToCp1251("Справочник"), DDTreeBuilder::kCatalogs},
        {Utf8ToCp1251("Документ"), DDTreeBuilder::kDocuments},
        {Utf8ToCp1251("Регистр"), DDTreeBuilder::kRegisters},
        {Utf8ToCp1251("Журнал расчетов"), DDTreeBuilder::kCalculation},
        {Utf8ToCp1251("Параметры ЖР"), DDTreeBuilder::kCalculation},
        {Utf8ToCp1251("Календари"), DDTreeBuilder::kCalculation},
        {Utf8ToCp1251("пераци"), DDTreeBuilder::kAccounting},
        {Utf8ToCp1251("Счет"), DDTreeBuilder::kAccounting},
        {Utf8ToCp1251("ровод"), DDTreeBuilder::kAccounting},
    }};
};

const Texts& TheTexts() {
    static const Texts texts;
    return texts;
}

constexpr int kGroupImage[DDTreeBuilder::kGroups] = {kImageSystem,      kImageCatalogs,
                                                     kImageDocuments,   kImageRegisters,
                                                     kImageCalculation, kImageAccounting};

bool ContainsOneS(std::string_view name) {
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '1' && (name[i + 1] == 's' || name[i + 1] == 'S')) return true;
    return false;
}

}  // namespace

// ---- the builder ----

void DDTreeBuilder::BuildFrame() {
    const Texts& t = TheTexts();
    const NodeId root = target_.AddTopLevel(NodeCaption::Fixed(t.root));
    target_.SetImages(root, kImageRoot);
    // The groups are made in the order of their pictures, 4 to 9, and "Системные" (8) as a
    // first child: the system tables head the list on screen, where users of this viewer look
    // for them first, and the other groups keep their order behind it.
    for (Group g : {kCatalogs, kDocuments, kRegisters, kCalculation, kSystem, kAccounting}) {
        const NodeCaption caption = NodeCaption::Fixed(t.groups[g]);
        groups_[g] = g == kSystem ? target_.AddFirstChild(root, caption)
                                  : target_.AddLastChild(root, caption, nullptr);
        target_.SetImages(groups_[g], kGroupImage[g]);
    }
    owner_ = kNoNode;
    procedures_ = kNoNode;
    sqlTables_.clear();
    pendingProcedures_.clear();
}

void DDTreeBuilder::BeginSqlDictionary() {
    const NodeId root = target_.FirstVisibleNode();
    if (root == kNoNode || procedures_ != kNoNode) return;
    procedures_ = target_.AddLastChild(root, NodeCaption::Fixed(TheTexts().procedures), nullptr);
    target_.SetImages(procedures_, kImageProcedures);
}

DDTreeBuilder::Group DDTreeBuilder::RuleGroup(const TDDEntry& table) {
    // The rule texts hold no Latin letters, so the raw bytes answer as the lowered ones do.
    const std::string_view descr = table.Raw(TDDField::Descr);
    for (const auto& rule : TheTexts().rules)
        if (descr.find(rule.text) != std::string_view::npos) return rule.group;
    return kGroups;
}

DDTreeBuilder::TablePlace DDTreeBuilder::PlaceOfTable(const TDDEntry& table) {
    const Group rule = RuleGroup(table);
    if (rule != kGroups) return {rule, NodeCaption::Kind::EntryTrimmedNameAndDescr};
    return {ContainsOneS(table.Raw(TDDField::Name)) ? kSystem : kGroups,
            NodeCaption::Kind::EntryDescr};
}

NodeId DDTreeBuilder::ProcedureTable(std::string_view name) const {
    constexpr std::string_view kPrefix = "_1sp_";
    if (!name.starts_with(kPrefix)) return kNoNode;
    // Every "_" after a name of one character or more may end the table's name: from the
    // last one back, the first name that a table has is the longest.
    const std::string_view rest = name.substr(kPrefix.size());
    std::string key;
    for (std::size_t bar = rest.rfind('_'); bar != std::string_view::npos && bar > 0;
         bar = rest.rfind('_', bar - 1)) {
        if (bar + 1 == rest.size()) continue;  // "_" and nothing more
        key.assign(rest.substr(0, bar));
        const auto table = sqlTables_.find(key);
        if (table != sqlTables_.end()) return table->second;
    }
    return kNoNode;
}

void DDTreeBuilder::PlaceProcedures() {
    for (const TDDEntry& entry : pendingProcedures_) {
        const NodeId table = ProcedureTable(LowerAscii(TrimControls(entry.Raw(TDDField::Name))));
        const NodeId parent = table != kNoNode ? table : procedures_;
        if (parent == kNoNode) continue;
        const NodeId node =
            target_.AddLastChild(parent, NodeCaption::Of(NodeCaption::Kind::EntryName), &entry);
        target_.SetImages(node, entry.Info().image);
    }
    pendingProcedures_.clear();
    pendingProcedures_.shrink_to_fit();
}

void DDTreeBuilder::Place(const TDDEntry& entry) {
    ++entriesHanded_;
    const TDDKindInfo& kind = KindInfo(entry.Kind);
    switch (kind.placement) {
        case TDDPlacement::OnRoot: {
            const NodeId root = target_.FirstVisibleNode();
            if (root == kNoNode) return;
            target_.AttachEntry(root, entry);
            owner_ = root;
            return;
        }
        case TDDPlacement::InGroup: {
            const TablePlace place = PlaceOfTable(entry);
            const NodeId parent =
                place.group == kGroups ? target_.FirstVisibleNode() : groups_[place.group];
            const NodeId node =
                target_.AddLastChild(parent, NodeCaption::Of(place.caption), &entry);
            target_.SetImages(node, kind.image);
            owner_ = node;
            if (entry.sqlDictionary) {
                std::string name = LowerAscii(TrimControls(entry.Raw(TDDField::SQLTableName)));
                if (!name.empty()) sqlTables_.emplace(std::move(name), node);
            }
            return;
        }
        case TDDPlacement::UnderOwner: {
            if (owner_ == kNoNode) return;
            const NodeId node =
                target_.AddLastChild(owner_, NodeCaption::Of(NodeCaption::Kind::EntryName), &entry);
            target_.SetImages(node, kind.image);
            return;
        }
        case TDDPlacement::UnderTableAtEnd:
            // Its table comes later in the file: placed when the whole file is read.
            pendingProcedures_.push_back(entry);
            return;
    }
}

void DDTreeBuilder::PlaceLineNodes(const DictionaryText& text, LineNode* nodes, std::size_t count) {
    entriesHanded_ += count;
    DictTree* const tree = target_.TreeToFill();
    const NodeId root = target_.FirstVisibleNode();
    NodeId next = tree != nullptr ? tree->NextId() : kNoNode;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        LineNode node = nodes[i];
        if (node.role == LineNode::kTable) {
            node.parent = node.group == kGroups ? root : groups_[node.group];
        } else {
            if (owner_ == kNoNode) continue;  // a member before any table has no node
            node.parent = owner_;
        }
        if (tree == nullptr || node.parent == kNoNode) {
            if (tree != nullptr) {  // the nodes so far first, in their order
                tree->AddLineNodes(nodes, kept);
                kept = 0;
            }
            const TDDEntry entry =
                TDDEntry::OfLine(text, node.line, node.kind, false, node.textPos);
            const NodeId id =
                target_.AddLastChild(node.parent, NodeCaption::Of(node.caption), &entry);
            target_.SetImages(id, KindInfo(node.kind).image);
            if (node.role == LineNode::kTable) owner_ = id;
            if (tree != nullptr) next = tree->NextId();
            continue;
        }
        if (node.role == LineNode::kTable) owner_ = next + static_cast<NodeId>(kept);
        nodes[kept++] = node;
    }
    if (tree != nullptr) tree->AddLineNodes(nodes, kept);
}

void DDTreeBuilder::Finish() {
    PlaceProcedures();
    const NodeId first = target_.FirstVisibleNode();
    if (first != kNoNode) target_.ExpandOneLevel(first);
}

// ---- captions ----

std::string CaptionText(const NodeCaption& caption, const TDDEntry* entry) {
    // Made of the pieces a view measures, so that the caption's rule stands in one place.
    std::string text;
    ForEachCaptionPiece(caption, entry, [&](std::string_view bytes, bool lowered) {
        const std::size_t from = text.size();
        text.append(bytes);
        if (lowered)
            for (std::size_t i = from; i < text.size(); ++i) text[i] = LowerAscii(text[i]);
    });
    return text;
}

// ---- names for queries ----

bool IsSqlDictionary(const DictTree& tree) {
    const NodeId root = tree.FirstChild(kNoNode);
    const std::optional<TDDEntry> header =
        root != kNoNode ? tree.Entry(root) : std::optional<TDDEntry>();
    return header && header->sqlDictionary;
}

std::string QueryName(const DictTree& tree, NodeId node) {
    const std::optional<TDDEntry> entry = tree.Entry(node);
    if (!entry || entry->Kind == dkHeader) return {};
    const auto name = [](const TDDEntry& e) {
        // An SQL dictionary's queries name a table by its SQL name, when it has one.
        std::string_view text = TrimControls(e.Raw(TDDField::Name));
        if (e.Kind == dkTable && e.sqlDictionary) {
            const std::string_view sqlName = TrimControls(e.Raw(TDDField::SQLTableName));
            if (!sqlName.empty()) text = sqlName;
        }
        return LowerAscii(text);
    };
    if (entry->Kind == dkTable || entry->Kind == dkProcedure) return name(*entry);
    const std::optional<TDDEntry> owner = tree.Entry(tree.Parent(node));
    if (!owner || owner->Kind != dkTable) return name(*entry);
    return name(*owner) + '.' + name(*entry);
}

// ---- the tree in memory ----

DictTree::DictTree() {
    static_assert(sizeof(Node) <= 16, "a node is meant to stay small");
    Clear();
}

void DictTree::Clear() {
    nodes_.clear();
    fixedCaptions_.clear();
    FreeMemory(aside_);
    ReleaseLists();
    nodes_.push_back(Node{0, 0, kNone, 0, dkHeader, 0, 0});
    firstTopLevel_ = kNoNode;
    children_.Reset();  // the invisible parent without children
}

NodeId DictTree::NewNode(std::uint32_t parentSlot, const NodeCaption& caption, std::uint8_t flags) {
    Node node{
        0,          0,
        parentSlot, static_cast<std::uint8_t>(static_cast<std::uint8_t>(caption.kind) | flags),
        dkHeader,   0,
        0};
    if (caption.kind == NodeCaption::Kind::Text) {
        // The few fixed captions (root and groups) are kept once each.
        std::size_t i = 0;
        while (i < fixedCaptions_.size() && fixedCaptions_[i] != caption.text) ++i;
        if (i > UINT8_MAX) throw std::length_error("too many fixed captions in one tree");
        if (i == fixedCaptions_.size()) fixedCaptions_.emplace_back(caption.text);
        node.fixedCaption = static_cast<std::uint8_t>(i);
    }
    const NodeId id = Id(static_cast<std::uint32_t>(nodes_.push_back(node)));
    if (parentSlot == 0 && (firstTopLevel_ == kNoNode || (flags & kAddedFirst) != 0))
        firstTopLevel_ = id;
    return id;
}

NodeId DictTree::AddTopLevel(const NodeCaption& caption) {
    return NewNode(0, caption, 0);
}

NodeId DictTree::AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) {
    const NodeId id = NewNode(Slot(parent), caption, 0);
    if (entry != nullptr) StoreEntry(nodes_[Slot(id)], *entry);
    return id;
}

NodeId DictTree::AddFirstChild(NodeId parent, const NodeCaption& caption) {
    return NewNode(Slot(parent), caption, kAddedFirst);
}

void DictTree::SetImages(NodeId node, int imageIndex) {
    nodes_[Slot(node)].image = static_cast<std::uint8_t>(imageIndex);
}

void DictTree::AttachEntry(NodeId node, const TDDEntry& entry) {
    StoreEntry(nodes_[Slot(node)], entry);
}

void DictTree::AddLineNodes(const LineNode* nodes, std::size_t count) {
    std::uint8_t images[kKinds];
    for (std::size_t k = 0; k < kKinds; ++k)
        images[k] = static_cast<std::uint8_t>(KindInfo(static_cast<TDDKind>(k)).image);
    nodes_.Append(count, [nodes, &images](Node* at, std::size_t n, std::size_t done) {
        const LineNode* from = nodes + done;
        for (std::size_t i = 0; i < n; ++i)
            new (at + i) Node{
                from[i].line,
                from[i].textPos,
                Slot(from[i].parent),
                static_cast<std::uint8_t>(static_cast<std::uint8_t>(from[i].caption) | kHasEntry),
                from[i].kind,
                images[from[i].kind],
                0};
    });
}

void DictTree::StoreEntry(Node& node, const TDDEntry& entry) {
    node.flags = static_cast<std::uint8_t>((node.flags & (kCaptionKindMask | kAddedFirst)) |
                                           kHasEntry | (entry.sqlDictionary ? kSqlEntry : 0));
    node.kind = entry.Kind;
    node.textPos = entry.TextPos;
    if (entry.spansOfLine && text_ != nullptr && entry.text == text_.get()) {
        node.line = entry.lineOffset;
        return;
    }
    node.line = static_cast<std::uint32_t>(aside_.size());
    aside_.push_back(entry);
    node.flags |= kKeptAside;
}

void DictTree::Complete() {
    // Built aside, so that running out of memory leaves the index as it was.
    const std::size_t count = nodes_.size();
    ChildIndex::Builder index(count);
    std::uint32_t previousParent = kNone;
    for (std::size_t s = 1; s < count; ++s) {
        const Node& node = nodes_[s];
        index.Add(static_cast<std::uint32_t>(s), node.parent, previousParent,
                  (node.flags & kAddedFirst) != 0);
        previousParent = node.parent;
    }
    children_ = index.Finish();
}

void DictTree::ReleaseLists() noexcept {
    children_.Release();
}

std::size_t DictTree::ChildCount(NodeId node) const {
    std::size_t hint = 0;
    const Children children = children_.Of(Slot(node), hint);
    return children.end - children.begin;
}

NodeId DictTree::FirstChild(NodeId node) const {
    if (node == kNoNode) return firstTopLevel_;
    return Child(node, 0);
}

NodeId DictTree::Child(NodeId node, std::size_t row) const {
    std::size_t hint = 0;
    const Children children = children_.Of(Slot(node), hint);
    if (row >= children.end - children.begin) return kNoNode;
    return Id(children_.ChildSlot(children, children.begin + static_cast<std::uint32_t>(row)));
}

std::size_t DictTree::Row(NodeId node) const {
    const std::uint32_t s = Slot(node);
    if (s == 0 || s >= children_.SlotCount()) return 0;
    return children_.Row(s, nodes_[s].parent);
}

std::optional<TDDEntry> DictTree::Entry(NodeId node) const {
    const Node& n = nodes_[Slot(node)];
    if ((n.flags & kHasEntry) == 0) return std::nullopt;
    if ((n.flags & kKeptAside) != 0) return aside_[n.line];
    return TDDEntry::OfLine(*text_, n.line, n.kind, (n.flags & kSqlEntry) != 0, n.textPos);
}

std::string_view DictTree::EntryLine(NodeId node) const {
    const Node& n = nodes_[Slot(node)];
    if ((n.flags & (kHasEntry | kKeptAside)) != kHasEntry) return {};
    const std::string_view bytes = text_->FileBytes().substr(n.line);
    return bytes.substr(0, bytes.find('\n'));
}

std::string DictTree::Caption(NodeId node) const {
    const Node& n = nodes_[Slot(node)];
    const auto kind = static_cast<NodeCaption::Kind>(n.flags & kCaptionKindMask);
    if (kind == NodeCaption::Kind::Text) return fixedCaptions_[n.fixedCaption];
    const std::optional<TDDEntry> entry = Entry(node);
    return CaptionText(NodeCaption::Of(kind), entry ? &*entry : nullptr);
}

std::size_t DictTree::MemoryBytes() const {
    return nodes_.MemoryBytes() + aside_.capacity() * sizeof(TDDEntry) + children_.MemoryBytes();
}

}  // namespace orvalen
