#pragma once
// Reaching a tree node by the beginnings of the captions on its way down from the top: the
// widget tests and the screenshot tool name nodes this way.

#include <QAbstractItemModel>
#include <QModelIndexList>
#include <QStringList>

// The nodes on the way down whose captions, from the top level down, start with the given
// texts, as far as there are such nodes: shorter than path where a caption matches none.
inline QModelIndexList PathByCaptions(const QAbstractItemModel& model, const QStringList& path) {
    QModelIndexList way;
    QModelIndex at;
    for (const QString& caption : path) {
        QModelIndex found;
        for (int row = 0; row < model.rowCount(at) && !found.isValid(); ++row)
            if (model.index(row, 0, at).data().toString().startsWith(caption))
                found = model.index(row, 0, at);
        if (!found.isValid()) break;
        way << found;
        at = found;
    }
    return way;
}

// The node at the end of the whole path; invalid if there is none.
inline QModelIndex FindByCaptions(const QAbstractItemModel& model, const QStringList& path) {
    const QModelIndexList way = PathByCaptions(model, path);
    return way.size() == path.size() && !way.isEmpty() ? way.back() : QModelIndex();
}
