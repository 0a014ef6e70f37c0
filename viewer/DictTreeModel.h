#pragma once
// The tree view's model over the core's in-memory tree: rows are computed from the compact
// nodes on demand, so a million nodes cost no Qt object each.

#include <QAbstractItemModel>
#include <QIcon>
#include <vector>

#include "dd_compare_marks.h"
#include "dd_tree.h"
#include "loaded_dictionary.h"

class DictTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // Shows the tree of dictionary, which outlives the model.
    explicit DictTreeModel(const orvalen::LoadedDictionary& dictionary, QObject* parent = nullptr);

    void SetImages(std::vector<QIcon> images) { images_ = std::move(images); }
    // The marks of a comparison shown on the tree (TreeRoles::ChangeMark), or none; they
    // outlive the model's use of them.
    void SetMarks(const orvalen::ComparisonMarks* marks) { marks_ = marks; }

    // A load changes the tree without a signal per node: it runs inside one model reset.
    void BeginRebuild();
    void EndRebuild();  // no-op unless a rebuild is pending
    bool Rebuilding() const { return rebuilding_; }

    const orvalen::DictTree& Tree() const { return dictionary_.Tree(); }

    orvalen::NodeId NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(orvalen::NodeId node) const;
    const orvalen::TDDEntry* EntryOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    const orvalen::LoadedDictionary& dictionary_;
    std::vector<QIcon> images_;
    bool rebuilding_ = false;
    const orvalen::ComparisonMarks* marks_ = nullptr;
};
