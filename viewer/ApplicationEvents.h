#pragma once
// Application-wide events: the hint of whatever is under the mouse, and no pop-up tool tips
// but those of the controls that show their own cut texts in full.

#include <QObject>
#include <QString>

class QWidget;

class TApplicationEvents : public QObject {
    Q_OBJECT
  public:
    explicit TApplicationEvents(QObject* parent = nullptr);

    // The control (and its viewport) shows the tool tips it sets itself.
    static void SetShowsOwnTips(QWidget* control);
    static bool ShowsOwnTips(const QWidget* widget);

  signals:
    void OnHint(const QString& hint);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static constexpr const char* kOwnTips = "orvalenShowsOwnTips";
    QString hint_;
};
