#pragma once
// The details panel: six captions and six values that show the selected entry.

#include <QFrame>
#include <QLabel>
#include <array>

#include "model/dd_entry.h"

class TDetailsPanel : public QFrame {
    Q_OBJECT
  public:
    explicit TDetailsPanel(QWidget* parent = nullptr);

    void ClearTexts();  // values 1 to 6, then captions 1 to 6
    void ShowEntry(const orvalen::TDDEntry& entry);
    // After ShowEntry(entry): each value that oldEntry, the entry of the dictionary compared
    // with, holds otherwise shows the old value after the new one, and whole in its tooltip.
    void ShowOldValues(const orvalen::TDDEntry& entry, const orvalen::TDDEntry& oldEntry);
    // After ShowEntry of an entry only the dictionary at otherPath has: the kind says so.
    void ShowRemoved(const QString& otherPath);
    // After ShowEntry: what a configuration says of the entry (its full name and its type in
    // words) as the tooltip of the panel and of each value that has none of its own.
    void ShowConfiguration(const QString& tip);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QLabel* StaticText6;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static QString ValueText(const orvalen::TDDEntry& entry, std::size_t pair);
    std::array<QLabel*, 6> captions_{};
    std::array<QLabel*, 6> values_{};
};
