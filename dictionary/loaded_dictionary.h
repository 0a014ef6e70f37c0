#pragma once
// What a load of one dictionary produced, held in one object.

#include <memory>
#include <string>
#include <vector>

#include "model/dd_tree.h"
#include "model/load_target.h"

namespace orvalen {

class DictFinder;
class EntryLines;
class QueryDictionary;

// The text of one loaded dictionary, its tree, and what is derived from them on first use (the
// entry lines, the find index, the queries' index). A load into it builds all of that anew beside
// what it holds and replaces the old whole when the load ends; a load that fails leaves it as it
// was and frees what it built. It is the load target without a window too: the caption and the
// expansions a load asks for are kept, for the tools and the tests.
class LoadedDictionary : public ILoadTarget {
  public:
    LoadedDictionary();
    ~LoadedDictionary() override;
    LoadedDictionary(const LoadedDictionary&) = delete;
    LoadedDictionary& operator=(const LoadedDictionary&) = delete;

    const DictTree& Tree() const { return current_->tree; }
    const std::shared_ptr<const DictionaryText>& Text() const { return current_->text; }
    // The nodes the load asked to expand by one level, in order.
    const std::vector<NodeId>& Expanded() const { return current_->expanded; }
    const std::string& WindowCaption() const { return caption_; }

    // Built on first use, kept until a load replaces the dictionary.
    const EntryLines& Lines();
    const DictFinder& Finder();
    const QueryDictionary& Queries();  // the index the query window reads and writes with

    std::size_t MemoryBytes() const;

    // Frees what the last finished load produced at once, not when the load under way ends: for
    // a window, which shows its tree emptied from the start of a load, so that a reload holds
    // one dictionary at a time. A load that fails after this leaves the dictionary empty.
    void DropPrevious();
    // A window's reload, so that it never holds two of everything. Before the new file is read:
    // what can be rebuilt from the dictionary held (the lists of children, the entry lines, the
    // find index) is let go; until RestoreDerived() only the nodes themselves may be asked for.
    void ReleaseDerived() noexcept;
    // The load failed before it replaced anything: the lists of children are built again, the
    // rest on first use as before. Throws std::bad_alloc, leaving them released.
    void RestoreDerived();

    // Drops everything it holds, the dictionary and any load under way, all freed before the
    // empty one is made: a window whose load ran out of memory shows the empty tree.
    void Clear();

    void SetCaption(const std::string& caption) override { caption_ = caption; }
    void ClearTree() override;
    void ClearText() override;
    void FillText(std::shared_ptr<const DictionaryText> text) override;
    NodeId AddTopLevel(const NodeCaption& caption) override;
    NodeId AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) override;
    NodeId AddFirstChild(NodeId parent, const NodeCaption& caption) override;
    void SetImages(NodeId node, int imageIndex) override;
    void AttachEntry(NodeId node, const TDDEntry& entry) override;
    DictTree* TreeToFill() override { return &Next().tree; }
    NodeId FirstVisibleNode() override;
    void ExpandOneLevel(NodeId node) override;
    void EndLoad() override;
    void AbandonLoad() noexcept override;

  private:
    struct Contents {
        Contents();
        ~Contents();
        DictTree tree;
        std::shared_ptr<const DictionaryText> text;
        std::vector<NodeId> expanded;
        std::unique_ptr<EntryLines> lines;
        std::unique_ptr<DictFinder> finder;
        std::unique_ptr<QueryDictionary> queries;
    };
    // What the load under way builds, begun by its ClearTree.
    Contents& Next();

    std::unique_ptr<Contents> current_;
    std::unique_ptr<Contents> next_;
    std::string caption_;
};

}  // namespace orvalen
