/*
 * A dialog whose widgets are its children, deleted along with it, plus a global pointer through
 * which other code can reach the box.
 */
#pragma once
// The About box: the program's name, version and purpose.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Label1;
    QLabel* StaticText1;
    QPushButton* OKButton;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Set on the first show and never cleared.
    bool shownBefore_ = false;
};

extern TAboutBox* AboutBox;
