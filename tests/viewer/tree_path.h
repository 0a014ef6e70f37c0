#pragma once
// Reaching a tree node by the beginnings of the captions on its way down from the top.

#include <QAbstractItemModel>
#include <QStringList>

// The node whose captions, from the top level down, start with the given texts; invalid if
// there is none.
inline QModelIndex FindByCaptions(const QAbstractItemModel& model, const QStringList& path) {
    QModelIndex at;
    for (const QString& caption : path) {
        QModelIndex found;
        for (int row = 0; row < model.rowCount(at) && !found.isValid(); ++row)
            if (model.index(row, 0, at).data().toString().startsWith(caption))
                found = model.index(row, 0, at);
        if (!found.isValid()) return {};
        at = found;
    }
    return at;
}
