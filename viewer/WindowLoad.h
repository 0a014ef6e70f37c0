#pragma once
// The window's load: the window's one ILoadTarget, which fills its tree and its text pane, and
// the reload transaction around it.

#include <QModelIndex>
#include <QString>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loaded_dictionary.h"
#include "model/load_target.h"

class DDTextPane;
class DictTreeModel;
class TTreeView;
namespace orvalen {
class ComparisonMarks;
}

// A loaded text that is the mapped file itself made a copy of the window's own, on a thread of
// its own (not the pool's, whose threads painting needs even when memory is short) once the
// load has ended: another program rewriting or cutting the file then changes nothing shown, nor
// the bytes its entries and lines point into. One copy at a time; a copy under way stops when
// another is asked for, or when it is stopped or destroyed.
class TTextKeeper {
  public:
    void Keep(std::shared_ptr<const orvalen::DictionaryText> text) noexcept;
    void Stop() noexcept;

  private:
    std::jthread thread_;
};

// What the window does in a load beside filling its tree and its text.
class ILoadedWindow {
  public:
    virtual void ShowCaption(const QString& caption) = 0;
    // What the window derives from the tree shown and can make again (find's index) let go while
    // a file is read; returns whether there was any.
    virtual bool ReleaseDerived() noexcept = 0;
    // Made again after a read that failed before it replaced anything, when there was any.
    virtual void RestoreDerived(bool had) = 0;
    // The tree's nodes are about to be replaced: what names them (find's matches, the
    // comparison, the configuration) goes.
    virtual void DropNodeState() = 0;
    // The tree's rows stand anew after a load, failed or not.
    virtual void RowsRebuilt() = 0;
    // A load has ended, failed or not.
    virtual void LoadEnded() noexcept = 0;

  protected:
    ~ILoadedWindow() = default;
};

// The tree's own services are the loaded dictionary's; the window adds to the others.
class TWindowLoad final : private orvalen::ForwardingLoadTarget {
  public:
    TWindowLoad(ILoadedWindow& window, orvalen::LoadedDictionary& dictionary, DictTreeModel& model,
                TTreeView& tree, DDTextPane& pane, const orvalen::ComparisonMarks& marks);

    // Loads the dictionary at path (file system bytes) into the caption, the pane and the tree.
    // What can be made again from the dictionary shown is let go while the new file is read;
    // a read that fails before it replaces anything shows the old dictionary again, a load that
    // fails later leaves the window empty; either way the failure is thrown.
    void Load(const std::string& path);

  private:
    void SetCaption(const std::string& caption) override;
    void ClearTree() override;
    void ClearText() override;
    void FillText(std::shared_ptr<const orvalen::DictionaryText> text) override;
    bool IndexesTextLines() const override { return true; }
    void FillTextLines(orvalen::TextPositions&& lines) override;
    orvalen::NodeId FirstVisibleNode() override;
    void ExpandOneLevel(orvalen::NodeId node) override;
    void EndLoad() override;
    void AbandonLoad() noexcept override;

    // A load that failed before it replaced anything: what was let go for it made again.
    void RestoreAfterFailedRead();
    void FinishRebuild();

    ILoadedWindow& window_;
    orvalen::LoadedDictionary& dictionary_;
    DictTreeModel& model_;
    TTreeView& tree_;
    DDTextPane& pane_;
    const orvalen::ComparisonMarks& marks_;
    // The text of the load under way, until the pane takes it with its index of lines: from
    // the load's scan when it makes one, else at the load's end.
    std::shared_ptr<const orvalen::DictionaryText> paneText_;
    std::vector<orvalen::NodeId> pendingExpansions_;
    TTextKeeper keeper_;
};
