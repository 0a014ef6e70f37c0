// Find bar, descriptions painted beside the names in the tree, copying a node's name, and
// files dropped on the window.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <memory>
#include <vector>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "TreeItemDelegate.h"
#include "TreeView.h"
#include "read/dd_reader.h"
#include "tree_path.h"
#include "window_fixture.h"

namespace {
const QString kSample = QStringLiteral(ORVALEN_SAMPLE);
}  // namespace

class FeaturesTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    QString Current() const { return window->TreeView1->currentIndex().data().toString(); }
    QString CurrentName() const { return window->Panel1->StaticText2->text(); }
    void Type(const QString& text) {
        // One character at a time, as typed (key clicks cannot carry Cyrillic letters).
        window->FindBar->Edit()->clear();
        for (const QChar c : text) window->FindBar->Edit()->insert(QString(c));
    }

    // The rows of sc14, opened, with the tree as wide as given.
    QModelIndex ShowTable(int treeWidth) {
        window->Splitter1->setSizes({treeWidth, 1000 - treeWidth});
        const QModelIndex table = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc14")});
        window->TreeView1->expand(table.parent());
        window->TreeView1->expand(table);
        QApplication::processEvents();
        return table;
    }
    QStyleOptionViewItem OptionFor(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        option.initFrom(window->TreeView1);
        option.font = window->TreeView1->font();
        option.widget = window->TreeView1;
        // As the view sets it up for its items.
        const int icon = window->TreeView1->style()->pixelMetric(QStyle::PM_SmallIconSize);
        option.decorationSize = window->TreeView1->iconSize().isValid()
                                    ? window->TreeView1->iconSize()
                                    : QSize(icon, icon);
        option.rect = window->TreeView1->visualRect(index);
        return option;
    }
    // The right edge of the caption's text in option.rect: the caption's trailing blanks (the
    // file's padding) are room for the annotation.
    static int CaptionTextRight(const QStyleOptionViewItem& option, const QModelIndex& node) {
        const QString caption = node.data().toString();
        QString text = caption;
        while (!text.isEmpty() && text.back().unicode() <= 32) text.chop(1);
        const QFontMetrics metrics(option.font);
        return option.rect.right() -
               (metrics.horizontalAdvance(caption) - metrics.horizontalAdvance(text));
    }
    TTreeItemDelegate* Delegate() const {
        return qobject_cast<TTreeItemDelegate*>(window->TreeView1->itemDelegate());
    }
    // The tree as painted, at the given pixel ratio.
    QImage Painted(qreal ratio = 1) const {
        QWidget* viewport = window->TreeView1->viewport();
        QPixmap pixmap(viewport->size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        viewport->render(&pixmap);
        return pixmap.toImage();
    }
    // The pixels of rect (logical) that differ from the background, and the darkest of them.
    struct Ink {
        int pixels = 0;
        int darkest = 255;
    };
    Ink InkIn(const QImage& image, const QRect& rect, qreal ratio = 1) const {
        const QColor base = window->TreeView1->palette().color(QPalette::Base);
        Ink ink;
        const QRect scaled(QPoint(qRound(rect.left() * ratio), qRound(rect.top() * ratio)),
                           QPoint(qRound((rect.right() + 1) * ratio) - 1,
                                  qRound((rect.bottom() + 1) * ratio) - 1));
        for (int y = scaled.top(); y <= scaled.bottom(); ++y)
            for (int x = scaled.left(); x <= scaled.right(); ++x) {
                if (!image.rect().contains(x, y)) continue;
                const QColor c = image.pixelColor(x, y);
                if (c == base) continue;
                ++ink.pixels;
                ink.darkest = std::min(ink.darkest, qGray(c.rgb()));
            }
        return ink;
    }

  private slots:
    void init() {
        QVERIFY(OpenWindow());
        window->activateWindow();
        window->LoadDD(Native(kSample));
    }
    void cleanup() { CloseWindow(); }

    void findBarOpensWithCtrlFAndClosesWithEscape() {
        QVERIFY(!window->FindBar->isVisible());
        window->ShowFindBar();
        QVERIFY(window->FindBar->isVisible());
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Escape);
        QVERIFY(!window->FindBar->isVisible());
        QTest::keyClick(window->TreeView1, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window->FindBar->isVisible());
        QVERIFY(window->FindBar->Edit()->hasFocus());
    }

    // Ctrl+C in the find bar with nothing selected there copies the current match's name, as
    // Ctrl+C in the tree does; with text selected there, that text.
    void ctrlCInTheFindBarCopiesTheMatchsName() {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->ShowFindBar();
        Type(QStringLiteral("sc14.sp19"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QVERIFY(window->FindBar->Edit()->hasFocus());
        QVERIFY(!window->FindBar->Edit()->hasSelectedText());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sc14.sp19"));
        window->FindBar->Edit()->setSelection(0, 4);
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sc14"));
    }

    // A node reached by find shows its line near the top of the text, from its start, so that
    // a table's fields show below it.
    void aMatchShowsItsLineNearTheTop() {
        window->resize(700, 320);
        DDTextPane* pane = window->memDDText;
        QTRY_VERIFY(pane->VisibleLines() < 20);
        window->ShowFindBar();
        Type(QStringLiteral("ra70"));  // a table in the middle of the text
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        const std::optional<orvalen::TDDEntry> entry =
            Model()->EntryOf(window->TreeView1->currentIndex());
        QVERIFY(entry);
        const int line = pane->LineFromPosition(entry->TextPos);
        QVERIFY(line > pane->VisibleLines());
        QCOMPARE(pane->TopLine(), line - 1);
        QCOMPARE(pane->LeftColumn(), 0);
    }

    void countsMatchesAsTheUserTypes_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("count");
        QTest::newRow("latin, other case")
            << QStringLiteral("SC14") << QStringLiteral("Найдено: 1");
        QTest::newRow("cyrillic, other case, inside a word")
            << QStringLiteral("ДОКУМЕНТ") << QStringLiteral("Найдено: 2");
        QTest::newRow("names of two fields")
            << QStringLiteral("sp1") << QStringLiteral("Найдено: 2");
        QTest::newRow("a copy's table and its dot: the table's fields and indexes")
            << QStringLiteral("sc14.") << QStringLiteral("Найдено: 6");
        QTest::newRow("a copy being typed: the fields that begin with it")
            << QStringLiteral("sc14.s") << QStringLiteral("Найдено: 2");
        QTest::newRow("nothing") << QStringLiteral("выставка") << QStringLiteral("Не найдено");
        QTest::newRow("blank query") << QStringLiteral("   ") << QString();
    }
    void countsMatchesAsTheUserTypes() {
        QFETCH(QString, query);
        QFETCH(QString, count);
        window->ShowFindBar();
        Type(query);
        QCOMPARE(window->FindBar->CountText(), count);
    }

    void enterAndF3WalkTheMatchesAndWrap() {
        window->ShowFindBar();
        Type(QStringLiteral("документ"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(CurrentName(), QStringLiteral("dh52    "));  // the table, in Документы
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("1 из 2"));
        // The pane highlights the found table's line.
        const std::optional<orvalen::TDDEntry> entry =
            Model()->EntryOf(window->TreeView1->currentIndex());
        QVERIFY(entry);
        QCOMPARE(window->memDDText->SelStart(), entry->TextPos);
        QCOMPARE(window->memDDText->SelLength(), entry->TextLen);

        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);
        QCOMPARE(CurrentName(), QStringLiteral("sp57      "));  // its field "(P)СуммаДокумента"
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);
        QCOMPARE(CurrentName(), QStringLiteral("dh52    "));  // wrapped around
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(CurrentName(), QStringLiteral("sp57      "));  // and back
        QVERIFY(window->TreeView1->isExpanded(window->TreeView1->currentIndex().parent()));
    }

    void enterAndF3WalkTheRankedOrder() {
        // docid begins with the query; both iddoc only hold it, and the first of them stands
        // before docid in the tree.
        window->ShowFindBar();
        Type(QStringLiteral("doc"));
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("Найдено: 3"));
        const QStringList walk = {QStringLiteral("docid     "), QStringLiteral("iddoc     "),
                                  QStringLiteral("iddoc     "), QStringLiteral("docid     ")};
        const QStringList counts = {QStringLiteral("1 из 3"), QStringLiteral("2 из 3"),
                                    QStringLiteral("3 из 3"), QStringLiteral("1 из 3")};
        const QStringList tables = {QStringLiteral("1sentry"), QStringLiteral("dh52"),
                                    QStringLiteral("1soper"), QStringLiteral("1sentry")};
        for (int step = 0; step < walk.size(); ++step) {
            QTest::keyClick(window->FindBar->Edit(), step == 0 ? Qt::Key_Return : Qt::Key_F3);
            QCOMPARE(CurrentName(), walk[step]);
            QCOMPARE(window->FindBar->CountText(), counts[step]);
            QVERIFY(window->TreeView1->currentIndex().parent().data().toString().startsWith(
                tables[step]));
        }
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("3 из 3"));
        // From a node that is no match: the first match, or with Shift+F3 the last.
        window->TreeView1->setCurrentIndex(Find({QStringLiteral("Словарь")}));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("3 из 3"));
    }

    void aCopiedNameFindsItsNodeFirst() {
        window->ShowFindBar();
        Type(QStringLiteral("SC14.sp19"));
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("Найдено: 1"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(window->TreeView1->currentIndex(),
                 Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                       QStringLiteral("sc14"), QStringLiteral("sp19")}));
    }

    void nextMatchClosesWhatTheStepBeforeOpened() {
        const QModelIndex documents =
            Find({QStringLiteral("Словарь"), QStringLiteral("Документы")});
        const QModelIndex dh52 =
            Find({QStringLiteral("Словарь"), QStringLiteral("Документы"), QStringLiteral("dh52")});
        const QModelIndex accounting =
            Find({QStringLiteral("Словарь"), QStringLiteral("Бухгалтерия")});
        const QModelIndex entries = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Бухгалтерия"), QStringLiteral("1sentry")});
        const QModelIndex operations = Find(
            {QStringLiteral("Словарь"), QStringLiteral("Бухгалтерия"), QStringLiteral("1soper")});
        const auto expanded = [&](const QModelIndex& index) {
            return window->TreeView1->isExpanded(index);
        };
        window->TreeView1->expand(documents);  // the user's: it stays open
        window->ShowFindBar();
        Type(QStringLiteral("doc"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);  // 1sentry's docid
        QVERIFY(expanded(accounting) && expanded(entries));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);  // dh52's iddoc
        QVERIFY(!expanded(accounting) && !expanded(entries));
        QVERIFY(expanded(documents) && expanded(dh52));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);  // 1soper's iddoc
        QVERIFY(expanded(documents) && !expanded(dh52));
        QVERIFY(expanded(accounting) && expanded(operations) && !expanded(entries));
        // What the user opens after a step is the user's, even where the step had opened it.
        window->TreeView1->collapse(operations);
        window->TreeView1->expand(operations);
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);  // 1sentry's docid again
        QVERIFY(expanded(operations) && expanded(accounting) && expanded(entries));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);  // dh52's iddoc
        QVERIFY(expanded(operations) && !expanded(entries));
        // The group was opened by the step before, for 1sentry: it closes.
        QVERIFY(!expanded(accounting));
        // The root, opened by the load, is never closed.
        QVERIFY(expanded(Find({QStringLiteral("Словарь")})));
    }

    void textOutsideTheCodePageMatchesNothing_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("count");
        QTest::newRow("a question mark finds it")
            << QStringLiteral("что?") << QStringLiteral("Найдено: 1");
        QTest::newRow("Ё finds it") << QStringLiteral("ёлка") << QStringLiteral("Найдено: 1");
        QTest::newRow("a Chinese character")
            << QStringLiteral("что中") << QStringLiteral("Не найдено");
        QTest::newRow("an emoji") << QStringLiteral("\U0001F600") << QStringLiteral("Не найдено");
        QTest::newRow("a Latin letter the code page lacks")
            << QStringLiteral("ёlk\u0101") << QStringLiteral("Не найдено");
    }
    void textOutsideTheCodePageMatchesNothing() {
        QFETCH(QString, query);
        QFETCH(QString, count);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("q.dd")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Windows-1251: "Справочник Что?" and "(P)Ёлка".
        file.write(
            "T=SC1|\xD1\xEF\xF0\xE0\xE2\xEE\xF7\xED\xE8\xEA \xD7\xF2\xEE?|A|SC1|1\n"
            "F=SP2|(P)\xA8\xEB\xEA\xE0|C|1|0\n");
        file.close();
        window->LoadDD(Native(file.fileName()));
        window->ShowFindBar();
        Type(query);
        QCOMPARE(window->FindBar->CountText(), count);
    }

    void theBoxShowsItsHintWhole() {
        // At the tree's width as the window opens, the hint fits, even as typed text beside
        // the clear button: the start of it stays in view with the caret at its end.
        window->ShowFindBar();
        QLineEdit* edit = window->FindBar->Edit();
        QCOMPARE(window->Splitter1->sizes().constFirst(), 246);
        QVERIFY(edit->width() <= 246);
        edit->setText(edit->placeholderText());
        edit->end(false);
        edit->repaint();  // the edit scrolls its text as it paints
        QCOMPARE(edit->cursorPositionAt(QPoint(4, edit->height() / 2)), 0);
        // Sanity of the measure: a longer text does not fit, so its start scrolls away.
        edit->setText(edit->placeholderText() + QStringLiteral(" и ещё немного текста"));
        edit->end(false);
        edit->repaint();
        QVERIFY(edit->cursorPositionAt(QPoint(4, edit->height() / 2)) > 0);
    }

    void newLoadRefreshesTheMatches() {
        window->ShowFindBar();
        Type(QStringLiteral("sc14"));
        window->TreeView1->setCurrentIndex(Find({QStringLiteral("Словарь")}));
        window->LoadDD(Native(kSample));
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("Найдено: 1"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(CurrentName(), QStringLiteral("sc14    "));
    }

    void treePaintsDescriptionsAfterTheNames_data() {
        QTest::addColumn<int>("row");  // of sc14's children; -1 sc14 itself, -2 its group
        QTest::addColumn<QString>("annotation");
        QTest::newRow("field, with a precision") << 3 << QStringLiteral("(p)ЦенаРозничная  N 12.2");
        QTest::newRow("field") << 2 << QStringLiteral("(p)Артикул  C 15");
        QTest::newRow("index") << 5 << QStringLiteral("object descr");
        QTest::newRow("table") << -1 << QString();
        QTest::newRow("group") << -2 << QString();
    }
    void treePaintsDescriptionsAfterTheNames() {
        QFETCH(int, row);
        QFETCH(QString, annotation);
        const QModelIndex table = ShowTable(600);
        const QModelIndex node = row >= 0    ? Model()->index(row, 0, table)
                                 : row == -1 ? table
                                             : table.parent();
        QVERIFY(node.isValid());
        const QString caption = node.data().toString();
        const QStyleOptionViewItem option = OptionFor(node);
        const TTreeItemDelegate::Annotation painted = Delegate()->AnnotationFor(option, node);
        QCOMPARE(painted.text, annotation);
        // The caption stays what it was: its text, the width measured for it.
        QVERIFY(!caption.contains(QStringLiteral("(p)")));
        QCOMPARE(Delegate()->sizeHint(option, node), QStyledItemDelegate().sizeHint(option, node));
        const QImage image = Painted();
        const int textRight = CaptionTextRight(option, node);
        const QRect after(textRight + 1, option.rect.top(),
                          window->TreeView1->viewport()->width() - textRight - 1,
                          option.rect.height());
        const Ink beside = InkIn(image, after);
        if (annotation.isEmpty()) {
            QCOMPARE(beside.pixels, 0);
            return;
        }
        QVERIFY(painted.rect.left() > textRight);
        QVERIFY(after.contains(painted.rect));
        // Drawn, and lighter than the caption's text.
        const Ink text =
            InkIn(image, option.rect.adjusted(0, 0, textRight - option.rect.right(), 0));
        QVERIFY(beside.pixels > 20);
        QVERIFY2(
            beside.darkest > text.darkest + 40,
            qPrintable(
                QStringLiteral("annotation %1, caption %2").arg(beside.darkest).arg(text.darkest)));
    }

    void annotationsOnlyAddToThePainting() {
        // Painted with and without the annotations, every caption's pixels are the same, a
        // selected one's too; only the room after the captions differs.
        const QModelIndex table = ShowTable(600);
        const QModelIndex field = Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                                        QStringLiteral("sc14"), QStringLiteral("sp19")});
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(field);
        QApplication::processEvents();
        const QImage with = Painted();
        QAbstractItemDelegate* ours = window->TreeView1->itemDelegate();
        QStyledItemDelegate plain;
        window->TreeView1->setItemDelegate(&plain);
        const QImage without = Painted();
        window->TreeView1->setItemDelegate(ours);
        QCOMPARE(with.size(), without.size());
        int rowsAnnotated = 0;
        for (int row = 0; row < Model()->rowCount(table); ++row) {
            const QModelIndex node = Model()->index(row, 0, table);
            const QRect rect = window->TreeView1->visualRect(node);
            const int textRight = CaptionTextRight(OptionFor(node), node);
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = 0; x <= textRight; ++x)
                    QCOMPARE(with.pixel(x, y), without.pixel(x, y));
            const QRect after(textRight + 1, rect.top(), with.width() - textRight - 1,
                              rect.height());
            if (with.copy(after) != without.copy(after)) ++rowsAnnotated;
        }
        // All six of sc14: its four fields and its two indexes have descriptions.
        QCOMPARE(rowsAnnotated, 6);
        // The selected row's annotation is drawn on the tree's background, readable.
        const QRect selected = window->TreeView1->visualRect(field);
        const int selectedRight = CaptionTextRight(OptionFor(field), field);
        const Ink beside =
            InkIn(with, QRect(selectedRight + 1, selected.top(), 200, selected.height()));
        QVERIFY(beside.pixels > 20);
    }

    void aNarrowTreeCutsTheAnnotationNeverTheCaption() {
        const QModelIndex field = Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                                        QStringLiteral("sc14"), QStringLiteral("sp19")});
        ShowTable(600);
        const QString full = Delegate()->AnnotationFor(OptionFor(field), field).text;
        QCOMPARE(full, QStringLiteral("(p)ЦенаРозничная  N 12.2"));
        int cut = 0;
        for (int width = 400; width >= 60; width -= 20) {
            ShowTable(width);
            const QStyleOptionViewItem option = OptionFor(field);
            const TTreeItemDelegate::Annotation a = Delegate()->AnnotationFor(option, field);
            const int viewport = window->TreeView1->viewport()->width();
            QCOMPARE(option.rect.width(), QStyledItemDelegate().sizeHint(option, field).width());
            if (a.text.isEmpty()) continue;
            QVERIFY(a.rect.left() > CaptionTextRight(option, field));
            QVERIFY2(a.rect.right() < viewport, qPrintable(QString::number(width)));
            if (a.text != full) {
                QVERIFY(a.text.endsWith(QChar(0x2026)));
                QVERIFY(full.startsWith(a.text.chopped(1)));
                ++cut;
            }
        }
        QVERIFY(cut > 2);
        // So narrow that the caption itself reaches past the edge: no annotation at all, and
        // the caption is scrolled to, whole.
        ShowTable(60);
        QVERIFY(Delegate()->AnnotationFor(OptionFor(field), field).text.isEmpty());
        QVERIFY(window->TreeView1->horizontalScrollBar()->maximum() > 0);
    }

    // A cut annotation shows whole in the row's tooltip; one shown whole has none.
    void aCutAnnotationShowsWholeInTheTooltip() {
        const QModelIndex field = Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                                        QStringLiteral("sc14"), QStringLiteral("sp19")});
        const auto tipAt = [&](int treeWidth) {
            ShowTable(treeWidth);
            QToolTip::hideText();
            for (int i = 0; i < 50 && QToolTip::isVisible(); ++i) QTest::qWait(10);
            QWidget* viewport = window->TreeView1->viewport();
            const QPoint at = window->TreeView1->visualRect(field).center();
            QHelpEvent tip(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &tip);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(600), QString());
        QCOMPARE(tipAt(150), QStringLiteral("(p)ЦенаРозничная  N 12.2"));
        QToolTip::hideText();
    }

    // A table whose comment line gives the full name its description cuts: painted after the
    // caption, whole in the row's tooltip however wide the tree, and in the panel's tooltip of
    // the description; a table without one has neither.
    void aTablesFullNameIsPaintedAndShownInTheTooltips() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("full.dd")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Windows-1251: "Справочник ДлинноеНазвание" cut to "Справочник ДлинноеНазв".
        file.write(
            "D=V|x|\n"
            "#==TABLE no 1 : \xD1\xEF\xF0\xE0\xE2\xEE\xF7\xED\xE8\xEA "
            "\xC4\xEB\xE8\xED\xED\xEE\xE5\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5\n"
            "T=SC1|\xD1\xEF\xF0\xE0\xE2\xEE\xF7\xED\xE8\xEA "
            "\xC4\xEB\xE8\xED\xED\xEE\xE5\xCD\xE0\xE7\xE2|A|SC1|1\n"
            "T=SC2|\xD1\xEF\xF0\xE0\xE2\xEE\xF7\xED\xE8\xEA X|A|SC2|1\n");
        file.close();
        window->LoadDD(Native(file.fileName()));
        const QString full = QStringLiteral("Справочник ДлинноеНазвание");
        const QModelIndex table =
            Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc1")});
        const QModelIndex plain =
            Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"), QStringLiteral("sc2")});
        QVERIFY(table.isValid() && plain.isValid());
        window->Splitter1->setSizes({600, 400});
        window->TreeView1->expand(table.parent());
        QApplication::processEvents();
        QCOMPARE(Delegate()->AnnotationFor(OptionFor(table), table).text, full);
        QCOMPARE(Delegate()->AnnotationFor(OptionFor(plain), plain).text, QString());
        QWidget* viewport = window->TreeView1->viewport();
        for (const auto& [index, tip] : {std::pair{table, full}, std::pair{plain, QString()}}) {
            QToolTip::hideText();
            for (int i = 0; i < 50 && QToolTip::isVisible(); ++i) QTest::qWait(10);
            const QPoint at = window->TreeView1->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &help);
            QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
        }
        QToolTip::hideText();
        window->TreeView1->setCurrentIndex(table);
        QCOMPARE(window->Panel1->StaticText3->toolTip(), full);
        window->TreeView1->setCurrentIndex(plain);
        QCOMPARE(window->Panel1->StaticText3->toolTip(), QString());
    }

    void annotationsAtTwiceThePixels() {
        ShowTable(600);
        const QModelIndex field = Find({QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                                        QStringLiteral("sc14"), QStringLiteral("sp19")});
        const TTreeItemDelegate::Annotation a = Delegate()->AnnotationFor(OptionFor(field), field);
        QVERIFY(!a.text.isEmpty());
        const QImage image = Painted(2);
        QCOMPARE(image.size(), window->TreeView1->viewport()->size() * 2);
        const Ink sharp = InkIn(image, a.rect, 2);
        const Ink single = InkIn(Painted(1), a.rect, 1);
        // The same text in four times the pixels, not a scaled copy of the small one.
        QVERIFY(sharp.pixels > 2 * single.pixels);
        const QRect right(a.rect.right() + 2, a.rect.top(), 40, a.rect.height());
        QCOMPARE(InkIn(image, right, 2).pixels, 0);
    }

    void copyPutsTheQualifiedName_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("copied");
        const QString root = QStringLiteral("Словарь данных");
        const QString catalogs = QStringLiteral("Справочники");
        QTest::newRow("table") << QStringList{root, catalogs, QStringLiteral("sc14")}
                               << QStringLiteral("sc14");
        QTest::newRow("field") << QStringList{root, catalogs, QStringLiteral("sc14"),
                                              QStringLiteral("sp19")}
                               << QStringLiteral("sc14.sp19");
        QTest::newRow("index") << QStringList{root, QStringLiteral("Системные"),
                                              QStringLiteral("Константы"), QStringLiteral("idd")}
                               << QStringLiteral("1sconst.idd");
        QTest::newRow("field of a table on the root")
            << QStringList{root, QStringLiteral("Обмен"), QStringLiteral("node")}
            << QStringLiteral("exchange.node");
        QTest::newRow("group copies nothing")
            << QStringList{root, catalogs} << QStringLiteral("unchanged");
        QTest::newRow("header copies nothing") << QStringList{root} << QStringLiteral("unchanged");
    }
    void copyPutsTheQualifiedName() {
        QFETCH(QStringList, path);
        QFETCH(QString, copied);
        const QModelIndex node = Find(path);
        QVERIFY(node.isValid());
        QCOMPARE(CopyOf(node), copied);
    }

    // A reload lets go of what it can build again before it reads the file; a file that cannot
    // be read leaves the tree, its open nodes, the find bar's matches and the way from the text
    // to the tree as they were.
    void failedReadLeavesTheTreeAsShown() {
        window->ShowFindBar();
        Type(QStringLiteral("документ"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(CurrentName(), QStringLiteral("dh52    "));
        ShowTable(300);
        // Where every node stands, or that it is hidden: the open nodes and the rows shown.
        const auto places = [&] {
            QStringList out;
            std::vector<QModelIndex> stack{Model()->index(0, 0)};
            while (!stack.empty()) {
                const QModelIndex node = stack.back();
                stack.pop_back();
                const QRect rect = window->TreeView1->visualRect(node);
                out << node.data().toString() + QLatin1Char('@') +
                           (rect.isValid() ? QString::number(rect.top()) : QStringLiteral("-")) +
                           (window->TreeView1->isExpanded(node) ? QStringLiteral("+") : QString());
                for (int row = Model()->rowCount(node) - 1; row >= 0; --row)
                    stack.push_back(Model()->index(row, 0, node));
            }
            return out;
        };
        const QStringList before = places();
        const QString title = window->windowTitle();

        bool refused = false;
        try {
            window->LoadDD("/no/such/file.dd");
        } catch (const orvalen::EInOutError& error) {
            refused = error.ErrorCode == orvalen::EInOutError::kFileNotFound;
        }
        QVERIFY(refused);
        QCOMPARE(places(), before);
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: /no/such/file.dd"));
        QVERIFY(title != window->windowTitle());
        QCOMPARE(CurrentName(), QStringLiteral("dh52    "));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3);
        QCOMPARE(CurrentName(), QStringLiteral("sp57      "));
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("2 из 2"));
        // From the text back to the table of the field found.
        const QModelIndex field = window->TreeView1->currentIndex();
        const std::optional<orvalen::TDDEntry> table = Model()->EntryOf(field.parent());
        QVERIFY(table);
        window->memDDText->SetSelection(table->TextPos + 1, table->TextPos + 1, false);
        window->memDDTextShowInTree();
        QCOMPARE(window->TreeView1->currentIndex(), field.parent());
    }

    void droppedFileIsLoaded() {
        const QString medium = QStringLiteral(ORVALEN_SHARED "/realdd/medium.dd");
        const QString other = QFile::exists(medium) ? medium : kSample;
        QVERIFY(Drop(QUrl::fromLocalFile(other)));
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + other);
        QCOMPARE(Model()->rowCount(), 1);
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(Drop(QUrl::fromLocalFile(QStringLiteral("/no/such/file.dd"))));
        QCOMPARE(errors.texts, QStringList{QStringLiteral("File not found.")});
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: /no/such/file.dd"));
        QCOMPARE(Model()->rowCount(), 1);
    }
};

QTEST_MAIN(FeaturesTest)
#include "test_features.moc"
