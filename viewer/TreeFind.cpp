#include "TreeFind.h"

#include <utility>

#include "DictTreeModel.h"
#include "FindBar.h"
#include "TreeView.h"
#include "base/cp1251.h"

using orvalen::kNoNode;
using orvalen::NodeId;

TTreeFind::TTreeFind(orvalen::LoadedDictionary& dictionary, DictTreeModel& model, TTreeView& tree,
                     TFindBar& bar, MoreMatches moreMatches,
                     std::function<void(const QModelIndex&)> shown)
    : dictionary_(dictionary),
      model_(model),
      tree_(tree),
      bar_(bar),
      moreMatches_(std::move(moreMatches)),
      shown_(std::move(shown)) {}

void TTreeFind::Open() {
    tree_.SetSelectionShownWithoutFocus(true);
    bar_.Open();
    UpdateCount();
}

void TTreeFind::QueryChanged(const QString& query) {
    const bool fresh = finder_ == nullptr;  // a new index: nothing to refine
    if (fresh) finder_ = &dictionary_.Finder();
    // A character the code page lacks stands in no dictionary: such a query matches nothing.
    const std::optional<std::string> bytes =
        orvalen::Utf8ToCp1251Exactly(query.toUtf8().toStdString());
    const std::string text(bytes ? orvalen::TrimControls(*bytes) : "");
    findSteps_.SetQuery(*finder_, text, fresh);
    if (std::optional<std::vector<NodeId>> more = moreMatches_(text))
        findSteps_.SetMoreMatches(*finder_, *more);
    matchedQuery_ = query;
    UpdateCount();
}

std::size_t TTreeFind::CurrentMatch() const {
    if (finder_ == nullptr) return findSteps_.Count();
    return findSteps_.IndexOf(*finder_, model_.NodeOf(tree_.currentIndex()));
}

void TTreeFind::Step(int step) {
    // The matches may belong to another query or tree: a failed query change leaves the old
    // matches (its error was reported and the handler left), and a load drops the finder. So
    // the query in the bar, not the last signal, decides what F3 walks through.
    if (!finder_ || !matchedQuery_ || *matchedQuery_ != bar_.Query()) QueryChanged(bar_.Query());
    const NodeId target = findSteps_.Target(*finder_, model_.NodeOf(tree_.currentIndex()), step);
    if (target == kNoNode) return;
    Reveal(model_.IndexOf(target));
    UpdateCount();
}

void TTreeFind::Reveal(const QModelIndex& index) {
    revealing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{revealing_};
    const orvalen::FindSteps::Reveal plan = findSteps_.PlanReveal(
        [this](NodeId node) { return model_.ParentOf(node); }, model_.NodeOf(index),
        [this](NodeId node) { return tree_.isExpanded(model_.IndexOf(node)); });
    for (NodeId node : plan.open) tree_.expand(model_.IndexOf(node));
    tree_.setCurrentIndex(index);
    // Closed after the move, so that the selection never falls on what closes.
    for (NodeId node : plan.close) tree_.collapse(model_.IndexOf(node));
    tree_.scrollTo(index);
    shown_(index);
}

void TTreeFind::ExpansionChanged(const QModelIndex& index, bool subtree) {
    if (!revealing_)
        findSteps_.UserChanged([this](NodeId node) { return model_.ParentOf(node); },
                               model_.NodeOf(index), subtree);
}

void TTreeFind::UpdateCount() {
    const std::size_t at = CurrentMatch();
    const std::size_t count = findSteps_.Count();
    bar_.ShowCount(static_cast<int>(count), at < count ? static_cast<int>(at) + 1 : 0);
}

bool TTreeFind::ReleaseIndex() noexcept {
    const bool indexed = finder_ != nullptr;
    finder_ = nullptr;
    return indexed;
}

void TTreeFind::RestoreIndex(bool had) {
    if (had) finder_ = &dictionary_.Finder();
}

void TTreeFind::Forget() {
    finder_ = nullptr;
    matchedQuery_.reset();
    findSteps_.Clear();
}
