#pragma once
// The main window: tree, text pane, details panel, tool bar, menus and status bar.

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "ErrorBox.h"
#include "NativePaths.h"
#include "PrintJob.h"
#include "Startup.h"
#include "TreeComparison.h"
#include "WindowConfiguration.h"
#include "WindowLoad.h"
#include "Wire.h"
#include "loaded_dictionary.h"
#include "model/load_target.h"
#include "view/text_commands.h"

class DDTextPane;
class DictTreeModel;
class QAction;
class QMenu;
class QMenuBar;
class QPrinter;
class QSplitter;
class QToolBar;
class QToolButton;
class TApplicationEvents;
class TDetailsPanel;
class TFindBar;
class TQueryWindow;
class TStatusBar;
class TTreeFind;
class TTreeView;

class TfrmOrvalen : public QMainWindow,
                    private ILoadedWindow,
                    private IComparedWindow,
                    private IConfiguredWindow {
    Q_OBJECT
  public:
    explicit TfrmOrvalen(QWidget* parent = nullptr);
    ~TfrmOrvalen() override;

    // Loads the dictionary at path (file system bytes) into the caption, the pane and the tree.
    void LoadDD(const std::string& path);

    // Creation handler: loads the file that the command-line arguments name, if any.
    void FormCreate(const std::vector<std::string>& arguments);

    // Handlers, named after the form's components and events.
    void tbOpenDDClick();  // "Открыть" (button and "&Открыть"): the open dialog, then the load
    void N1Click();  // "Развернуть все": the top row's node and all beneath it open
    void N2Click();  // "Свернуть все": the top row's node and all beneath it close
    void ToolButton2Click();  // the "?" button and "О программе...": the About box
    void N3Click();           // "Печать структуры БД": greyed, empty on purpose
    void N13Click();          // "&Выход": closes the window, which ends the program
    void TreeView1Change(const QModelIndex& node);     // selection: the panel and the highlight
    void StatusBar1Resize();                           // panel 0 takes what the others leave
    void ApplicationEvents1Hint(const QString& hint);  // the hint into panel 0
    // The text pane's keys, mouse, text and selection: each shows the caret position.
    void memDDTextKeyDown();
    void memDDTextKeyPress();
    void memDDTextKeyUp();
    void memDDTextMouseDown();
    void memDDTextMouseUp();
    void memDDTextChange();
    void memDDTextSelectionChange();
    void tbPrintClick();  // "Печать" (button and "Печать текста DD"): the print dialog, the job

    // Beyond the basic window: find, copy of a node's name, files dropped on the window.
    void ShowFindBar();
    void FindQueryChanged(const QString& query);
    void FindNext();
    void FindPrevious();
    void TreeView1Copy();
    // What Ctrl+C copies for a node: a table's name, or table.field / table.index.
    QString CopyText(const QModelIndex& node) const;

    // The query window, made on first use; a code or a message there selects its node.
    void ShowQueryWindow();
    void QueryWindowSelect(orvalen::NodeId node);
    // The current node as a query: a table's SELECT, a field with its table and description.
    void CopyAsQuery();
    TQueryWindow* QueryWindow() const { return queryWindow_; }

    // The tree compared with another dictionary chosen in the open dialog: the marks say what
    // the open dictionary has that the other lacks (+), holds otherwise (~) or under another
    // name (>); what only the other has stands among the tree's rows as a ghost node, greyed
    // and struck through (−), where it would hang.
    void CompareWith();
    void NextChange();
    void PreviousChange();
    void ShowChangesOnly(bool only);  // the tree shows only the marked nodes
    void CloseComparison();
    const orvalen::ComparisonMarks& Marks() const { return comparison_->Marks(); }

    // A configuration (1Cv7.MD) for the open dictionary, chosen in its own open dialog, which
    // starts in the dictionary's folder with the 1Cv7.MD there chosen, whatever the case of its
    // name, or with no name where there is none: the tree shows the full names the dictionary cut,
    // its enumerations and periodic attributes, the panel a field's type in words, and find matches
    // its names. Loading another dictionary drops it.
    void OpenConfiguration();
    void LoadConfiguration(const std::string& path);
    // The file named 1Cv7.MD in any case beside a dictionary at dictionaryPath, or empty when
    // the folder has none.
    static QString ConfigurationBeside(const QString& dictionaryPath);
    const orvalen::ConfigPairing* Pairing() const { return config_->Pairing(); }
    // "Перейти к ссылке": from a reference field to the table its values are in.
    void FollowReference();

    // From the text to the tree, go to line, zoom (this run only).
    void memDDTextShowInTree();  // the node of the caret's entry line, or the nearest above
    void GoToLine();             // asks for a line number, counted from 0 as the status bar counts
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    // Points added to the pane's and the tree's own font sizes.
    int Zoom() const { return zoom_.Steps(); }
    static constexpr int kMinZoom = orvalen::ZoomSteps::kMin;
    static constexpr int kMaxZoom = orvalen::ZoomSteps::kMax;

    // Components, named as on the form.
    QToolBar* ToolBar1;
    QToolButton* tbOpenDD;     // "Открыть"
    QAction* ToolButton3;      // separator
    QToolButton* tbPrint;      // "Печать", with pmPrint on its arrow
    QAction* ToolButton1;      // separator
    QToolButton* ToolButton2;  // "?": the About box
    TTreeView* TreeView1;
    QSplitter* Splitter1;
    DDTextPane* memDDText;  // the dictionary's text
    TDetailsPanel* Panel1;  // the details panel
    TStatusBar* StatusBar1;
    QMenuBar* MainMenu1;
    QMenu* N4;          // "&Файл"
    QAction* N9;        // "&Открыть"
    QAction* N10;       // separator
    QAction* N11;       // "&Печать", greyed
    QAction* N12;       // separator
    QAction* N13;       // "&Выход"
    QAction* N5;        // "Действия", greyed, no items
    QMenu* N6;          // "&?"
    QAction* N7;        // a leading separator, which the menu hides
    QAction* N8;        // "О программе..."
    QMenu* PopupMenu1;  // the tree's context menu
    QAction* N1;        // "Развернуть все"
    QAction* N2;        // "Свернуть все"
    QMenu* pmPrint;     // the print button's drop-down menu
    QAction* DD1;       // "Печать текста DD"
    QAction* N3;        // "Печать структуры БД", greyed
    // "Сервис": the commands beyond the basic window, each shown with its key.
    QMenu* mnService;
    QAction* acFind;               // "Найти…"
    QAction* acFindNext;           // "Найти далее"
    QAction* acFindPrevious;       // "Найти ранее"
    QAction* acCopyName;           // "Копировать имя"
    QAction* acShowInTree;         // "Показать в дереве"
    QAction* acGoToLine;           // "Перейти к строке…"
    QAction* acZoomIn;             // "Крупнее"
    QAction* acZoomOut;            // "Мельче"
    QAction* acZoomReset;          // "Обычный размер"
    QAction* acQuery;              // "Запрос…"
    QAction* acCopyAsQuery;        // "Копировать как запрос"
    QAction* acCompare;            // "Сравнить с…"
    QAction* acNextChange;         // "Следующее изменение"
    QAction* acPreviousChange;     // "Предыдущее изменение"
    QAction* acChangesOnly;        // "Только изменения"
    QAction* acCloseComparison;    // "Закрыть сравнение"
    QAction* acOpenConfiguration;  // "Открыть конфигурацию…"
    QAction* acFollowReference;    // "Перейти к ссылке"
    TOpenDialog odOpenDD;          // the open dialog
    TOpenDialog odCompare;         // "Сравнить с": the other dictionary
    TOpenDialog odOpenMD;          // the configuration's open dialog
    TPrintDialog pdPrint;          // the print dialog
    TLineDialog dlgGoToLine;
    std::vector<QIcon> ImageList1;  // the tool bar's pictures
    std::vector<QIcon> ImageList2;  // the tree's pictures, by image index
    TApplicationEvents* ApplicationEvents1;
    TFindBar* FindBar;

    DictTreeModel* TreeModel() const { return model_; }
    QPrinter& Printer();

    // No context menu on the tool bar and the menu bar.
    QMenu* createPopupMenu() override;

    // Adds a command to "Сервис": its caption, its keys (the menu shows the first) and its
    // handler, wired as every handler is. The action belongs to the window, so its keys work
    // wherever the focus is, except where the focused control takes the same key itself.
    template <typename Handler>
    QAction* AddCommand(const QString& caption, const QList<QKeySequence>& keys, Handler handler) {
        QAction* action = NewServiceAction(caption, keys);
        Wire(action, &QAction::triggered, handler);
        return action;
    }

    // Connects a signal to a handler: a member of this window or any callable, taking the
    // signal's arguments or none. The handler runs guarded: an exception that ends it is shown
    // in the error box and the window goes on.
    template <typename Sender, typename Owner, typename... Args, typename Handler>
    void Wire(Sender* sender, void (Owner::*signal)(Args...), Handler handler) {
        ::Wire(this, sender, signal, std::move(handler));
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // What the window does in a load beside its tree and its text.
    void ShowCaption(const QString& caption) override;
    bool ReleaseDerived() noexcept override;
    void RestoreDerived(bool had) override;
    void DropNodeState() override;
    void RowsRebuilt() override;
    void LoadEnded() noexcept override;

    QAction* NewServiceAction(const QString& caption, const QList<QKeySequence>& keys);

    void Splitter1Moved();
    void CreateActions();
    void CreateServiceMenu();
    void CreateToolBar();
    void CreateClientArea();
    void ConnectHandlers();
    void ConnectTextCommands();
    void ApplyZoom();
    void ShowCaretPosition();
    // The node's entry line near the top of the text pane, its start in view: a table's fields
    // show below it.
    void ShowEntryNearTop(const QModelIndex& node);
    void TreeView1ExpansionChanged(const QModelIndex& index, bool subtree);
    QModelIndex TopRowNode() const;
    // What the window does for the comparison beside its tree.
    void StepOffAdded() override;
    bool HideConfiguration() override;
    void ShowConfiguration(bool withRows) override;
    void ShowSelected() override;
    bool SelectsBesideTree() const override;
    // What the window does for the configuration beside its tree.
    bool Compared() const override;
    void PairQueries(const orvalen::ConfigPairing* pairing, bool refresh) noexcept override;
    void Refind() override;

    orvalen::LoadedDictionary dictionary_;  // what the last load produced
    DictTreeModel* model_;
    std::unique_ptr<TWindowLoad> load_;
    std::unique_ptr<QPrinter> printer_;
    TPrintJob printJob_;
    QString openPath_;  // of the dictionary the last load that ended read
    orvalen::ZoomSteps zoom_;
    std::unique_ptr<TTreeFind> find_;
    TQueryWindow* queryWindow_ = nullptr;
    std::unique_ptr<TTreeComparison> comparison_;
    std::unique_ptr<TWindowConfiguration> config_;
};

extern TfrmOrvalen* frmOrvalen;
