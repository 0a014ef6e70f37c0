#pragma once
// The comparison as it marks the tree: the other dictionary read and compared with the one
// shown, the marks and the ghost nodes among the tree's rows, the steps through the changes,
// the view of the changes alone, and what the panel and the status bar say of a ghost and of
// the old values of a changed entry.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "WindowLoad.h"
#include "compare/dd_compare_marks.h"
#include "loaded_dictionary.h"

class DDTextPane;
class DictTreeModel;
class QAction;
class QModelIndex;
class TDetailsPanel;
class TStatusBar;
class TTreeView;

// What the window does for the comparison beside its tree: the configuration's nodes, which
// stand aside while a comparison is shown, and the panel of the node selected.
class IComparedWindow {
  public:
    // Off a node of the configuration, onto the node of the dictionary it hangs under.
    virtual void StepOffAdded() = 0;
    // The configuration's nodes taken out of the tree's rows; returns whether there were any.
    virtual bool HideConfiguration() = 0;
    // ... and back, and with withRows among the rows again.
    virtual void ShowConfiguration(bool withRows) = 0;
    // The panel and the highlight of the node selected, shown anew.
    virtual void ShowSelected() = 0;
    // Whether something beside the tree selects in it (the find bar is shown).
    virtual bool SelectsBesideTree() const = 0;

  protected:
    ~IComparedWindow() = default;
};

class TTreeComparison {
  public:
    struct Parts {
        DictTreeModel& model;
        TTreeView& tree;
        TStatusBar& status;
        TDetailsPanel& panel;
        DDTextPane& pane;
    };
    // reveal(index): selects a node stepped to, opening what it must.
    TTreeComparison(Parts parts, IComparedWindow& window,
                    std::function<void(const QModelIndex&)> reveal);
    // The commands that a comparison shown enables; changesOnly checked while only the changes
    // are shown.
    void SetCommands(QAction* next, QAction* previous, QAction* changesOnly, QAction* close);

    const orvalen::ComparisonMarks& Marks() const { return marks_; }
    bool Active() const { return marks_.Active(); }

    // Marks the tree shown against the dictionary read from path, named pathText: what was
    // compared before goes only once the new one is made.
    void Compare(const std::string& path, const QString& pathText);
    // The marks and the ghosts taken away, the rows laid out again.
    void Close();
    // The comparison forgotten, the tree's rows left to the caller.
    void End() noexcept;
    // To the next change (step > 0) or the previous one in tree order, wrapping around.
    void Step(int step);
    void ShowChangesOnly(bool only);

    // The details of a ghost node: the other dictionary's entry, marked as removed.
    void ShowGhost(orvalen::NodeId node);
    // What the status bar said of a ghost no longer holds: another node is selected.
    void ForgetGhostHint();
    // The other dictionary's values beside those of a changed entry on both sides.
    void ShowOldValues(orvalen::NodeId node, const orvalen::TDDEntry& entry);

  private:
    void EnableCommands(bool on);

    Parts parts_;
    IComparedWindow& window_;
    std::function<void(const QModelIndex&)> reveal_;
    QAction* commands_[4] = {};
    QAction* changesOnly_ = nullptr;
    std::unique_ptr<orvalen::LoadedDictionary> compared_;  // the other side of the marks
    TTextKeeper keeper_;                                   // of the other side's text
    QString comparedPath_;
    QString ghostHint_;  // what the status bar says of the selected ghost
    orvalen::ComparisonMarks marks_;
};
