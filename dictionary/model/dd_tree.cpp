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
    // The lists of an empty tree: the invisible parent without children.
    listed_.assign(1, true);
    hasRun_.assign(1, false);
    listParents_.assign(1, 0);
    listStart_.assign(2, 0);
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
    // One pass over the nodes, each read once: a million nodes of 16 bytes do not stay in any
    // cache. A parent's children are taken as a run of the slots right after it until one
    // comes that is not the next slot, or was added first: then the parent is listed, the run
    // so far goes into its list, and its children are put in order by a stable counting sort
    // over the few listed parents. Siblings keep the order of adding, except that nodes added
    // as first children come before the others, the latest first.
    const std::size_t count = nodes_.size();
    // Built aside, so that running out of memory leaves the lists as they were.
    std::vector<bool> listed(count, false);
    std::vector<bool> hasRun(count, false);
    std::vector<std::uint32_t> listParents{0};
    listed[0] = true;
    std::vector<Run> runs;
    // Until its row is known, a listed child's row holds its parent's slot, then its parent's
    // index in listParents.
    std::vector<ListedRow> listRows;
    std::vector<ListedRow> fromRuns;  // the children of runs that turned into lists
    for (std::size_t s = 1; s < count; ++s) {
        const std::uint32_t slot = static_cast<std::uint32_t>(s);
        const Node& node = nodes_[s];
        const std::uint32_t p = node.parent;
        if (!listed[p]) {
            // All of p's children so far are a run that ends at slot - 1 if it has any, and that
            // run is the latest begun: a later one would begin inside it.
            if ((node.flags & kAddedFirst) == 0) {
                if (slot == p + 1) {
                    hasRun[p] = true;
                    runs.push_back({p, slot + 1});
                    continue;
                }
                if (nodes_[s - 1].parent == p) {
                    runs.back().end = slot + 1;
                    continue;
                }
            }
            listed[p] = true;
            listParents.push_back(p);
            if (hasRun[p]) {
                hasRun[p] = false;
                const auto run = std::lower_bound(
                    runs.begin(), runs.end(), p,
                    [](const Run& r, std::uint32_t parent) { return r.parent < parent; });
                for (std::uint32_t child = p + 1; child < run->end; ++child)
                    fromRuns.push_back({child, p});
                run->end = 0;  // no longer a run
            }
        }
        listRows.push_back({slot, p});
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.end == 0; }),
               runs.end());
    if (!fromRuns.empty()) {
        const auto bySlot = [](const ListedRow& a, const ListedRow& b) { return a.slot < b.slot; };
        std::sort(fromRuns.begin(), fromRuns.end(), bySlot);
        std::vector<ListedRow> merged(listRows.size() + fromRuns.size());
        std::merge(listRows.begin(), listRows.end(), fromRuns.begin(), fromRuns.end(),
                   merged.begin(), bySlot);
        listRows.swap(merged);
    }
    std::sort(listParents.begin(), listParents.end());
    std::vector<std::uint32_t> listStart(listParents.size() + 1, 0);
    for (ListedRow& child : listRows) {
        child.row = static_cast<std::uint32_t>(
            std::lower_bound(listParents.begin(), listParents.end(), child.row) -
            listParents.begin());
        ++listStart[child.row + 1];
    }
    runs.shrink_to_fit();
    listRows.shrink_to_fit();
    for (std::size_t i = 0; i + 1 < listStart.size(); ++i) listStart[i + 1] += listStart[i];
    std::vector<std::uint32_t> listOrder(listRows.size());
    std::vector<std::uint32_t> next(listStart.begin(), listStart.end() - 1);
    const auto place = [&](ListedRow& child) {
        const std::uint32_t parent = child.row;
        const std::uint32_t at = next[parent]++;
        listOrder[at] = child.slot;
        child.row = at - listStart[parent];
    };
    const auto addedFirst = [&](const ListedRow& child) {
        return (nodes_[child.slot].flags & kAddedFirst) != 0;
    };
    for (auto child = listRows.rbegin(); child != listRows.rend(); ++child)
        if (addedFirst(*child)) place(*child);
    for (ListedRow& child : listRows)
        if (!addedFirst(child)) place(child);
    listed_.swap(listed);
    hasRun_.swap(hasRun);
    runs_.swap(runs);
    listParents_.swap(listParents);
    listStart_.swap(listStart);
    listOrder_.swap(listOrder);
    listRows_.swap(listRows);
}

void DictTree::ReleaseLists() noexcept {
    FreeMemory(listed_, hasRun_, runs_, listParents_, listStart_, listOrder_, listRows_);
}

DictTree::Children DictTree::ListedChildren(std::uint32_t slot) const {
    const auto i = static_cast<std::size_t>(
        std::lower_bound(listParents_.begin(), listParents_.end(), slot) - listParents_.begin());
    return {listStart_[i], listStart_[i + 1], true};
}

DictTree::Children DictTree::RunChildren(std::uint32_t slot, std::size_t& hint) const {
    if (hint >= runs_.size() || runs_[hint].parent != slot) {
        // Galloping from the hint when the run lies ahead: the next table of a group follows
        // the tables of the other groups between them in the file.
        auto from = runs_.begin();
        auto to = runs_.end();
        if (hint < runs_.size() && runs_[hint].parent < slot) {
            std::size_t step = 1;
            std::size_t at = hint;
            while (at + step < runs_.size() && runs_[at + step].parent < slot) {
                at += step;
                step *= 2;
            }
            from = runs_.begin() + static_cast<std::ptrdiff_t>(at);
            to = runs_.begin() + static_cast<std::ptrdiff_t>(std::min(at + step + 1, runs_.size()));
        }
        hint = static_cast<std::size_t>(
            std::lower_bound(from, to, slot,
                             [](const Run& r, std::uint32_t s) { return r.parent < s; }) -
            runs_.begin());
    }
    return {slot + 1, runs_[hint++].end, false};
}

std::size_t DictTree::ChildCount(NodeId node) const {
    std::size_t hint = 0;
    const Children children = ChildrenOf(Slot(node), hint);
    return children.end - children.begin;
}

NodeId DictTree::FirstChild(NodeId node) const {
    if (node == kNoNode) return firstTopLevel_;
    return Child(node, 0);
}

NodeId DictTree::Child(NodeId node, std::size_t row) const {
    std::size_t hint = 0;
    const Children children = ChildrenOf(Slot(node), hint);
    if (row >= children.end - children.begin) return kNoNode;
    return Id(ChildSlot(children, children.begin + static_cast<std::uint32_t>(row)));
}

std::size_t DictTree::Row(NodeId node) const {
    const std::uint32_t s = Slot(node);
    if (s == 0 || s >= listed_.size()) return 0;
    const std::uint32_t p = nodes_[s].parent;
    if (!listed_[p]) return s - p - 1;
    const auto found =
        std::lower_bound(listRows_.begin(), listRows_.end(), s,
                         [](const ListedRow& r, std::uint32_t slot) { return r.slot < slot; });
    return found->row;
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
    return nodes_.MemoryBytes() + aside_.capacity() * sizeof(TDDEntry) +
           (listed_.capacity() + hasRun_.capacity()) / 8 + runs_.capacity() * sizeof(Run) +
           (listParents_.capacity() + listStart_.capacity() + listOrder_.capacity()) *
               sizeof(std::uint32_t) +
           listRows_.capacity() * sizeof(ListedRow);
}

}  // namespace orvalen
