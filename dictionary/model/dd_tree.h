#pragma once
// The dictionary tree: where each entry goes (the builder) and the tree itself in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/chunked_vector.h"
#include "model/child_index.h"
#include "model/dd_entry.h"
#include "model/load_target.h"

namespace orvalen {

// The caption's text for a node carrying entry (Windows-1251 bytes).
std::string CaptionText(const NodeCaption& caption, const TDDEntry* entry);

// The same text in the pieces it is made of, without building it: piece(bytes, lowered) for
// each, in order, where lowered says whether the caption shows those bytes with their Latin
// capitals lowered. A view counting the widths of a million rows needs no string per row.
template <typename Piece>
void ForEachCaptionPiece(const NodeCaption& caption, const TDDEntry* entry, Piece&& piece) {
    if (caption.kind == NodeCaption::Kind::Text) {
        piece(caption.text, false);
        return;
    }
    if (entry == nullptr) return;
    switch (caption.kind) {
        case NodeCaption::Kind::EntryName:
            piece(entry->Raw(TDDField::Name), true);
            break;
        case NodeCaption::Kind::EntryDescr:
            piece(entry->Raw(TDDEntry::kDescrSlot), true);
            break;
        case NodeCaption::Kind::EntryTrimmedNameAndDescr:
            piece(TrimControls(entry->Raw(TDDField::Name)), true);
            piece(" ", false);
            piece(entry->Raw(TDDEntry::kDescrSlot), true);
            break;
        case NodeCaption::Kind::Text:
            break;
    }
}

struct LineNode;
class DictTree;

// Places entries, in file order, on the nodes of a target's tree.
class DDTreeBuilder {
  public:
    explicit DDTreeBuilder(ILoadTarget& target) : target_(target) {}

    void BuildFrame();
    // The header line shows an SQL dictionary: the group of procedures joins the frame.
    void BeginSqlDictionary();
    void Place(const TDDEntry& entry);
    // Tables and members found by a scan of text's lines, in file order: rewrites them in place
    // as the nodes they become, and adds them to the target's tree, many at a time when the
    // target keeps one.
    void PlaceLineNodes(const DictionaryText& text, LineNode* nodes, std::size_t count);
    // Places the procedures, whose tables are known only now, then expands the root.
    void Finish();
    // How many entries were handed to Place, whether or not they found a node.
    std::size_t EntriesHanded() const { return entriesHanded_; }

    enum Group : std::uint8_t {
        kSystem,
        kCatalogs,
        kDocuments,
        kRegisters,
        kCalculation,
        kAccounting,
        kGroups
    };
    // The group that the first of the rule texts found in a table's description decides;
    // kGroups when none is found.
    static Group RuleGroup(const TDDEntry& table);
    // Where a table goes and how its caption reads. A table that a rule text sorts into a group
    // shows its name and description; one that none sorts shows its description alone, among
    // the system tables when its name holds "1s" and on the root otherwise (kGroups).
    struct TablePlace {
        Group group;
        NodeCaption::Kind caption;
    };
    static TablePlace PlaceOfTable(const TDDEntry& table);

    // The table node that a procedure of this name belongs to: "_1sp_", a table's SQL name,
    // "_" and more; the longest SQL name that fits wins. kNoNode when none fits.
    NodeId ProcedureTable(std::string_view name) const;

  private:
    void PlaceProcedures();

    ILoadTarget& target_;
    NodeId groups_[kGroups] = {};
    NodeId owner_ = kNoNode;
    // An SQL dictionary's: its procedures group, its tables by SQL name (the first of a name
    // keeps it), and its procedures, placed when the whole file is read.
    NodeId procedures_ = kNoNode;
    std::unordered_map<std::string, NodeId> sqlTables_;
    std::vector<TDDEntry> pendingProcedures_;
    std::size_t entriesHanded_ = 0;
};

// An entry standing on a line of its own in a .dd file, as a scan of the lines finds it ahead of
// placing: what the tree keeps of its node, and how the builder must place it.
struct LineNode {
    enum Role : std::uint8_t {
        kTable,   // into its group
        kMember,  // a field or index: under the table before it
        kOther,   // placed from its line as the line loop places it
    };
    std::uint32_t line;  // where the entry's line begins in the text
    std::int32_t textPos;
    NodeId parent;  // set by the builder as it places the node
    TDDKind kind;
    DDTreeBuilder::Group group;  // a table's, as PlaceOfTable finds it
    NodeCaption::Kind caption;
    Role role;
};

// A tree of nodes in contiguous storage, for a million nodes and more: a node is where its
// entry's line begins, its position and its parent, 16 bytes; the entry is made again from the
// line when asked for. Node ids are dense from 0 in the order of adding. The lists of
// children are built by Complete(), once the nodes are all added: the queries of children and
// rows answer for the tree as it was then, and never change the tree, so any number of threads
// may query one tree at once.
class DictTree {
  public:
    DictTree();

    void Clear();
    void SetText(std::shared_ptr<const DictionaryText> text) { text_ = std::move(text); }
    const std::shared_ptr<const DictionaryText>& Text() const { return text_; }

    NodeId AddTopLevel(const NodeCaption& caption);
    NodeId AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry);
    NodeId AddFirstChild(NodeId parent, const NodeCaption& caption);
    void SetImages(NodeId node, int imageIndex);
    void AttachEntry(NodeId node, const TDDEntry& entry);
    // Nodes for entries on lines of the tree's text, each under a node added before: one
    // AddLastChild and SetImages for each, without making the entries.
    void AddLineNodes(const LineNode* nodes, std::size_t count);
    // The id the next node added gets.
    NodeId NextId() const { return static_cast<NodeId>(nodes_.size() - 1); }
    // Builds the lists of children of the nodes added so far; when it throws (std::bad_alloc),
    // the lists are as they were.
    void Complete();
    // Frees the lists of children, which Complete() builds again: a reload lets them go while
    // the new file is read. Until then only the nodes themselves may be asked for.
    void ReleaseLists() noexcept;

    std::size_t NodeCount() const { return nodes_.size() - 1; }
    // kNoNode stands for the invisible parent of the top-level nodes.
    std::size_t ChildCount(NodeId node) const;
    NodeId FirstChild(NodeId node) const;  // for kNoNode also while the tree grows
    NodeId Child(NodeId node, std::size_t row) const;
    NodeId Parent(NodeId node) const { return Id(nodes_[Slot(node)].parent); }
    std::size_t Row(NodeId node) const;
    int Image(NodeId node) const { return nodes_[Slot(node)].image; }
    // The node's entry, made from the tree's text: kept only for as long as the text is.
    std::optional<TDDEntry> Entry(NodeId node) const;
    // Entry(node)->TextPos without making the entry; the node must carry one.
    std::int32_t EntryTextPos(NodeId node) const { return nodes_[Slot(node)].textPos; }
    bool HasEntry(NodeId node) const { return (nodes_[Slot(node)].flags & kHasEntry) != 0; }
    // Entry(node)->Kind and ->Info() without making the entry; the node must carry one.
    TDDKind EntryKind(NodeId node) const { return nodes_[Slot(node)].kind; }
    const TDDKindInfo& EntryInfo(NodeId node) const {
        const Node& n = nodes_[Slot(node)];
        return KindInfo(n.kind, (n.flags & kSqlEntry) != 0);
    }
    // The bytes of the line that the node's entry is made from, up to the line feed that ends
    // it (a CR before it included): two entries of the same EntryInfo made from the same bytes
    // are the same. Empty for an entry kept whole (a line with a lone CR, a source over several
    // lines, an entry of another text).
    std::string_view EntryLine(NodeId node) const;
    // visit(child) for each child in row order, the children found once rather than row by row.
    template <typename Visit>
    void ForEachChild(NodeId node, Visit&& visit) const {
        std::size_t hint = 0;
        const Children children = children_.Of(Slot(node), hint);
        for (std::uint32_t at = children.begin; at != children.end; ++at)
            visit(Id(children_.ChildSlot(children, at)));
    }
    std::string Caption(NodeId node) const;  // Windows-1251
    // Caption(node) in pieces, as ForEachCaptionPiece gives them.
    template <typename Piece>
    void ForEachCaptionPiece(NodeId node, Piece&& piece) const {
        const Node& n = nodes_[Slot(node)];
        const auto kind = static_cast<NodeCaption::Kind>(n.flags & kCaptionKindMask);
        if (kind == NodeCaption::Kind::Text) {
            piece(std::string_view(fixedCaptions_[n.fixedCaption]), false);
            return;
        }
        const std::optional<TDDEntry> entry = Entry(node);
        orvalen::ForEachCaptionPiece(NodeCaption::Of(kind), entry ? &*entry : nullptr, piece);
    }
    // The same where the caller has made Entry(node) already (null for none): a writer that
    // writes both makes the entry once.
    template <typename Piece>
    void ForEachCaptionPiece(NodeId node, const TDDEntry* entry, Piece&& piece) const {
        const Node& n = nodes_[Slot(node)];
        const auto kind = static_cast<NodeCaption::Kind>(n.flags & kCaptionKindMask);
        if (kind == NodeCaption::Kind::Text) {
            piece(std::string_view(fixedCaptions_[n.fixedCaption]), false);
            return;
        }
        orvalen::ForEachCaptionPiece(NodeCaption::Of(kind), entry, piece);
    }

    std::size_t MemoryBytes() const;

  private:
    enum Flags : std::uint8_t {
        kCaptionKindMask = 3,
        kHasEntry = 4,
        kAddedFirst = 8,
        kSqlEntry = 16,
        kKeptAside = 32,  // the entry is kept whole in aside_, line is its index there
    };
    struct Node {
        std::uint32_t line;  // where the entry's line begins in the text
        std::int32_t textPos;
        std::uint32_t parent;
        std::uint8_t flags;
        TDDKind kind;
        std::uint8_t image;
        std::uint8_t fixedCaption;
    };
    void StoreEntry(Node& node, const TDDEntry& entry);
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static std::uint32_t Slot(NodeId node) { return node == kNoNode ? 0 : node + 1; }
    static NodeId Id(std::uint32_t slot) { return slot == 0 || slot == kNone ? kNoNode : slot - 1; }

    NodeId NewNode(std::uint32_t parentSlot, const NodeCaption& caption, std::uint8_t flags);
    template <typename Visit>
    friend void ForEachInTreeOrder(const DictTree& tree, Visit&& visit);
    template <typename ListOf, typename Visit>
    friend void ForEachInTreeOrderWithLists(const DictTree& tree, ListOf&& listOf, Visit&& visit);
    friend class SubtreeWalker;

    // Slot 0 is the invisible parent of the top level. Blocks of 2 MiB, a huge page each.
    ChunkedVector<Node, 17> nodes_;
    std::vector<std::string> fixedCaptions_;
    // The few entries whose line does not give them: a line with a lone CR, a procedure whose
    // source goes on over further lines, an entry of another text.
    std::vector<TDDEntry> aside_;
    std::shared_ptr<const DictionaryText> text_;
    NodeId firstTopLevel_ = kNoNode;
    // Built by Complete() for the slots then.
    ChildIndex children_;
    using Children = ChildIndex::Children;
};

// Calls visit(node) for every node in tree order (preorder: a node, then its children), with a
// stack of its own, so that no shape of tree can exhaust the call stack. A visit that returns
// bool goes into the node's children only when it returns true.
template <typename Visit>
void ForEachInTreeOrder(const DictTree& tree, Visit&& visit) {
    // Straight over the runs and lists of children: the window walks a million nodes on every
    // load.
    using Children = DictTree::Children;
    std::vector<Children> stack;
    std::size_t hint = 0;
    if (!tree.children_.Empty()) stack.push_back(tree.children_.Of(0, hint));
    while (!stack.empty()) {
        Children& top = stack.back();
        if (top.begin == top.end) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t slot = tree.children_.ChildSlot(top, top.begin++);
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, NodeId>, bool>) {
            if (!visit(DictTree::Id(slot))) continue;
        } else {
            visit(DictTree::Id(slot));
        }
        const Children children = tree.children_.Of(slot, hint);
        if (children.begin != children.end) stack.push_back(children);
    }
}

// ForEachInTreeOrder where listOf(node) may give a node children of its own instead of the
// tree's: a pointer to their list, or null for the tree's own (none for a node past the tree's).
// For nodes a view shows among the tree's: only those with a list of their own cost more than
// the plain walk.
template <typename ListOf, typename Visit>
void ForEachInTreeOrderWithLists(const DictTree& tree, ListOf&& listOf, Visit&& visit) {
    struct Frame {
        const NodeId* list;  // null: children holds the tree's own
        DictTree::Children children;
    };
    std::vector<Frame> stack;
    std::size_t hint = 0;
    const auto push = [&](NodeId node) {
        if (const std::vector<NodeId>* list = listOf(node)) {
            if (!list->empty())
                stack.push_back(
                    {list->data(), {0, static_cast<std::uint32_t>(list->size()), false}});
            return;
        }
        if (node != kNoNode && node >= tree.NodeCount()) return;
        const DictTree::Children children = tree.children_.Of(DictTree::Slot(node), hint);
        if (children.begin != children.end) stack.push_back({nullptr, children});
    };
    if (tree.children_.Empty()) return;
    push(kNoNode);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.children.begin == top.children.end) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t at = top.children.begin++;
        const NodeId node = top.list != nullptr
                                ? top.list[at]
                                : DictTree::Id(tree.children_.ChildSlot(top.children, at));
        visit(node);
        push(node);
    }
}

// Walks subtrees in tree order with a stack of its own, kept from one walk to the next: the
// writers walk a table at a time, on several threads, each with a walker of its own.
class SubtreeWalker {
  public:
    explicit SubtreeWalker(const DictTree& tree) : tree_(tree) {}

    // enter(node, depth, first) for node and each node beneath it in tree order, where first
    // tells whether it is the first of its parent's children (for node itself, as given), then
    // leave(node, depth) once all beneath it are entered. Depths count on from node's.
    template <typename Enter, typename Leave>
    void Walk(NodeId node, int depth, bool first, Enter&& enter, Leave&& leave) {
        enter(node, depth, first);
        const DictTree::Children own = tree_.children_.Of(DictTree::Slot(node), hint_);
        if (own.begin == own.end) {
            leave(node, depth);
            return;
        }
        stack_.clear();
        stack_.push_back({node, own, true});
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            const int below = depth + static_cast<int>(stack_.size());
            if (top.children.begin == top.children.end) {
                const NodeId done = top.node;
                stack_.pop_back();
                leave(done, below - 1);
                continue;
            }
            const bool firstChild = top.first;
            top.first = false;
            const std::uint32_t slot =
                tree_.children_.ChildSlot(top.children, top.children.begin++);
            const NodeId child = DictTree::Id(slot);
            enter(child, below, firstChild);
            const DictTree::Children children = tree_.children_.Of(slot, hint_);
            if (children.begin == children.end)
                leave(child, below);
            else
                stack_.push_back({child, children, true});
        }
    }

  private:
    struct Frame {
        NodeId node;
        DictTree::Children children;
        bool first;
    };
    const DictTree& tree_;
    std::vector<Frame> stack_;
    std::size_t hint_ = 0;
};

// Whether the tree shows an SQL dictionary: its root carries a header read by those rules.
bool IsSqlDictionary(const DictTree& tree);

// The name that a query uses for the node's entry, Windows-1251, trimmed and lowered: a table's
// name (in an SQL dictionary its SQL table name, if it has one), a field's or index's as
// "table.name" under a table, a procedure's name; empty for a node without an entry and for
// the header.
std::string QueryName(const DictTree& tree, NodeId node);

}  // namespace orvalen
