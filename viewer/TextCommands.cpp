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
#include "entry_lines.h"

namespace {

// Takes Ctrl+wheel from a viewport before it scrolls: whole notches to zoom by.
class ZoomWheel : public QObject {
  public:
    ZoomWheel(QObject* parent, std::function<void(int delta)> zoom)
        : QObject(parent), zoom_(std::move(zoom)) {}

  protected:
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
    Wire(memDDText, &DDTextPane::DoubleClicked, &TfrmOrvalen::memDDTextDoubleClick);

    auto* wheel = new ZoomWheel(this, [this](int delta) {
        RunGuarded(this, [&] {
            // A fine-grained wheel sends parts of a notch; they add up to one.
            zoomWheel_ += delta;
            const int notches = zoomWheel_ / 120;
            zoomWheel_ -= notches * 120;
            if (notches != 0) SetZoom(zoom_ + notches);
        });
    });
    memDDText->viewport()->installEventFilter(wheel);
    TreeView1->viewport()->installEventFilter(wheel);
}

void TfrmOrvalen::memDDTextShowInTree() {
    const orvalen::NodeId node = dictionary_.Lines().AtOrAbove(memDDText->Caret());
    if (node == orvalen::kNoNode) return;  // above the first entry
    const QModelIndex index = model_->IndexOf(node);
    TreeView1->setCurrentIndex(index);
    TreeView1->scrollTo(index);
    TreeView1->setFocus(Qt::OtherFocusReason);
}

void TfrmOrvalen::memDDTextDoubleClick() {
    if (dictionary_.Lines().On(memDDText->Caret()) != orvalen::kNoNode) memDDTextShowInTree();
}

void TfrmOrvalen::GoToLine() {
    const std::optional<QString> answer = dlgGoToLine.Execute(this, memDDText->LineCount());
    if (!answer) return;
    bool isNumber = false;
    const qlonglong number = answer->trimmed().toLongLong(&isNumber);
    if (!isNumber) return;  // nowhere to go
    const auto line =
        static_cast<int>(std::clamp<qlonglong>(number - 1, 0, memDDText->LineCount() - 1));
    const int start = memDDText->LineStartPosition(line);
    memDDText->SetSelection(start, start, true);
    memDDText->setFocus(Qt::OtherFocusReason);
}

void TfrmOrvalen::ZoomIn() {
    SetZoom(zoom_ + 1);
}

void TfrmOrvalen::ZoomOut() {
    SetZoom(zoom_ - 1);
}

void TfrmOrvalen::ZoomReset() {
    SetZoom(0);
}

void TfrmOrvalen::SetZoom(int steps) {
    steps = std::clamp(steps, kMinZoom, kMaxZoom);
    if (steps == zoom_) return;
    zoom_ = steps;
    const auto sized = [&](QFont font) {
        font.setPointSize(font.pointSize() + zoom_);
        return font;
    };
    memDDText->setFont(sized(PaneFont()));
    TreeView1->setFont(sized(WindowFont()));
}
