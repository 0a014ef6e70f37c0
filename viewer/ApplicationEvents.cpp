#include "ApplicationEvents.h"

#include <QApplication>
#include <QMenu>
#include <QStatusTipEvent>

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip:
            return true;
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
