#pragma once
// The find bar under the tree: a query typed there finds tables, fields and indexes by name or
// description as the user types.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

class TFindBar : public QWidget {
    Q_OBJECT
  public:
    explicit TFindBar(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }
    QString Query() const;
    void ShowCount(int matches, int current);  // current: 1-based, or 0 when not on a match
    QString CountText() const;
    void Open();  // shows the bar and puts the caret in it

  signals:
    void QueryChanged(const QString& query);
    void NextRequested();
    void PreviousRequested();
    void Closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // With no text selected in the box, Ctrl+C is left to the window: it copies the current
    // match's name, as in the tree.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* edit_;
    QLabel* count_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
};
