#pragma once
// Find as it steps: the matches of the find bar's query in the tree shown, each step to the
// next or the previous one opening what it must and closing again what the step before had to
// open, and the bar's count.

#include <QModelIndex>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "find/dd_find.h"
#include "find/find_steps.h"
#include "loaded_dictionary.h"

class DictTreeModel;
class TFindBar;
class TTreeView;

class TTreeFind {
  public:
    // moreMatches(text): what else the text matches beyond the dictionary's own names (the
    // configuration's), or nothing. shown(index): shows the line of a node stepped to.
    using MoreMatches =
        std::function<std::optional<std::vector<orvalen::NodeId>>(const std::string&)>;
    TTreeFind(orvalen::LoadedDictionary& dictionary, DictTreeModel& model, TTreeView& tree,
              TFindBar& bar, MoreMatches moreMatches,
              std::function<void(const QModelIndex&)> shown);

    void Open();
    void QueryChanged(const QString& query);
    // To the next match (step > 0) or the previous one, wrapping around.
    void Step(int step);
    // Selects the node, opening what it must and closing what the step before opened.
    void Reveal(const QModelIndex& index);
    // The user opened or closed the node (and all beneath it): a later step leaves it so.
    void ExpansionChanged(const QModelIndex& index, bool subtree);
    void UpdateCount();

    // The index of find let go while a file is read; returns whether there was one.
    bool ReleaseIndex() noexcept;
    // Made again after a read that failed before it replaced anything, when there was one.
    void RestoreIndex(bool had);
    // The matches forgotten: they named the nodes a load replaces.
    void Forget();

  private:
    std::size_t CurrentMatch() const;  // findSteps_.Count() when the current node is none

    orvalen::LoadedDictionary& dictionary_;
    DictTreeModel& model_;
    TTreeView& tree_;
    TFindBar& bar_;
    MoreMatches moreMatches_;
    std::function<void(const QModelIndex&)> shown_;
    const orvalen::DictFinder* finder_ = nullptr;  // the index the matches came from
    std::optional<QString> matchedQuery_;          // the query findSteps_ answers
    orvalen::FindSteps findSteps_;                 // its matches, and what the last step opened
    bool revealing_ = false;
};
