// Find bar, copying a node's name, and files dropped on the window.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "TreeView.h"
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

    void countsMatchesAsTheUserTypes_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("count");
        QTest::newRow("latin, other case")
            << QStringLiteral("SC14") << QStringLiteral("Найдено: 1");
        QTest::newRow("cyrillic, other case, inside a word")
            << QStringLiteral("ДОКУМЕНТ") << QStringLiteral("Найдено: 2");
        QTest::newRow("names of two fields")
            << QStringLiteral("sp1") << QStringLiteral("Найдено: 2");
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
        const orvalen::TDDEntry* entry = Model()->EntryOf(window->TreeView1->currentIndex());
        QVERIFY(entry != nullptr);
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
        QApplication::clipboard()->setText(QStringLiteral("unchanged"));
        const QModelIndex node = Find(path);
        QVERIFY(node.isValid());
        window->TreeView1->setFocus();
        window->TreeView1->setCurrentIndex(node);
        QTest::keyClick(window->TreeView1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    void droppedFileIsLoaded() {
        const auto drop = [&](const QString& path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            const QPoint at = window->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &dropped);
        };
        const QString medium = QStringLiteral(ORVALEN_SHARED "/realdd/medium.dd");
        const QString other = QFile::exists(medium) ? medium : kSample;
        drop(other);
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + other);
        QCOMPARE(Model()->rowCount(), 1);
        QVERIFY(errors.texts.isEmpty());
        drop(QStringLiteral("/no/such/file.dd"));
        QCOMPARE(errors.texts, QStringList{QStringLiteral("File not found.")});
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: /no/such/file.dd"));
        QCOMPARE(Model()->rowCount(), 1);
    }
};

QTEST_MAIN(FeaturesTest)
#include "test_features.moc"
