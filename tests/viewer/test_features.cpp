// Find bar, copying a node's name, and files dropped on the window.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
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

    void nextStartsFromTheSelectedNode() {
        window->TreeView1->setCurrentIndex(
            Find({QStringLiteral("Словарь"), QStringLiteral("Документы")}));
        window->ShowFindBar();
        Type(QStringLiteral("id"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(CurrentName(), QStringLiteral("iddoc     "));  // the first field of dh52
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(CurrentName(), QStringLiteral("id       "));  // sc14's index, the last before it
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
