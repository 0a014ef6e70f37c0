#pragma once
// Application-wide events: the hint of whatever is under the mouse, and no pop-up tool tips.

#include <QObject>
#include <QString>

class TApplicationEvents : public QObject {
    Q_OBJECT
  public:
    explicit TApplicationEvents(QObject* parent = nullptr);

  signals:
    void OnHint(const QString& hint);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString hint_;
};
