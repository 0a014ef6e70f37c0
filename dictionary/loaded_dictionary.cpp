#include "loaded_dictionary.h"

#include "find/dd_find.h"
#include "query/query_dictionary.h"
#include "view/entry_lines.h"

namespace orvalen {

LoadedDictionary::Contents::Contents() = default;
LoadedDictionary::Contents::~Contents() = default;

LoadedDictionary::LoadedDictionary() : current_(std::make_unique<Contents>()) {}
LoadedDictionary::~LoadedDictionary() = default;

const EntryLines& LoadedDictionary::Lines() {
    if (!current_->lines) current_->lines = std::make_unique<EntryLines>(current_->tree);
    return *current_->lines;
}

const DictFinder& LoadedDictionary::Finder() {
    if (!current_->finder) current_->finder = std::make_unique<DictFinder>(current_->tree);
    return *current_->finder;
}

const QueryDictionary& LoadedDictionary::Queries() {
    if (!current_->queries) current_->queries = std::make_unique<QueryDictionary>(current_->tree);
    return *current_->queries;
}

std::size_t LoadedDictionary::MemoryBytes() const {
    std::size_t bytes = current_->tree.MemoryBytes();
    if (current_->text) bytes += current_->text->MemoryBytes();
    if (current_->finder) bytes += current_->finder->MemoryBytes();
    return bytes;
}

void LoadedDictionary::ReleaseDerived() noexcept {
    current_->lines.reset();
    current_->finder.reset();
    current_->tree.ReleaseLists();
}

void LoadedDictionary::RestoreDerived() {
    current_->tree.Complete();
}

void LoadedDictionary::DropPrevious() {
    current_ = std::make_unique<Contents>();
}

LoadedDictionary::Contents& LoadedDictionary::Next() {
    if (!next_) next_ = std::make_unique<Contents>();
    return *next_;
}

void LoadedDictionary::ClearTree() {
    next_.reset();  // what an earlier load left unfinished, if anything
    Next();
}

void LoadedDictionary::ClearText() {
    Next().text.reset();
}

void LoadedDictionary::FillText(std::shared_ptr<const DictionaryText> text) {
    Contents& next = Next();
    next.text = text;
    next.tree.SetText(std::move(text));
}

NodeId LoadedDictionary::AddTopLevel(const NodeCaption& caption) {
    return Next().tree.AddTopLevel(caption);
}

NodeId LoadedDictionary::AddLastChild(NodeId parent, const NodeCaption& caption,
                                      const TDDEntry* entry) {
    return Next().tree.AddLastChild(parent, caption, entry);
}

NodeId LoadedDictionary::AddFirstChild(NodeId parent, const NodeCaption& caption) {
    return Next().tree.AddFirstChild(parent, caption);
}

void LoadedDictionary::SetImages(NodeId node, int imageIndex) {
    Next().tree.SetImages(node, imageIndex);
}

void LoadedDictionary::AttachEntry(NodeId node, const TDDEntry& entry) {
    Next().tree.AttachEntry(node, entry);
}

NodeId LoadedDictionary::FirstVisibleNode() {
    // Without a window the tree is shown from its top.
    return (next_ ? next_->tree : current_->tree).FirstChild(kNoNode);
}

void LoadedDictionary::ExpandOneLevel(NodeId node) {
    (next_ ? *next_ : *current_).expanded.push_back(node);
}

void LoadedDictionary::EndLoad() {
    Contents& next = Next();
    next.tree.Complete();
    current_ = std::move(next_);
}

void LoadedDictionary::Clear() {
    next_.reset();
    current_.reset();
    current_ = std::make_unique<Contents>();
    current_->tree.Complete();
}

void LoadedDictionary::AbandonLoad() noexcept {
    next_.reset();
}

}  // namespace orvalen
