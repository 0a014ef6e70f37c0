#pragma once
// The main window as the widget tests drive it: shown and exposed, its error boxes recorded
// instead of shown, the open and print dialogs without test answers. A test class derives from
// it after QObject, and calls OpenWindow from init() and CloseWindow from cleanup().

#include <QModelIndex>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>

#include "DictTreeModel.h"
#include "Orvalen.h"
#include "tree_path.h"

// A path as LoadDD takes it: in the file system's encoding.
std::string Native(const QString& path);

struct ErrorBoxes {
    QStringList titles;
    QStringList texts;
};

class WindowFixture {
  protected:
    // A fresh window of this size, shown, with no error boxes yet; false when it is not
    // exposed in time.
    [[nodiscard]] bool OpenWindow(QSize size = {1000, 700});
    // The same window made the active one, as for keys typed into it; false when it is not
    // active in time.
    [[nodiscard]] bool OpenActiveWindow();
    // Closes the window, and gives the error box and the dialogs back to the program.
    void CloseWindow();

    DictTreeModel* Model() const { return window->TreeModel(); }
    // The details panel's six captions and six values, pair by pair.
    QStringList PanelCaptions() const;
    QStringList PanelValues() const;
    // What Ctrl+C in the tree leaves on the clipboard with node current; "unchanged" when the
    // node copies nothing.
    QString CopyOf(const QModelIndex& node);
    // Drags url onto the window and drops it there; false when the window refuses the drag
    // (nothing is dropped then).
    [[nodiscard]] bool Drop(const QUrl& url);
    // The node reached by following child captions that start with the given texts.
    QModelIndex Find(const QStringList& path) const { return FindByCaptions(*Model(), path); }

    std::unique_ptr<TfrmOrvalen> window;
    ErrorBoxes errors;  // those of the window's life, in order
};
