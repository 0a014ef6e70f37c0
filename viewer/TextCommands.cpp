// The main window's commands that start from its text: from a line to its node in the tree,
// go to line, and zooming the text and the tree together.

#include <QEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "DDTextPane.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "view/entry_lines.h"

namespace {

// Takes Ctrl+wheel from a viewport before it scrolls: whole notches to zoom by.
class ZoomWheel : public QObject {
  public:
    ZoomWheel(QObject* parent, std::function<void(int delta)> zoom)
        : QObject(parent), zoom_(std::move(zoom)) {}

  protected:
    // Returning true keeps the viewport from seeing the event, so a zoom does not scroll as well.
    // A wheel turn without Ctrl returns false and scrolls as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        zoom_(wheel->angleDelta().y());
        wheel->accept();
        return true;
    }

  private:
    std::function<void(int)> zoom_;
};

}  // namespace

void TfrmOrvalen::ConnectTextCommands() {
    Wire(memDDText, &DDTextPane::ShowInTreeRequested, &TfrmOrvalen::memDDTextShowInTree);

    // One filter serves both viewports, so turning the wheel over either the text or the tree
    // zooms both. The window is its parent and deletes it.
    auto* wheel = new ZoomWheel(this, [this](int delta) {
        RunGuarded(this, [&] {
            // Fonts are set again only when the zoom reports a change.
            if (zoom_.Wheel(delta)) ApplyZoom();
        });
    });
    memDDText->viewport()->installEventFilter(wheel);
    TreeView1->viewport()->installEventFilter(wheel);
}

// Selects the entry at the caret or the nearest one above it, so the caret may stand on a line
// inside an entry. The text is then moved to that entry and the focus goes to the tree.
void TfrmOrvalen::memDDTextShowInTree() {
    const orvalen::NodeId node = dictionary_.Lines().AtOrAbove(memDDText->Caret());
    if (node == orvalen::kNoNode) return;  // above the first entry
    const QModelIndex index = model_->IndexOf(node);
    TreeView1->setCurrentIndex(index);
    TreeView1->scrollTo(index);
    ShowEntryNearTop(index);
    TreeView1->setFocus(Qt::OtherFocusReason);
}

void TfrmOrvalen::GoToLine() {
    const int caretLine = memDDText->LineFromPosition(memDDText->Caret());
    const std::optional<QString> answer =
        dlgGoToLine.Execute(this, memDDText->LineCount(), caretLine);
    if (!answer) return;
    const std::optional<int> line =
        orvalen::GoToLineTarget(answer->toUtf8().toStdString(), memDDText->LineCount());
    if (!line) return;  // nowhere to go
    const int start = memDDText->LineStartPosition(*line);
    memDDText->SetSelection(start, start, false);
    // Where find and "Показать в дереве" put a line, so that the eye finds it in one place.
    memDDText->ShowLineNearTop(*line);
    memDDText->setFocus(Qt::OtherFocusReason);
}

void TfrmOrvalen::ZoomIn() {
    if (zoom_.In()) ApplyZoom();
}

void TfrmOrvalen::ZoomOut() {
    if (zoom_.Out()) ApplyZoom();
}

void TfrmOrvalen::ZoomReset() {
    if (zoom_.Reset()) ApplyZoom();
}

void TfrmOrvalen::ApplyZoom() {
    // Each size is computed from the unzoomed font, so steps do not pile up: with a 9 point font,
    // two steps give 11, and going back to one gives 10.
    const auto sized = [&](QFont font) {
        font.setPointSize(font.pointSize() + zoom_.Steps());
        return font;
    };
    memDDText->setFont(sized(PaneFont()));
    TreeView1->setFont(sized(WindowFont()));
}

void TfrmOrvalen::ShowEntryNearTop(const QModelIndex& node) {
    // A node without an entry leaves the text where it is.
    const std::optional<orvalen::TDDEntry> entry = model_->EntryOf(node);
    if (entry) memDDText->ShowLineNearTop(memDDText->LineFromPosition(entry->TextPos));
}
