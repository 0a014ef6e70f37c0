#pragma once
// The tree view's model over the core's in-memory tree: rows are computed from the compact
// nodes on demand, so a million nodes cost no Qt object each.

#include <QAbstractItemModel>
#include <QIcon>
#include <vector>

#include "compare/dd_compare_marks.h"
#include "config/config_nodes.h"
#include "config/config_pairing.h"
#include "loaded_dictionary.h"
#include "model/dd_tree.h"

class DictTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    // Shows the tree of dictionary, which outlives the model.
    explicit DictTreeModel(const orvalen::LoadedDictionary& dictionary, QObject* parent = nullptr);

    void SetImages(std::vector<QIcon> images) { images_ = std::move(images); }
    // The marks of a comparison shown on the tree (TreeRoles::ChangeMark), with its ghost
    // nodes among the tree's rows, or none; they outlive the model's use of them. The view's
    // rows follow with TTreeView::SetExtraNodes.
    void SetMarks(const orvalen::ComparisonMarks* marks) {
        marks_ = marks;
        ChooseExtra();
    }
    // A configuration paired with the tree: the annotations of the nodes whose descriptions the
    // dictionary cut, and the nodes it adds (enumerations, periodic attributes) among the
    // tree's rows; none when null. While a comparison marks the tree, the added nodes stand
    // aside. They outlive the model's use of them; the view's rows follow with
    // TTreeView::SetExtraNodes.
    void SetConfiguration(const orvalen::ConfigPairing* pairing,
                          const orvalen::ConfigNodes* added) {
        pairing_ = pairing;
        added_ = added;
        ChooseExtra();
    }
    const orvalen::ConfigPairing* Pairing() const { return pairing_; }
    const orvalen::ConfigNodes* Added() const { return added_; }
    // A node the configuration adds, shown now.
    bool IsAdded(orvalen::NodeId node) const {
        return extra_ != nullptr && extra_ == added_ && added_->AddedOf(node) != nullptr;
    }
    const orvalen::ExtraNodes* Extra() const { return extra_; }

    // A load changes the tree without a signal per node: it runs inside one model reset.
    void BeginRebuild();
    void EndRebuild();  // no-op unless a rebuild is pending
    bool Rebuilding() const { return rebuilding_; }

    const orvalen::DictTree& Tree() const { return dictionary_.Tree(); }

    orvalen::NodeId NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(orvalen::NodeId node) const;
    // Null for a ghost, whose entry is the other dictionary's.
    std::optional<orvalen::TDDEntry> EntryOf(const QModelIndex& index) const;
    bool IsGhost(orvalen::NodeId node) const {
        return extra_ != nullptr && extra_ != added_ && marks_->IsGhost(node);
    }
    // The parent and caption (Windows-1251) of a node of the tree, a ghost or an added node.
    orvalen::NodeId ParentOf(orvalen::NodeId node) const {
        return extra_ == nullptr ? Tree().Parent(node) : extra_->Parent(node);
    }
    std::string CaptionOf(orvalen::NodeId node) const;
    // CaptionOf(node) in pieces, as DictTree::ForEachCaptionPiece gives them.
    template <typename Piece>
    void ForEachCaptionPiece(orvalen::NodeId node, Piece&& piece) const {
        if (IsGhost(node)) {
            marks_->Other()->ForEachCaptionPiece(marks_->OtherNode(node), piece);
        } else if (IsAdded(node)) {
            const std::string caption = added_->Caption(node);
            piece(std::string_view(caption), false);
        } else {
            Tree().ForEachCaptionPiece(node, piece);
        }
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // A node of the tree or a ghost shown now: an index kept from a comparison since closed
    // names neither.
    bool Known(orvalen::NodeId node) const {
        return node == orvalen::kNoNode || node < Tree().NodeCount() || IsGhost(node) ||
               IsAdded(node);
    }
    void ChooseExtra() {
        if (marks_ != nullptr && marks_->Active())
            extra_ = marks_->Ghosts();
        else
            extra_ = added_;
    }
    std::size_t ChildCountOf(orvalen::NodeId node) const {
        return extra_ == nullptr ? Tree().ChildCount(node) : extra_->ChildCount(node);
    }

    const orvalen::LoadedDictionary& dictionary_;
    std::vector<QIcon> images_;
    bool rebuilding_ = false;
    const orvalen::ComparisonMarks* marks_ = nullptr;
    const orvalen::ConfigPairing* pairing_ = nullptr;
    const orvalen::ConfigNodes* added_ = nullptr;
    // The ghosts of marks_ while it is active and has any, else the configuration's nodes.
    const orvalen::ExtraNodes* extra_ = nullptr;
};
