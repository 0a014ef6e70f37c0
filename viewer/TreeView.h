#pragma once
// The dictionary tree: dotted lines and expand boxes; a right click opens the context menu
// without moving the selection.

#include <QTreeView>

class TTreeView : public QTreeView {
    Q_OBJECT
  public:
    explicit TTreeView(QWidget* parent = nullptr);

    // The find bar shows its match in the tree while the bar has the focus.
    void SetSelectionShownWithoutFocus(bool shown);

  signals:
    void ContextMenuRequested(const QPoint& globalPos);
    void CopyRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
};
