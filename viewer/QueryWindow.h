#pragma once
// The query window: a query pasted or typed there is shown annotated with the meanings of its
// codes, or with its metanames resolved to codes, as it is edited, with its warnings and
// errors beside it. What it decides is the core's QueryController; this is its widgets.

#include <QPlainTextEdit>
#include <QWidget>
#include <exception>
#include <vector>

#include "loaded_dictionary.h"
#include "query/query_controller.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTimer;

// The result as shown: a line longer than kFoldChars is folded into lines of at most so many
// characters, since the widget lays a line out whole and a line of megabytes (a table joined
// under 100,000 aliases) froze the window for seconds on every answer. The folds are the
// widget's alone: positions, copying a selection and Shown() are those of the result itself.
class TQueryResultEdit : public QPlainTextEdit {
  public:
    static constexpr int kFoldChars = 1000;
    using QPlainTextEdit::QPlainTextEdit;
    void Show(const QString& text);
    // The result without the folds.
    QString Shown() const;
    // The result's position of a position of the widget, and back.
    int ResultPosition(int widgetPosition) const;
    int WidgetPosition(int resultPosition) const;

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // Without the folds in [from, to) of the widget's text.
    QString Unfolded(int from, int to) const;
    std::vector<int> folds_;  // the widget's positions of the breaks it added, ascending
};

class TQueryWindow : public QWidget {
    Q_OBJECT
  public:
    // Reads the dictionary the main window holds, whatever it loads later; nothing is answered
    // before Refresh.
    TQueryWindow(orvalen::LoadedDictionary& dictionary, QWidget* parent);

    // The query answered anew: after an edit, a change of direction, a load, failed or not. An
    // answer that cannot be made (short of memory) leaves the result empty, nothing in it
    // naming a node, and says why among the messages.
    void Refresh() noexcept;
    // The query edited: answered at once when the last answer was quick, else once the typing
    // pauses, so that no key waits for a long query's answer.
    void Edited();
    bool AnswerPending() const;
    // The configuration paired with the dictionary, or none: the queries are read with it from
    // the next Refresh on. It outlives its use here.
    void SetPairing(const orvalen::ConfigPairing* pairing) { pairing_ = pairing; }
    // The result on the clipboard; nothing when it has errors.
    void CopyResult();
    // What a click at a position of the result, or on a message, selects.
    void ResultClicked(int position);
    void MessageClicked(int row);

    QPlainTextEdit* QueryEdit() const { return query_; }
    TQueryResultEdit* ResultEdit() const { return result_; }
    QListWidget* MessageList() const { return messages_; }
    QRadioButton* ToNames() const { return toNames_; }
    QRadioButton* ToCodes() const { return toCodes_; }
    QRadioButton* ToNamesAgain() const { return toNamesAgain_; }
    QPushButton* CopyButton() const { return copy_; }
    const orvalen::QueryController& Controller() const { return controller_; }

  signals:
    // A code or a message names this node: the main window selects it.
    void NodeRequested(quint32 node);
    // A click on the result, at this position of its text.
    void ResultClickedAt(int position);
    void Hidden();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Escape closes it

  private:
    void Show();
    void ShowFailure(const std::exception* error) noexcept;

    orvalen::LoadedDictionary& dictionary_;
    const orvalen::ConfigPairing* pairing_ = nullptr;
    QTimer* pending_;
    qint64 lastAnswerMs_ = 0;
    orvalen::QueryController controller_;
    QRadioButton* toNames_;
    QRadioButton* toCodes_;
    QRadioButton* toNamesAgain_;
    QPushButton* copy_;
    QPlainTextEdit* query_;
    TQueryResultEdit* result_;
    QListWidget* messages_;
    QLabel* summary_;
};
