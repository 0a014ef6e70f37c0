#pragma once
// What a load hands its result to: the services it needs from whoever shows it, and how it names
// the nodes it asks for. The reader calls these; the tree and the window provide them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/dd_entry.h"

namespace orvalen {

class DictTree;
class TextPositions;

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

// How a node's caption is made: a fixed text, or from the entry the node carries.
struct NodeCaption {
    enum class Kind : std::uint8_t { Text, EntryName, EntryDescr, EntryTrimmedNameAndDescr };
    Kind kind = Kind::Text;
    std::string_view text;  // Kind::Text: Windows-1251 bytes

    static NodeCaption Fixed(std::string_view t) { return {Kind::Text, t}; }
    static NodeCaption Of(Kind k) { return {k, {}}; }
};

// The services a load needs from the window: its caption, the text pane and the tree. A load
// calls them in this order: the caption, ClearTree, ClearText, FillText, the tree's nodes, then
// EndLoad when every entry is placed, or AbandonLoad when an error stops it after ClearTree.
class ILoadTarget {
  public:
    virtual ~ILoadTarget() = default;
    virtual void SetCaption(const std::string& caption) = 0;  // UTF-8, the path as given
    virtual void ClearTree() = 0;
    virtual void ClearText() = 0;
    // The pane holds the whole text; positions count two per line break.
    virtual void FillText(std::shared_ptr<const DictionaryText> text) = 0;
    // Whether the target indexes the text's lines as the text pane counts them: a load that
    // scans a large text on threads then makes the index on the way, and hands it to
    // FillTextLines, after FillText and before EndLoad, when it could make it.
    virtual bool IndexesTextLines() const { return false; }
    virtual void FillTextLines(TextPositions&& lines) { (void)lines; }
    virtual NodeId AddTopLevel(const NodeCaption& caption) = 0;
    virtual NodeId AddLastChild(NodeId parent, const NodeCaption& caption,
                                const TDDEntry* entry) = 0;
    virtual NodeId AddFirstChild(NodeId parent, const NodeCaption& caption) = 0;
    virtual void SetImages(NodeId node, int imageIndex) = 0;
    virtual void AttachEntry(NodeId node, const TDDEntry& entry) = 0;
    // The tree that AddLastChild and SetImages fill, when the target keeps one: a large file's
    // nodes then go into it many at a time, as those calls would add them. Null: one call each.
    virtual DictTree* TreeToFill() { return nullptr; }
    // The node in the top row of the tree's area, or kNoNode when the tree is empty.
    virtual NodeId FirstVisibleNode() = 0;
    virtual void ExpandOneLevel(NodeId node) = 0;
    // The tree is whole: no node is added after this.
    virtual void EndLoad() = 0;
    // The load failed after ClearTree; the exception goes on to the caller after this.
    virtual void AbandonLoad() noexcept = 0;
};

// A target that hands every service on to another one: a target that adds to a few services
// of another overrides those alone.
class ForwardingLoadTarget : public ILoadTarget {
  public:
    explicit ForwardingLoadTarget(ILoadTarget& inner) : inner_(inner) {}

    void SetCaption(const std::string& caption) override { inner_.SetCaption(caption); }
    void ClearTree() override { inner_.ClearTree(); }
    void ClearText() override { inner_.ClearText(); }
    void FillText(std::shared_ptr<const DictionaryText> text) override {
        inner_.FillText(std::move(text));
    }
    bool IndexesTextLines() const override { return inner_.IndexesTextLines(); }
    void FillTextLines(TextPositions&& lines) override { inner_.FillTextLines(std::move(lines)); }
    NodeId AddTopLevel(const NodeCaption& caption) override { return inner_.AddTopLevel(caption); }
    NodeId AddLastChild(NodeId parent, const NodeCaption& caption, const TDDEntry* entry) override {
        return inner_.AddLastChild(parent, caption, entry);
    }
    NodeId AddFirstChild(NodeId parent, const NodeCaption& caption) override {
        return inner_.AddFirstChild(parent, caption);
    }
    void SetImages(NodeId node, int imageIndex) override { inner_.SetImages(node, imageIndex); }
    void AttachEntry(NodeId node, const TDDEntry& entry) override {
        inner_.AttachEntry(node, entry);
    }
    DictTree* TreeToFill() override { return inner_.TreeToFill(); }
    NodeId FirstVisibleNode() override { return inner_.FirstVisibleNode(); }
    void ExpandOneLevel(NodeId node) override { inner_.ExpandOneLevel(node); }
    void EndLoad() override { inner_.EndLoad(); }
    void AbandonLoad() noexcept override { inner_.AbandonLoad(); }

  private:
    ILoadTarget& inner_;
};

}  // namespace orvalen
