#pragma once
// The window's configuration (1Cv7.MD): read for the open dictionary, paired with it, its nodes
// among the tree's rows, its names in find and its notes in the panel and the status bar.

#include <QModelIndex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_nodes.h"
#include "config/config_pairing.h"
#include "config/configuration.h"

class DDTextPane;
class DictTreeModel;
class QAction;
class QWidget;
class TDetailsPanel;
class TOpenDialog;
class TStatusBar;
class TTreeView;

// What the window does for the configuration beside its tree.
class IConfiguredWindow {
  public:
    // Whether a comparison is shown, which keeps the configuration's nodes out of the rows.
    virtual bool Compared() const = 0;
    // The query window, if any, told of the pairing (none once it goes), answering anew on refresh.
    virtual void PairQueries(const orvalen::ConfigPairing* pairing, bool refresh) noexcept = 0;
    // What find matches, found anew while the find bar is shown.
    virtual void Refind() = 0;
    // The panel and the highlight of the node selected, shown anew.
    virtual void ShowSelected() = 0;

  protected:
    ~IConfiguredWindow() = default;
};

class TWindowConfiguration {
  public:
    struct Parts {
        DictTreeModel& model;
        TTreeView& tree;
        TStatusBar& status;
        TDetailsPanel& panel;
        DDTextPane& pane;
        TOpenDialog& dialog;  // the configuration's open dialog
        QWidget& owner;       // what the dialog opens over
    };
    // showNearTop(index): the node's entry line near the top of the text pane.
    TWindowConfiguration(Parts parts, IConfiguredWindow& window,
                         std::function<void(const QModelIndex&)> showNearTop);
    // "Перейти к ссылке", enabled while there is a configuration.
    void SetCommand(QAction* follow);

    // The file named 1Cv7.MD in any case beside a dictionary at dictionaryPath, or empty when
    // the folder has none.
    static QString Beside(const QString& dictionaryPath);
    const orvalen::ConfigPairing* Pairing() const { return pairing_.get(); }

    // The open dialog in the folder of the dictionary at openPath, then the load.
    void Open(const QString& openPath);
    void Load(const std::string& path);
    // The configuration's nodes taken out of the tree's rows and it forgotten; the rows laid
    // out again unless a load is rebuilding them.
    void Drop() noexcept;
    // From a reference field to the table its values are in.
    void FollowReference();
    // What find matches in the configuration beyond the dictionary's names; none without one.
    std::optional<std::vector<orvalen::NodeId>> Matches(const std::string& text) const;

    // Off a node of the configuration, onto the node of the dictionary it hangs under.
    void StepOffAdded();
    // The configuration's nodes taken out of the tree's rows; returns whether there were any.
    bool Hide();
    // ... and back, and with withRows among the rows again.
    void Show(bool withRows);

    // The hint of an added node selected: what it is.
    void ShowAdded(orvalen::NodeId node);
    // The pairing's note of a node selected, and its comment, in the panel.
    void ShowNote(orvalen::NodeId node);
    // What the status bar said of the node selected no longer holds.
    void ForgetNodeHint();

  private:
    void ShowNodeHint(const QString& hint);

    Parts parts_;
    IConfiguredWindow& window_;
    std::function<void(const QModelIndex&)> showNearTop_;
    QAction* follow_ = nullptr;
    std::unique_ptr<orvalen::Configuration> config_;
    std::unique_ptr<orvalen::ConfigPairing> pairing_;
    std::unique_ptr<orvalen::ConfigNodes> configNodes_;
    QString configHint_;  // what the status bar says of the configuration
    QString nodeHint_;    // what it says of the node selected: an added one, a reference not
                          // followed; it goes with that selection
};
