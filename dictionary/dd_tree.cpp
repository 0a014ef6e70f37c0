#include "dd_tree.h"

#include <array>
#include <cstring>

#include "cp1251.h"

namespace orvalen {
namespace {

struct Texts {
    std::string root = Utf8ToCp1251("Словарь данных");
    std::array<std::string, DDTreeBuilder::kGroups> groups = {
        Utf8ToCp1251("Системные"), Utf8ToCp1251("Справочники"), Utf8ToCp1251("Документы"),
        Utf8ToCp1251("Регистры"),  Utf8ToCp1251("Расчет"),      Utf8ToCp1251("Бухгалтерия"),
    };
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

constexpr int kGroupImage[DDTreeBuilder::kGroups] = {
    kImageSystem, kImageCatalogs, kImageDocuments, kImageRegisters, kImageCalculation,
    kImageAccounting};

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
    // "Системные" comes fifth but is put first; the others follow in order.
    for (Group g : {kCatalogs, kDocuments, kRegisters, kCalculation, kSystem, kAccounting}) {
        const NodeCaption caption = NodeCaption::Fixed(t.groups[g]);
        groups_[g] = g == kSystem ? target_.AddFirstChild(root, caption)
                                  : target_.AddLastChild(root, caption, nullptr);
        target_.SetImages(groups_[g], kGroupImage[g]);
    }
    owner_ = kNoNode;
}

DDTreeBuilder::Group DDTreeBuilder::RuleGroup(const TDDEntry& table) {
    // The rule texts hold no Latin letters, so the raw bytes answer as the lowered ones do.
    const std::string_view descr = table.Raw(TDDEntry::kDescrSlot);
    for (const auto& rule : TheTexts().rules)
        if (descr.find(rule.text) != std::string_view::npos) return rule.group;
    return kGroups;
}

void DDTreeBuilder::PlaceTable(const TDDEntry& entry) {
    const Group rule = RuleGroup(entry);
    Group group = rule;
    if (rule == kGroups && ContainsOneS(entry.Raw(TDDEntry::kFirst))) group = kSystem;
    const NodeId parent = group == kGroups ? target_.FirstVisibleNode() : groups_[group];
    const NodeCaption caption =
        NodeCaption::Of(rule != kGroups ? NodeCaption::Kind::EntryTrimmedNameAndDescr
                                        : NodeCaption::Kind::EntryDescr);
    const NodeId node = target_.AddLastChild(parent, caption, &entry);
    target_.SetImages(node, kImageTable);
    owner_ = node;
}

void DDTreeBuilder::Place(const TDDEntry& entry) {
    switch (entry.Kind) {
        case dkHeader: {
            const NodeId root = target_.FirstVisibleNode();
            if (root == kNoNode) return;
            target_.AttachEntry(root, entry);
            owner_ = root;
            return;
        }
        case dkTable: PlaceTable(entry); return;
        case dkField:
        case dkIndex: {
            if (owner_ == kNoNode) return;
            const NodeId node =
                target_.AddLastChild(owner_, NodeCaption::Of(NodeCaption::Kind::EntryName), &entry);
            target_.SetImages(node, entry.Kind == dkField ? kImageField : kImageIndex);
            return;
        }
    }
}

void DDTreeBuilder::Finish() {
    const NodeId first = target_.FirstVisibleNode();
    if (first != kNoNode) target_.ExpandOneLevel(first);
}

// ---- captions ----

std::string CaptionText(const NodeCaption& caption, const TDDEntry* entry) {
    if (caption.kind == NodeCaption::Kind::Text) return std::string(caption.text);
    if (entry == nullptr) return {};
    switch (caption.kind) {
        case NodeCaption::Kind::EntryName: return entry->Value(TDDEntry::kFirst);
        case NodeCaption::Kind::EntryDescr: return entry->Descr();
        case NodeCaption::Kind::EntryTrimmedNameAndDescr: {
            std::string text = LowerAscii(TrimControls(entry->Raw(TDDEntry::kFirst)));
            text += ' ';
            text += entry->Descr();
            return text;
        }
        case NodeCaption::Kind::Text: break;
    }
    return {};
}

// ---- the tree in memory ----

DictTree::DictTree() { Clear(); }

void DictTree::Clear() {
    nodes_.clear();
    entries_.clear();
    fixedCaptions_.clear();
    order_.clear();
    order_.shrink_to_fit();
    rows_.clear();
    rows_.shrink_to_fit();
    childStart_.clear();
    childStart_.shrink_to_fit();
    nodes_.push_back(Node{kNone, kNone, kNone, kNone, kNone, 0, 0, 0, 0});
    indexFresh_ = false;
}

std::uint32_t DictTree::NewNode(std::uint32_t parentSlot, const NodeCaption& caption) {
    Node node{parentSlot, kNone, kNone, kNone, kNone, 0, 0,
              static_cast<std::uint8_t>(caption.kind), 0};
    if (caption.kind == NodeCaption::Kind::Text) {
        // The few fixed captions (root and groups) are kept once each.
        std::size_t i = 0;
        while (i < fixedCaptions_.size() && fixedCaptions_[i] != caption.text) ++i;
        if (i == fixedCaptions_.size()) fixedCaptions_.emplace_back(caption.text);
        node.fixedCaption = static_cast<std::uint16_t>(i);
    }
    indexFresh_ = false;
    ++nodes_[parentSlot].childCount;
    return static_cast<std::uint32_t>(nodes_.push_back(node));
}

void DictTree::LinkLast(std::uint32_t parentSlot, std::uint32_t slot) {
    Node& parent = nodes_[parentSlot];
    if (parent.lastChild == kNone)
        parent.firstChild = slot;
    else
        nodes_[parent.lastChild].nextSibling = slot;
    parent.lastChild = slot;
}

NodeId DictTree::AddTopLevel(const NodeCaption& caption) {
    const std::uint32_t slot = NewNode(0, caption);
    LinkLast(0, slot);
    return Id(slot);
}

NodeId DictTree::AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) {
    const std::uint32_t parentSlot = Slot(parent);
    const std::uint32_t slot = NewNode(parentSlot, caption);
    LinkLast(parentSlot, slot);
    if (entry != nullptr) nodes_[slot].entry = static_cast<std::uint32_t>(entries_.push_back(*entry));
    return Id(slot);
}

NodeId DictTree::AddFirstChild(NodeId parent, const NodeCaption& caption) {
    const std::uint32_t parentSlot = Slot(parent);
    const std::uint32_t slot = NewNode(parentSlot, caption);
    Node& p = nodes_[parentSlot];
    nodes_[slot].nextSibling = p.firstChild;
    p.firstChild = slot;
    if (p.lastChild == kNone) p.lastChild = slot;
    return Id(slot);
}

void DictTree::SetImages(NodeId node, int imageIndex) {
    nodes_[Slot(node)].image = static_cast<std::uint8_t>(imageIndex);
}

void DictTree::AttachEntry(NodeId node, const TDDEntry& entry) {
    Node& n = nodes_[Slot(node)];
    if (n.entry == kNone)
        n.entry = static_cast<std::uint32_t>(entries_.push_back(entry));
    else
        entries_[n.entry] = entry;
}

void DictTree::EnsureIndex() const {
    if (indexFresh_) return;
    const std::size_t count = nodes_.size();
    order_.resize(count);
    rows_.resize(count);
    childStart_.resize(count);
    std::uint32_t next = 0;
    for (std::size_t s = 0; s < count; ++s) {
        childStart_[s] = next;
        std::uint32_t row = 0;
        for (std::uint32_t c = nodes_[s].firstChild; c != kNone; c = nodes_[c].nextSibling) {
            order_[next++] = c;
            rows_[c] = row++;
        }
    }
    indexFresh_ = true;
}

std::size_t DictTree::ChildCount(NodeId node) const { return nodes_[Slot(node)].childCount; }

NodeId DictTree::FirstChild(NodeId node) const {
    const std::uint32_t first = nodes_[Slot(node)].firstChild;
    return first == kNone ? kNoNode : Id(first);
}

NodeId DictTree::Child(NodeId node, std::size_t row) const {
    if (row >= nodes_[Slot(node)].childCount) return kNoNode;
    EnsureIndex();
    return Id(order_[childStart_[Slot(node)] + row]);
}

NodeId DictTree::Parent(NodeId node) const { return Id(nodes_[Slot(node)].parent); }

std::size_t DictTree::Row(NodeId node) const {
    EnsureIndex();
    return rows_[Slot(node)];
}

const TDDEntry* DictTree::Entry(NodeId node) const {
    const Node& n = nodes_[Slot(node)];
    return n.entry == kNone ? nullptr : &entries_[n.entry];
}

std::string DictTree::Caption(NodeId node) const {
    const Node& n = nodes_[Slot(node)];
    const auto kind = static_cast<NodeCaption::Kind>(n.captionKind);
    if (kind == NodeCaption::Kind::Text) return fixedCaptions_[n.fixedCaption];
    return CaptionText(NodeCaption::Of(kind), Entry(node));
}

std::size_t DictTree::MemoryBytes() const {
    return nodes_.MemoryBytes() + entries_.MemoryBytes() +
           (order_.capacity() + rows_.capacity() + childStart_.capacity()) * sizeof(std::uint32_t);
}

// ---- the target without a window ----

void MemoryLoadTarget::ClearTree() {
    tree_.Clear();
    expanded_.clear();
}

void MemoryLoadTarget::FillText(std::shared_ptr<const DictionaryText> text) {
    text_ = text;
    tree_.SetText(std::move(text));
}

NodeId MemoryLoadTarget::FirstVisibleNode() {
    return tree_.FirstChild(kNoNode);
}

}  // namespace orvalen
