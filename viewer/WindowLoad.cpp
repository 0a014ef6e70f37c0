#include "WindowLoad.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QItemSelectionModel>
#include <utility>

#include "DDTextPane.h"
#include "DictTreeModel.h"
#include "NativePaths.h"
#include "TreeView.h"
#include "compare/dd_compare_marks.h"
#include "read/dd_reader.h"

using orvalen::NodeId;

TWindowLoad::TWindowLoad(ILoadedWindow& window, orvalen::LoadedDictionary& dictionary,
                         DictTreeModel& model, TTreeView& tree, DDTextPane& pane,
                         const orvalen::ComparisonMarks& marks)
    : ForwardingLoadTarget(dictionary),
      window_(window),
      dictionary_(dictionary),
      model_(model),
      tree_(tree),
      pane_(pane),
      marks_(marks) {}

void TWindowLoad::Load(const std::string& path) {
    // What can be built again from the dictionary shown is let go while the new file is read,
    // so that a reload does not hold two of everything; nothing is painted meanwhile. The old
    // text and nodes go once the new file is read whole (ClearTree).
    // A copy of the text shown stops: it would only compete with the read.
    keeper_.Stop();
    const bool derived = window_.ReleaseDerived();
    tree_.ReleaseOrder();
    dictionary_.ReleaseDerived();
#ifdef __GLIBC__
    // What was let go lies amid the heap, where the allocator would keep it from the system.
    ::malloc_trim(0);
#endif
    // The window hears of the end whatever becomes of the load, so that nothing of it (the
    // query window's links) names a node of the dictionary replaced.
    struct Ended {
        ILoadedWindow& window;
        ~Ended() { window.LoadEnded(); }
    } const ended{window_};
    // (Not from a destructor: rebuilding the rows may itself fail.)
    try {
        orvalen::LoadDD(*this, path);
    } catch (...) {
        if (!model_.Rebuilding()) {
            RestoreAfterFailedRead();
            window_.RestoreDerived(derived);
            keeper_.Keep(dictionary_.Text());  // the dictionary still shown
        } else {
            // A load that fails once it has emptied the tree (most often short of memory)
            // leaves the window empty, and frees all it built, the text too, before anything
            // else runs: the view is rebuilt over the empty tree and the error box shown with
            // the memory back.
            pendingExpansions_.clear();
            pane_.Clear();
            dictionary_.Clear();
        }
        FinishRebuild();
        throw;
    }
    FinishRebuild();
    keeper_.Keep(dictionary_.Text());
}

void TTextKeeper::Keep(std::shared_ptr<const orvalen::DictionaryText> text) noexcept {
    Stop();
    if (text == nullptr || !text->Mapped()) return;
    try {
        thread_ = std::jthread(
            [text = std::move(text)](const std::stop_token& stop) { text->KeepPrivate(stop); });
    } catch (...) {
        // Without a thread for it (short of memory) the text stays the mapping it is.
    }
}

void TTextKeeper::Stop() noexcept {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void TWindowLoad::RestoreAfterFailedRead() {
    try {
        dictionary_.RestoreDerived();
        tree_.RestoreOrder();
    } catch (...) {
        // Without the memory to show the old dictionary again, the window shows none.
        tree_.selectionModel()->clearCurrentIndex();
        model_.BeginRebuild();
        dictionary_.DropPrevious();
        model_.EndRebuild();
        throw;
    }
}

void TWindowLoad::FinishRebuild() {
    if (!model_.Rebuilding()) return;
    model_.EndRebuild();
    for (NodeId node : pendingExpansions_) tree_.expand(model_.IndexOf(node));
    pendingExpansions_.clear();
    window_.RowsRebuilt();
}

void TWindowLoad::SetCaption(const std::string& caption) {
    window_.ShowCaption(FromNative(caption));
}

void TWindowLoad::ClearTree() {
    // The tree reports the loss of its selected node as a change to no node.
    tree_.selectionModel()->clearCurrentIndex();
    tree_.selectionModel()->clearSelection();
    pendingExpansions_.clear();
    window_.DropNodeState();
    model_.BeginRebuild();
    dictionary_.ClearTree();
    dictionary_.DropPrevious();
}

void TWindowLoad::ClearText() {
    pane_.Clear();
}

void TWindowLoad::FillText(std::shared_ptr<const orvalen::DictionaryText> text) {
    dictionary_.FillText(text);
    paneText_ = std::move(text);
}

void TWindowLoad::FillTextLines(orvalen::TextPositions&& lines) {
    if (paneText_) pane_.SetText(std::move(paneText_), std::move(lines));
}

void TWindowLoad::EndLoad() {
    if (paneText_) pane_.SetText(std::move(paneText_));
    dictionary_.EndLoad();
}

void TWindowLoad::AbandonLoad() noexcept {
    paneText_.reset();
    dictionary_.AbandonLoad();  // Load empties the rest
}

NodeId TWindowLoad::FirstVisibleNode() {
    // While the tree is rebuilt, the view shows it from its top: the first top-level node.
    if (model_.Rebuilding()) return dictionary_.FirstVisibleNode();
    return marks_.ShownAncestor(model_.NodeOf(tree_.indexAt(QPoint(0, 0))));
}

void TWindowLoad::ExpandOneLevel(NodeId node) {
    if (model_.Rebuilding())
        pendingExpansions_.push_back(node);
    else
        tree_.expand(model_.IndexOf(node));
}
