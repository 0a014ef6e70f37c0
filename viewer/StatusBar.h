/*
 * Declares a status bar whose panels are known by their index in the order they were added. An
 * index must lie between 0 and PanelCount() - 1.
 */
#pragma once
// A status bar of fixed-width panels; the last one reaches to the bar's right end.

#include <QString>
#include <QWidget>
#include <vector>

class TStatusBar : public QWidget {
    Q_OBJECT
  public:
    enum class Bevel { None, Lowered };
    explicit TStatusBar(QWidget* parent = nullptr);

    void AddPanel(int width, Bevel bevel);
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    int PanelWidth(int i) const { return panels_[static_cast<std::size_t>(i)].width; }
    void SetPanelWidth(int i, int width);
    QString PanelText(int i) const { return panels_[static_cast<std::size_t>(i)].text; }
    void SetPanelText(int i, const QString& text);
    QRect PanelRect(int i) const;

  signals:
    void Resized();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Panel {
        // Not used for the panel's rectangle while the panel is last, though PanelWidth still
        // returns it.
        int width;
        Bevel bevel;
        QString text;
    };
    std::vector<Panel> panels_;
};
