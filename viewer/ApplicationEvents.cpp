#include "ApplicationEvents.h"

#include <QApplication>
#include <QMenu>
#include <QStatusTipEvent>
#include <QWidget>

void TApplicationEvents::SetShowsOwnTips(QWidget* control) {
    control->setProperty(kOwnTips, true);
}

bool TApplicationEvents::ShowsOwnTips(const QWidget* widget) {
    // The event comes to a scroll area's viewport, whose parent is the control.
    for (int depth = 0; widget != nullptr && depth < 2; ++depth, widget = widget->parentWidget())
        if (widget->property(kOwnTips).toBool()) return true;
    return false;
}

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            // No pop-up hints, but for the few controls that show their own texts in full.
            return !ShowsOwnTips(qobject_cast<QWidget*>(watched));
        case QEvent::StatusTip: {
            // The commands' actions carry the buttons' hints, but a menu item shows none.
            const bool inMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
            const QString tip = inMenu ? QString() : static_cast<QStatusTipEvent*>(event)->tip();
            if (tip != hint_) {
                hint_ = tip;
                emit OnHint(hint_);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}
