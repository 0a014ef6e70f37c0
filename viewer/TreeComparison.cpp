#include "TreeComparison.h"

#include <QAction>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "compare/dd_diff.h"
#include "read/dd_reader.h"
#include "write/dd_diff_write.h"

using orvalen::kNoNode;
using orvalen::NodeId;

TTreeComparison::TTreeComparison(Parts parts, IComparedWindow& window,
                                 std::function<void(const QModelIndex&)> reveal)
    : parts_(parts), window_(window), reveal_(std::move(reveal)) {}

void TTreeComparison::SetCommands(QAction* next, QAction* previous, QAction* changesOnly,
                                  QAction* close) {
    commands_[0] = next;
    commands_[1] = previous;
    commands_[2] = changesOnly;
    commands_[3] = close;
    changesOnly_ = changesOnly;
    EnableCommands(false);
}

void TTreeComparison::EnableCommands(bool on) {
    for (QAction* action : commands_)
        if (action != nullptr) action->setEnabled(on);
}

void TTreeComparison::Compare(const std::string& path, const QString& pathText) {
    DictTreeModel& model = parts_.model;
    TTreeView& tree = parts_.tree;
    auto other = std::make_unique<orvalen::LoadedDictionary>();
    // Refused as orvalen-dump --diff refuses it: compared, a file of no dictionary's line
    // would mark every entry added.
    if (orvalen::LoadText(*other, orvalen::ReadDictionaryFile(path)) == 0)
        throw std::runtime_error(orvalen::kNotADictionary);
    // The ghosts show the other file's values.
    keeper_.Keep(other->Text());
    std::vector<orvalen::DictChange> changes = orvalen::CompareTrees(other->Tree(), model.Tree());
    // The line of counts of orvalen-dump --diff OTHER OPEN.
    const std::string summary = orvalen::DiffSummary({other->Tree(), model.Tree()}, changes);
    orvalen::ComparisonMarks marks;
    marks.Mark(model.Tree(), other->Tree(), std::move(changes));
    Close();
    // Off a node of the configuration: its nodes stand aside while the comparison is shown.
    window_.StepOffAdded();
    compared_ = std::move(other);
    comparedPath_ = pathText;
    marks_ = std::move(marks);
    model.SetMarks(&marks_);
    try {
        tree.SetExtraNodes(model.Extra());
    } catch (...) {
        End();
        tree.Relayout();
        throw;
    }
    EnableCommands(true);
    // SetExtraNodes laid the rows out and measured them, the marks already set: a million rows
    // expanded are not measured twice.
    window_.ShowSelected();
    // Said where the hints are, until the next one.
    parts_.status.SetPanelText(
        0, summary.empty() ? QStringLiteral("Различий нет") : QString::fromUtf8(summary));
}

void TTreeComparison::End() noexcept {
    parts_.tree.ForgetExtraNodes();  // a load replaces the rows; closing took the ghosts out
    parts_.model.SetMarks(nullptr);
    marks_.Clear();
    compared_.reset();
    comparedPath_.clear();
    parts_.tree.SetSelectionShownWithoutFocus(window_.SelectsBesideTree());
    if (changesOnly_ != nullptr) changesOnly_->setChecked(false);
    EnableCommands(false);
}

void TTreeComparison::Close() {
    if (!marks_.Active()) return;
    DictTreeModel& model = parts_.model;
    TTreeView& tree = parts_.tree;
    // Off a ghost first: its node goes with the comparison.
    const NodeId current = model.NodeOf(tree.currentIndex());
    if (marks_.IsGhost(current)) tree.setCurrentIndex(model.IndexOf(marks_.ShownAncestor(current)));
    model.SetMarks(nullptr);
    // The configuration's nodes come back once the ghosts are out.
    const bool configured = window_.HideConfiguration();
    try {
        tree.SetExtraNodes(nullptr);
    } catch (...) {
        if (configured) window_.ShowConfiguration(false);
        model.SetMarks(&marks_);
        throw;
    }
    const bool filtered = tree.Filtered();
    End();
    if (filtered) tree.SetKept({});
    if (configured) window_.ShowConfiguration(true);
    tree.Relayout();
    window_.ShowSelected();
}

void TTreeComparison::Step(int step) {
    const NodeId node = marks_.Step(parts_.model.NodeOf(parts_.tree.currentIndex()), step);
    if (node != kNoNode) reveal_(parts_.model.IndexOf(node));
}

void TTreeComparison::ShowChangesOnly(bool only) {
    if (!marks_.Active()) only = false;
    if (changesOnly_ != nullptr) changesOnly_->setChecked(only);
    parts_.tree.SetKept(only ? marks_.KeptNodes() : std::vector<std::uint8_t>());
    const QModelIndex current = parts_.tree.currentIndex();
    if (current.isValid()) parts_.tree.scrollTo(current);
}

void TTreeComparison::ShowGhost(NodeId node) {
    const auto entry = compared_->Tree().Entry(marks_.OtherNode(node));
    if (entry) parts_.panel.ShowEntry(*entry);
    parts_.panel.ShowRemoved(comparedPath_);
    // The text pane stays where it was, since the open file has no line of it, but without the
    // highlight of the entry selected before, which would read as the ghost's line.
    parts_.pane.SetSelStart(parts_.pane.SelStart());
    ghostHint_ =
        QStringLiteral("Удалено: только в %1, в открытом файле строки нет").arg(comparedPath_);
    parts_.status.SetPanelText(0, ghostHint_);
}

void TTreeComparison::ForgetGhostHint() {
    // Any other hint stays.
    if (!ghostHint_.isEmpty() && parts_.status.PanelText(0) == ghostHint_)
        parts_.status.SetPanelText(0, QString());
    ghostHint_.clear();
}

void TTreeComparison::ShowOldValues(NodeId node, const orvalen::TDDEntry& entry) {
    const orvalen::DictChange* change = marks_.ChangeOf(node);
    if (change != nullptr && compared_ != nullptr && change->oldNode != kNoNode &&
        change->newNode != kNoNode)
        if (const orvalen::TreeEntry oldEntry = compared_->Tree().Entry(change->oldNode))
            parts_.panel.ShowOldValues(entry, *oldEntry);
}
