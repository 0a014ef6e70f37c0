#include "Orvalen.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "ApplicationEvents.h"
#include "Cp1251Qt.h"
#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Fonts.h"
#include "NativePaths.h"
#include "Pictures.h"
#include "PrintJob.h"
#include "QueryWindow.h"
#include "StatusBar.h"
#include "ToolBarStyle.h"
#include "TreeComparison.h"
#include "TreeFind.h"
#include "TreeItemDelegate.h"
#include "TreeView.h"
#include "WindowConfiguration.h"
#include "abbox.h"
#include "find/config_find.h"

TfrmOrvalen* frmOrvalen = nullptr;

using orvalen::kNoNode;
using orvalen::NodeId;

// The pictures are compiled into orvalen_viewer, a static library: nothing in the program
// refers to their registration code, so the linker would drop it and every ":/" path would
// come out empty. Naming the resource here keeps it, for the program, the widget tests and
// the tools alike.
static void InitResources() {
    Q_INIT_RESOURCE(orvalen);
}

TfrmOrvalen::TfrmOrvalen(QWidget* parent) : QMainWindow(parent) {
    InitResources();
    frmOrvalen = this;
    setObjectName(QStringLiteral("frmOrvalen"));
    setWindowTitle(QStringLiteral("Orvalen (no ready)"));
    setWindowIcon(Picture(":/icons/orvalen.svg"));
    setGeometry(205, 146, 696, 480);
    setFont(WindowFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    ImageList1 = {Picture(":/toolbar/open.svg"), Picture(":/toolbar/help.svg"),
                  Picture(":/toolbar/print.svg")};
    ImageList2 = TreePictures();

    CreateActions();
    CreateToolBar();
    CreateClientArea();
    comparison_ = std::make_unique<TTreeComparison>(
        TTreeComparison::Parts{*model_, *TreeView1, *StatusBar1, *Panel1, *memDDText},
        static_cast<IComparedWindow&>(*this),
        [this](const QModelIndex& node) { find_->Reveal(node); });
    config_ = std::make_unique<TWindowConfiguration>(
        TWindowConfiguration::Parts{*model_, *TreeView1, *StatusBar1, *Panel1, *memDDText, odOpenMD,
                                    *this},
        static_cast<IConfiguredWindow&>(*this),
        [this](const QModelIndex& node) { ShowEntryNearTop(node); });
    load_ = std::make_unique<TWindowLoad>(static_cast<ILoadedWindow&>(*this), dictionary_, *model_,
                                          *TreeView1, *memDDText, comparison_->Marks());
    find_ = std::make_unique<TTreeFind>(
        dictionary_, *model_, *TreeView1, *FindBar,
        [this](const std::string& text) { return config_->Matches(text); },
        [this](const QModelIndex& node) { ShowEntryNearTop(node); });
    ApplicationEvents1 = new TApplicationEvents(this);
    // A cut description in the tree and a procedure's source in the panel show whole there.
    TApplicationEvents::SetShowsOwnTips(TreeView1);
    for (QLabel* value : {Panel1->StaticText1, Panel1->StaticText2, Panel1->StaticText3,
                          Panel1->StaticText4, Panel1->StaticText5, Panel1->StaticText6})
        TApplicationEvents::SetShowsOwnTips(value);
    ConnectHandlers();
    config_->SetCommand(acFollowReference);
}

TfrmOrvalen::~TfrmOrvalen() {
    if (frmOrvalen == this) frmOrvalen = nullptr;
}

void TfrmOrvalen::CreateActions() {
    MainMenu1 = menuBar();
    N4 = MainMenu1->addMenu(QStringLiteral("&Файл"));
    N9 = N4->addAction(QStringLiteral("&Открыть"));
    N9->setObjectName(QStringLiteral("N9"));
    N10 = N4->addSeparator();
    N11 = N4->addAction(QStringLiteral("&Печать"));
    N11->setEnabled(false);
    N12 = N4->addSeparator();
    N13 = N4->addAction(QStringLiteral("&Выход"));
    N5 = MainMenu1->addAction(QStringLiteral("Действия"));
    N5->setEnabled(false);
    mnService = MainMenu1->addMenu(QStringLiteral("&Сервис"));
    mnService->setObjectName(QStringLiteral("mnService"));
    N6 = MainMenu1->addMenu(QStringLiteral("&?"));
    N7 = N6->addSeparator();  // a leading separator: the menu hides it
    N8 = N6->addAction(QStringLiteral("О программе..."));
    N8->setObjectName(QStringLiteral("N8"));

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("Развернуть все"));
    N2 = PopupMenu1->addAction(QStringLiteral("Свернуть все"));

    pmPrint = new QMenu(this);
    DD1 = pmPrint->addAction(QStringLiteral("Печать текста &DD"));
    DD1->setObjectName(QStringLiteral("DD1"));
    N3 = pmPrint->addAction(QStringLiteral("Печать структуры БД"));
    N3->setEnabled(false);
}

void TfrmOrvalen::CreateToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    // Each command is one action, shared by its menu item and its button: the button shows the
    // action's icon and takes its caption from the icon text, its hint from the status tip.
    const auto button = [this](const char* name, QAction* action, const QString& caption,
                               const QString& hint, const QIcon& icon) {
        action->setIcon(icon);
        action->setIconVisibleInMenu(false);
        action->setIconText(caption);
        action->setStatusTip(hint);
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        return b;
    };
    tbOpenDD = button("tbOpenDD", N9, QStringLiteral("Открыть"),
                      QStringLiteral("Открыть словарь данных"), ImageList1[0]);
    tbPrint =
        button("tbPrint", DD1, QStringLiteral("Печать"), QStringLiteral("Печать"), ImageList1[2]);
    tbPrint->setPopupMode(QToolButton::MenuButtonPopup);
    tbPrint->setMenu(pmPrint);
    tbPrint->setFixedSize(36, 22);
    ToolButton2 = button("ToolButton2", N8, QStringLiteral("tbHelp"), QString(), ImageList1[1]);

    ToolBar1->addWidget(tbOpenDD);
    ToolButton3 = ToolBar1->addSeparator();
    ToolBar1->addWidget(tbPrint);
    ToolButton1 = ToolBar1->addSeparator();
    ToolBar1->addWidget(ToolButton2);

    // 24 pixels high, the buttons from the left edge, as far as the application's style lets:
    // the proxy takes the style's margins and spacing away, for the bar and its separators.
    auto* style = new TToolBarStyle;
    style->setParent(ToolBar1);  // a widget does not own its style
    ToolBar1->setStyle(style);
    for (QAction* separator : {ToolButton3, ToolButton1})
        ToolBar1->widgetForAction(separator)->setStyle(style);
    ToolBar1->setFixedHeight(24);
}

void TfrmOrvalen::CreateClientArea() {
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, client);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(6);
    Splitter1->setOpaqueResize(false);  // a line while dragging, applied on release
    Splitter1->setChildrenCollapsible(false);

    model_ = new DictTreeModel(dictionary_, this);
    model_->SetImages(ImageList2);
    // The tree, with the find bar under it (hidden until asked for).
    auto* treeColumn = new QWidget(Splitter1);
    auto* treeLayout = new QVBoxLayout(treeColumn);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    TreeView1 = new TTreeView(treeColumn);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setModel(model_);
    TreeView1->setItemDelegate(new TTreeItemDelegate(TreeView1));
    FindBar = new TFindBar(treeColumn);
    treeLayout->addWidget(TreeView1, 1);
    treeLayout->addWidget(FindBar);
    treeColumn->setMinimumWidth(1);  // dragged to 30 pixels or less, it closes

    memDDText = new DDTextPane(Splitter1);
    memDDText->setObjectName(QStringLiteral("memDDText"));
    memDDText->setFont(PaneFont());
    memDDText->setMinimumWidth(30);
    memDDText->SetPlainText(orvalen::Utf8ToCp1251("Orvalen\r\n© 2026 Orvalen developers"));

    Splitter1->addWidget(treeColumn);
    Splitter1->addWidget(memDDText);
    Splitter1->setCollapsible(0, true);
    Splitter1->setCollapsible(1, false);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({246, 444});

    Panel1 = new TDetailsPanel(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1 = new TStatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->AddPanel(50, TStatusBar::Bevel::None);
    StatusBar1->AddPanel(80, TStatusBar::Bevel::Lowered);
    StatusBar1->AddPanel(50, TStatusBar::Bevel::Lowered);

    layout->addWidget(Splitter1, 1);
    layout->addWidget(Panel1);
    layout->addWidget(StatusBar1);
    setCentralWidget(client);

    setTabOrder(TreeView1, memDDText);
    setAcceptDrops(true);
    Panel1->setFocusPolicy(Qt::NoFocus);
    ToolBar1->setFocusPolicy(Qt::NoFocus);
    for (QToolButton* b : {tbOpenDD, tbPrint, ToolButton2}) b->setFocusPolicy(Qt::NoFocus);
}

void TfrmOrvalen::ConnectHandlers() {
    Wire(N9, &QAction::triggered, &TfrmOrvalen::tbOpenDDClick);
    Wire(N13, &QAction::triggered, &TfrmOrvalen::N13Click);
    Wire(N8, &QAction::triggered, &TfrmOrvalen::ToolButton2Click);
    Wire(N1, &QAction::triggered, &TfrmOrvalen::N1Click);
    Wire(N2, &QAction::triggered, &TfrmOrvalen::N2Click);
    Wire(DD1, &QAction::triggered, &TfrmOrvalen::tbPrintClick);
    Wire(N3, &QAction::triggered, &TfrmOrvalen::N3Click);
    Wire(StatusBar1, &TStatusBar::Resized, &TfrmOrvalen::StatusBar1Resize);
    Wire(Splitter1, &QSplitter::splitterMoved, &TfrmOrvalen::Splitter1Moved);
    Wire(memDDText, &DDTextPane::KeyDown, &TfrmOrvalen::memDDTextKeyDown);
    Wire(memDDText, &DDTextPane::KeyPress, &TfrmOrvalen::memDDTextKeyPress);
    Wire(memDDText, &DDTextPane::KeyUp, &TfrmOrvalen::memDDTextKeyUp);
    Wire(memDDText, &DDTextPane::MouseDown, &TfrmOrvalen::memDDTextMouseDown);
    Wire(memDDText, &DDTextPane::MouseUp, &TfrmOrvalen::memDDTextMouseUp);
    Wire(memDDText, &DDTextPane::TextChanged, &TfrmOrvalen::memDDTextChange);
    Wire(memDDText, &DDTextPane::SelectionChanged, &TfrmOrvalen::memDDTextSelectionChange);
    Wire(ApplicationEvents1, &TApplicationEvents::OnHint, &TfrmOrvalen::ApplicationEvents1Hint);

    // The panel follows the node shown as selected, which is not always the current one.
    Wire(TreeView1->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
        const QModelIndexList selected = TreeView1->selectionModel()->selectedIndexes();
        TreeView1Change(selected.isEmpty() ? QModelIndex() : selected.constFirst());
    });
    Wire(TreeView1, &TTreeView::ContextMenuRequested,
         [this](const QPoint& at) { PopupMenu1->exec(at); });
    Wire(TreeView1, &TTreeView::CopyRequested, &TfrmOrvalen::TreeView1Copy);
    Wire(TreeView1, &TTreeView::ExpansionChanged, &TfrmOrvalen::TreeView1ExpansionChanged);
    Wire(FindBar, &TFindBar::QueryChanged, &TfrmOrvalen::FindQueryChanged);
    Wire(FindBar, &TFindBar::NextRequested, &TfrmOrvalen::FindNext);
    Wire(FindBar, &TFindBar::PreviousRequested, &TfrmOrvalen::FindPrevious);
    Wire(FindBar, &TFindBar::Closed, [this] {
        TreeView1->SetSelectionShownWithoutFocus(false);
        TreeView1->setFocus();
    });
    ConnectTextCommands();
    CreateServiceMenu();
}

void TfrmOrvalen::CreateServiceMenu() {
    // One line a command, in the menu's order.
    acFind = AddCommand(QStringLiteral("Найти…"), {QKeySequence::Find}, &TfrmOrvalen::ShowFindBar);
    acFindNext = AddCommand(QStringLiteral("Найти далее"), {QKeySequence(Qt::Key_F3)},
                            &TfrmOrvalen::FindNext);
    acFindPrevious = AddCommand(QStringLiteral("Найти ранее"),
                                {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, &TfrmOrvalen::FindPrevious);
    mnService->addSeparator();
    acCopyName = AddCommand(QStringLiteral("Копировать имя"), {QKeySequence::Copy},
                            &TfrmOrvalen::TreeView1Copy);
    acShowInTree =
        AddCommand(QStringLiteral("Показать в дереве"), {QKeySequence(Qt::CTRL | Qt::Key_T)},
                   &TfrmOrvalen::memDDTextShowInTree);
    acGoToLine = AddCommand(QStringLiteral("Перейти к строке…"),
                            {QKeySequence(Qt::CTRL | Qt::Key_G)}, &TfrmOrvalen::GoToLine);
    mnService->addSeparator();
    // Ctrl+= as well: + unshifted.
    acZoomIn = AddCommand(QStringLiteral("Крупнее"),
                          {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                          &TfrmOrvalen::ZoomIn);
    acZoomOut =
        AddCommand(QStringLiteral("Мельче"), {QKeySequence::ZoomOut}, &TfrmOrvalen::ZoomOut);
    acZoomReset = AddCommand(QStringLiteral("Обычный размер"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                             &TfrmOrvalen::ZoomReset);
    mnService->addSeparator();
    acQuery = AddCommand(QStringLiteral("Запрос…"), {QKeySequence(Qt::CTRL | Qt::Key_E)},
                         &TfrmOrvalen::ShowQueryWindow);
    acCopyAsQuery =
        AddCommand(QStringLiteral("Копировать как запрос"),
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)}, &TfrmOrvalen::CopyAsQuery);
    mnService->addSeparator();
    acCompare = AddCommand(QStringLiteral("Сравнить с…"), {QKeySequence(Qt::CTRL | Qt::Key_D)},
                           &TfrmOrvalen::CompareWith);
    acNextChange = AddCommand(QStringLiteral("Следующее изменение"), {QKeySequence(Qt::Key_F7)},
                              &TfrmOrvalen::NextChange);
    acPreviousChange =
        AddCommand(QStringLiteral("Предыдущее изменение"), {QKeySequence(Qt::SHIFT | Qt::Key_F7)},
                   &TfrmOrvalen::PreviousChange);
    acChangesOnly =
        AddCommand(QStringLiteral("Только изменения"), {QKeySequence(Qt::CTRL | Qt::Key_F7)},
                   &TfrmOrvalen::ShowChangesOnly);
    acChangesOnly->setCheckable(true);
    acCloseComparison =
        AddCommand(QStringLiteral("Закрыть сравнение"),
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}, &TfrmOrvalen::CloseComparison);
    comparison_->SetCommands(acNextChange, acPreviousChange, acChangesOnly, acCloseComparison);
    mnService->addSeparator();
    acOpenConfiguration =
        AddCommand(QStringLiteral("Открыть конфигурацию…"), {QKeySequence(Qt::CTRL | Qt::Key_M)},
                   &TfrmOrvalen::OpenConfiguration);
    acFollowReference = AddCommand(QStringLiteral("Перейти к ссылке"), {QKeySequence(Qt::Key_F12)},
                                   &TfrmOrvalen::FollowReference);
    acFollowReference->setEnabled(false);
    odOpenMD.Filter = {QStringLiteral("Конфигурация (*.md *.MD *.Md *.mD)")};
}

QAction* TfrmOrvalen::NewServiceAction(const QString& caption, const QList<QKeySequence>& keys) {
    auto* action = new QAction(caption, this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    mnService->addAction(action);
    addAction(action);  // live while the menu is closed
    return action;
}

QMenu* TfrmOrvalen::createPopupMenu() {
    return nullptr;  // no menu to hide the tool bar with
}

void TfrmOrvalen::Splitter1Moved() {
    // Dragged to 30 pixels or less, the tree closes.
    QList<int> sizes = Splitter1->sizes();
    if (sizes.size() == 2 && sizes[0] > 0 && sizes[0] <= 30) {
        sizes[1] += sizes[0];
        sizes[0] = 0;
        Splitter1->setSizes(sizes);
    }
}

// ---- the load ----

void TfrmOrvalen::LoadDD(const std::string& path) {
    load_->Load(path);
    openPath_ = PathText(TrimmedPath(path));
}

void TfrmOrvalen::ShowCaption(const QString& caption) {
    setWindowTitle(caption);
}

bool TfrmOrvalen::ReleaseDerived() noexcept {
    return find_->ReleaseIndex();
}

void TfrmOrvalen::RestoreDerived(bool had) {
    find_->RestoreIndex(had);
}

void TfrmOrvalen::DropNodeState() {
    find_->Forget();
    // The marks and the configuration's pairing named the nodes of the tree replaced.
    comparison_->End();
    config_->Drop();
}

void TfrmOrvalen::RowsRebuilt() {
    if (FindBar->isVisible()) FindQueryChanged(FindBar->Query());
}

void TfrmOrvalen::LoadEnded() noexcept {
    // The query window answers anew, so that none of its links names a node of the dictionary
    // replaced; its answer cannot throw.
    if (queryWindow_ != nullptr) queryWindow_->Refresh();
}

QModelIndex TfrmOrvalen::TopRowNode() const {
    return TreeView1->indexAt(QPoint(0, 0));
}

// ---- commands ----

void TfrmOrvalen::FormCreate(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return;
    // Passed over without a report: at start-up no one has asked this window for the file
    // yet, and a stale path (a launcher or file association naming a file since removed, or a
    // folder) should open the window empty, not greet the user with an error box. The same
    // path chosen in the open dialog is loaded and its failure reported.
    const std::string path = CommandLinePath(arguments);
    if (path.empty() || !IsExistingNonFolder(path)) return;
    LoadDD(path);
}

void TfrmOrvalen::tbOpenDDClick() {
    // In the folder of the open dictionary, with the filter of its kind.
    if (!openPath_.isEmpty()) odOpenDD.FileName = openPath_;
    odOpenDD.FilterIndex = orvalen::IsSqlDictionary(model_->Tree()) ? 1 : 0;
    if (!odOpenDD.Execute(this)) return;
    LoadDD(odOpenDD.FileNameBytes());
}

void TfrmOrvalen::N1Click() {
    const QModelIndex top = TopRowNode();
    if (top.isValid()) TreeView1->expandRecursively(top);
}

void TfrmOrvalen::N2Click() {
    const QModelIndex top = TopRowNode();
    if (top.isValid()) TreeView1->collapseRecursively(top);
}

void TfrmOrvalen::ToolButton2Click() {
    if (AboutBox != nullptr) AboutBox->exec();
}

void TfrmOrvalen::N3Click() {
    // Empty on purpose: "Печать структуры БД" is greyed and does nothing.
}

void TfrmOrvalen::N13Click() {
    close();
}

void TfrmOrvalen::TreeView1Change(const QModelIndex& node) {
    Panel1->ClearTexts();
    if (model_->IsGhost(model_->NodeOf(node))) {
        comparison_->ShowGhost(model_->NodeOf(node));
        return;
    }
    comparison_->ForgetGhostHint();
    config_->ForgetNodeHint();
    if (model_->IsAdded(model_->NodeOf(node))) {
        config_->ShowAdded(model_->NodeOf(node));
        return;
    }
    const std::optional<orvalen::TDDEntry> entry = model_->EntryOf(node);
    if (!entry) return;
    Panel1->ShowEntry(*entry);
    config_->ShowNote(model_->NodeOf(node));
    comparison_->ShowOldValues(model_->NodeOf(node), *entry);
    if (entry->Kind == orvalen::dkHeader) {
        // Backwards: the caret rests on the line's first character.
        memDDText->SetSelStart(entry->TextPos + entry->TextLen);
        memDDText->SetSelLength(-entry->TextLen);
    } else {
        memDDText->SetSelStart(entry->TextPos);
        memDDText->SetSelLength(entry->TextLen);
    }
}

void TfrmOrvalen::StatusBar1Resize() {
    int others = 0;
    for (int i = 1; i < StatusBar1->PanelCount(); ++i) others += StatusBar1->PanelWidth(i);
    // Not clamped: on a bar narrower than the other panels panel 0's width goes below zero, and
    // the bar places the others from there (see TStatusBar::PanelRect).
    StatusBar1->SetPanelWidth(0, StatusBar1->width() - others);
}

void TfrmOrvalen::ApplicationEvents1Hint(const QString& hint) {
    StatusBar1->SetPanelText(0, hint);
}

void TfrmOrvalen::ShowCaretPosition() {
    const orvalen::CaretPlace place = orvalen::CaretPlaceOf(
        memDDText->Anchor(), memDDText->Caret(),
        [this](int position) { return memDDText->LineFromPosition(position); },
        [this](int line) { return memDDText->LineStartPosition(line); });
    StatusBar1->SetPanelText(1, QString::asprintf("%d:%d", place.column, place.line));
}

void TfrmOrvalen::memDDTextKeyDown() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextKeyPress() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextKeyUp() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextMouseDown() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextMouseUp() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextChange() {
    ShowCaretPosition();
}
void TfrmOrvalen::memDDTextSelectionChange() {
    ShowCaretPosition();
}

QPrinter& TfrmOrvalen::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TfrmOrvalen::tbPrintClick() {
    // A second job would share the printer and its painter with the first.
    if (printJob_.Running()) throw std::runtime_error("Printing in progress");
    if (QPrinterInfo::defaultPrinter().isNull() && !printer_)
        throw std::runtime_error("There is no default printer currently selected");
    QPrinter& printer = Printer();
    if (!pdPrint.Execute(this, printer)) return;
    printJob_.Run(this, memDDText->Text(), printer);
}

// ---- find, copy, drop ----

void TfrmOrvalen::ShowFindBar() {
    find_->Open();
}

void TfrmOrvalen::FindQueryChanged(const QString& query) {
    find_->QueryChanged(query);
}

void TfrmOrvalen::TreeView1ExpansionChanged(const QModelIndex& index, bool subtree) {
    find_->ExpansionChanged(index, subtree);
}

void TfrmOrvalen::FindNext() {
    find_->Step(+1);
}
void TfrmOrvalen::FindPrevious() {
    find_->Step(-1);
}

QString TfrmOrvalen::CopyText(const QModelIndex& node) const {
    // No name in the open dictionary.
    if (model_->IsGhost(model_->NodeOf(node)) || model_->IsAdded(model_->NodeOf(node))) return {};
    return FromCp1251(orvalen::QueryName(model_->Tree(), model_->NodeOf(node)));
}

void TfrmOrvalen::TreeView1Copy() {
    const QString text = CopyText(TreeView1->currentIndex());
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TfrmOrvalen::ShowQueryWindow() {
    if (queryWindow_ == nullptr) {
        auto* window = new TQueryWindow(dictionary_, this);
        window->setFont(font());
        Wire(window, &TQueryWindow::NodeRequested,
             [this](quint32 node) { QueryWindowSelect(node); });
        // The tree shows its selection unfocused only while something beside it selects.
        Wire(window, &TQueryWindow::Hidden,
             [this] { TreeView1->SetSelectionShownWithoutFocus(FindBar->isVisible()); });
        queryWindow_ = window;
        window->SetPairing(config_->Pairing());
        window->Refresh();
    }
    queryWindow_->show();
    queryWindow_->raise();
    queryWindow_->activateWindow();
    queryWindow_->QueryEdit()->setFocus(Qt::OtherFocusReason);
}

void TfrmOrvalen::QueryWindowSelect(NodeId node) {
    const QModelIndex index = model_->IndexOf(node);
    if (!index.isValid()) return;
    // The tree shows the selection while the focus stays in the query window.
    TreeView1->SetSelectionShownWithoutFocus(true);
    TreeView1->setCurrentIndex(index);
    TreeView1->scrollTo(index);
}

void TfrmOrvalen::CopyAsQuery() {
    const NodeId node = model_->NodeOf(TreeView1->currentIndex());
    if (model_->IsGhost(node) || model_->IsAdded(node)) return;
    const std::string text =
        orvalen::CopyAsQuery(dictionary_.Queries(), model_->Tree(), node, config_->Pairing());
    if (!text.empty()) QApplication::clipboard()->setText(FromCp1251(text));
}

void TfrmOrvalen::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.constFirst().isLocalFile()) event->acceptProposedAction();
}

void TfrmOrvalen::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile()) return;
    event->acceptProposedAction();
    const std::string path = DroppedPathBytes(urls.constFirst());
    RunGuarded(this, [&] { LoadDD(path); });
}

// ---- comparison ----

void TfrmOrvalen::CompareWith() {
    if (model_->Rebuilding() || model_->Tree().NodeCount() == 0) return;
    // In the open file's folder with no name chosen: the open file itself, offered, would be
    // compared with itself at a press of Enter.
    odCompare.Title = QStringLiteral("Сравнить с");
    odCompare.FileName.clear();
    odCompare.InitialDir = openPath_.isEmpty() ? QString() : QFileInfo(openPath_).absolutePath();
    odCompare.FilterIndex = orvalen::IsSqlDictionary(model_->Tree()) ? 1 : 0;
    if (!odCompare.Execute(this)) return;
    comparison_->Compare(TrimmedPath(odCompare.FileNameBytes()), odCompare.FileName);
}

void TfrmOrvalen::CloseComparison() {
    comparison_->Close();
}

void TfrmOrvalen::NextChange() {
    comparison_->Step(+1);
}

void TfrmOrvalen::PreviousChange() {
    comparison_->Step(-1);
}

void TfrmOrvalen::ShowChangesOnly(bool only) {
    comparison_->ShowChangesOnly(only);
}

void TfrmOrvalen::StepOffAdded() {
    config_->StepOffAdded();
}

bool TfrmOrvalen::HideConfiguration() {
    return config_->Hide();
}

void TfrmOrvalen::ShowConfiguration(bool withRows) {
    config_->Show(withRows);
}

void TfrmOrvalen::ShowSelected() {
    TreeView1Change(TreeView1->currentIndex());
}

bool TfrmOrvalen::SelectsBesideTree() const {
    return FindBar->isVisible();
}

// ---- configuration ----

QString TfrmOrvalen::ConfigurationBeside(const QString& dictionaryPath) {
    return TWindowConfiguration::Beside(dictionaryPath);
}

void TfrmOrvalen::OpenConfiguration() {
    config_->Open(openPath_);
}

void TfrmOrvalen::LoadConfiguration(const std::string& path) {
    config_->Load(path);
}

void TfrmOrvalen::FollowReference() {
    config_->FollowReference();
}

bool TfrmOrvalen::Compared() const {
    return comparison_->Active();
}

void TfrmOrvalen::PairQueries(const orvalen::ConfigPairing* pairing, bool refresh) noexcept {
    if (queryWindow_ == nullptr) return;
    queryWindow_->SetPairing(pairing);
    if (refresh) queryWindow_->Refresh();
}

void TfrmOrvalen::Refind() {
    if (FindBar->isVisible()) FindQueryChanged(FindBar->Query());
}
