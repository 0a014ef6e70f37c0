// An SQL dictionary in the window: the details panel of its tables, indexes and procedures, the
// highlight of a procedure over its lines, what Ctrl+C copies, the pictures and the open dialog.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeItemDelegate.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "model/dd_tree.h"
#include "window_fixture.h"

namespace {

const QString kShared = QStringLiteral(ORVALEN_SHARED);
const QString kRoot = QStringLiteral("Словарь данных");

// Procedures before their table, one with a source over three lines.
constexpr const char* kDictionary =
    "#AccWare Data Dictionary\r\n"
    "D=ddSQLV7120|AccWare Data Dictionary\r\n"
    "P=_1sp__1SCONST_Write |Запись |@Id C(9), @Val Y |{\\\r\n"
    "DECLARE @Day int\r\n"
    "  IF @Day=1 SELECT 2\r\n"
    "\\}\r\n"
    "P=_1sp_GetPeriod |Период |@Date D |SELECT 1\r\n"
    "T=1SCONST |Константы |_1SCONST |L\r\n"
    "F=ROW_ID |Строка |I |0 |0\r\n"
    "I=PK__1SCONST | |1 |ROW_ID |1\r\n";

}  // namespace

class SqlWindowTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    QTemporaryDir dir;
    QString dictionary;

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        dictionary = dir.filePath(QStringLiteral("base.dds"));
        QFile file(dictionary);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string bytes = orvalen::Utf8ToCp1251(kDictionary);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    void init() {
        QVERIFY(OpenWindow());
        window->LoadDD(Native(dictionary));
        QVERIFY(errors.texts.isEmpty());
    }
    void cleanup() { CloseWindow(); }

    void panelShowsTheKindsOfAnSqlDictionary_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("values");
        const QString system = QStringLiteral("Системные");
        const QString table = QStringLiteral("Константы");
        QTest::newRow("table")
            << QStringList{kRoot, system, table}
            << QStringList{QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
                           QStringLiteral("Описание:"),    QStringLiteral("SQL-таблица:"),
                           QStringLiteral("Блокировка:"),  QString()}
            << QStringList{QStringLiteral("Таблица"),    QStringLiteral("1sconst "),
                           QStringLiteral("Константы "), QStringLiteral("_1sconst "),
                           QStringLiteral("l"),          QString()};
        QTest::newRow("index")
            << QStringList{kRoot, system, table, QStringLiteral("pk__1sconst")}
            << QStringList{QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
                           QStringLiteral("Описание:"),    QStringLiteral("Уникальность:"),
                           QStringLiteral("Поля:"),        QStringLiteral("Тип индекса:")}
            << QStringList{QStringLiteral("Индекс"),  QStringLiteral("pk__1sconst "),
                           QStringLiteral(" "),       QStringLiteral("1 "),
                           QStringLiteral("row_id "), QStringLiteral("1")};
        QTest::newRow("field as in a .dd")
            << QStringList{kRoot, system, table, QStringLiteral("row_id")}
            << QStringList{QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
                           QStringLiteral("Описание:"),    QStringLiteral("Тип поля:"),
                           QStringLiteral("Длина:"),       QStringLiteral("Точность:")}
            << QStringList{QStringLiteral("Поле"),    QStringLiteral("row_id "),
                           QStringLiteral("Строка "), QStringLiteral("i "),
                           QStringLiteral("0 "),      QStringLiteral("0")};
        const QStringList procedureCaptions = {
            QStringLiteral("Вид объекта:"), QStringLiteral("Имя объекта:"),
            QStringLiteral("Описание:"),    QStringLiteral("Параметры:"),
            QStringLiteral("Текст:"),       QString()};
        QTest::newRow("procedure under its table, its source's text on one line")
            << QStringList{kRoot, system, table, QStringLiteral("_1sp__1sconst_write")}
            << procedureCaptions
            << QStringList{QStringLiteral("Процедура"),
                           QStringLiteral("_1sp__1sconst_write "),
                           QStringLiteral("Запись "),
                           QStringLiteral("@id c(9), @val y "),
                           QStringLiteral("declare @day int if @day=1 select 2"),
                           QString()};
        QTest::newRow("procedure of the group")
            << QStringList{kRoot, QStringLiteral("Процедуры"), QStringLiteral("_1sp_getperiod")}
            << procedureCaptions
            << QStringList{QStringLiteral("Процедура"), QStringLiteral("_1sp_getperiod "),
                           QStringLiteral("Период "),   QStringLiteral("@date d "),
                           QStringLiteral("select 1"),  QString()};
    }
    void panelShowsTheKindsOfAnSqlDictionary() {
        QFETCH(QStringList, path);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, values);
        const QModelIndex node = Find(path);
        QVERIFY(node.isValid());
        window->TreeView1->setCurrentIndex(node);
        QCOMPARE(PanelCaptions(), captions);
        QCOMPARE(PanelValues(), values);
    }

    // The whole source in the value's tooltip, its lines as the file has them; nothing for the
    // other values.
    void sourceShowsWholeInItsTooltip() {
        const QString table = QStringLiteral("Константы");
        window->TreeView1->setCurrentIndex(Find(
            {kRoot, QStringLiteral("Системные"), table, QStringLiteral("_1sp__1sconst_write")}));
        QCOMPARE(window->Panel1->StaticText5->toolTip(),
                 QStringLiteral("{\\\r\ndeclare @day int\r\n  if @day=1 select 2\r\n\\}"));
        QCOMPARE(window->Panel1->StaticText4->toolTip(), QString());
        window->TreeView1->setCurrentIndex(Find({kRoot, QStringLiteral("Системные"), table}));
        QCOMPARE(window->Panel1->StaticText5->toolTip(), QString());
    }

    // A field's caption keeps the file's padding; its description is painted after the caption's
    // text, so that it shows in a tree of the default width.
    void paddedCaptionsShowTheirDescriptions() {
        const QString padded = dir.filePath(QStringLiteral("padded.dds"));
        QFile file(padded);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string bytes = orvalen::Utf8ToCp1251(
            "D=ddSQLV7120|AccWare Data Dictionary\r\n"
            "T=SC14                          |Справочник Товары |_SC14 |L\r\n"
            "F=SP19                          |Цена              |N |12 |2\r\n");
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
        window->LoadDD(Native(padded));
        const QModelIndex field = Find(
            {kRoot, QStringLiteral("Справочники"), QStringLiteral("sc14"), QStringLiteral("sp19")});
        QVERIFY(field.isValid());
        QVERIFY(field.data().toString().endsWith(QStringLiteral("  ")));
        window->TreeView1->scrollTo(field);
        QApplication::processEvents();
        QStyleOptionViewItem option;
        option.initFrom(window->TreeView1);
        option.font = window->TreeView1->font();
        option.widget = window->TreeView1;
        option.rect = window->TreeView1->visualRect(field);
        auto* delegate = qobject_cast<TTreeItemDelegate*>(window->TreeView1->itemDelegate());
        QVERIFY(delegate != nullptr);
        QCOMPARE(delegate->AnnotationFor(option, field).text, QStringLiteral("Цена  N 12.2"));
    }

    // The open dialog starts in the folder of the open dictionary, with the filter of its kind.
    void openDialogStartsWhereTheOpenDictionaryIs() {
        const auto shown = [&] {
            QString folder, filter;
            QTimer::singleShot(0, this, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) return;
                folder = dialog->directory().absolutePath();
                filter = dialog->selectedNameFilter();
                dialog->reject();
            });
            window->tbOpenDD->click();
            return QStringList{folder, filter};
        };
        QCOMPARE(shown(), (QStringList{QFileInfo(dictionary).absolutePath(),
                                       QStringLiteral("Словарь данных SQL")}));
        const QString sample = QStringLiteral(ORVALEN_SAMPLE);
        window->LoadDD(Native(sample));
        QCOMPARE(shown(),
                 (QStringList{QFileInfo(sample).absolutePath(), QStringLiteral("Словарь данных")}));
        QVERIFY(errors.texts.isEmpty());
    }

    // In a CR LF file the pane's positions are the file's bytes.
    void procedureHighlightsItsLinesFromItsLineToTheClosingOne() {
        const std::string bytes = orvalen::Utf8ToCp1251(kDictionary);
        const auto anchor = static_cast<int>(bytes.find("P=_1sp__1SCONST_Write"));
        const auto caret = static_cast<int>(bytes.find("\\}") + 2);
        window->TreeView1->setCurrentIndex(
            Find({kRoot, QStringLiteral("Системные"), QStringLiteral("Константы"),
                  QStringLiteral("_1sp__1sconst_write")}));
        QCOMPARE(window->memDDText->Anchor(), anchor);
        QCOMPARE(window->memDDText->Caret(), caret);
        QCOMPARE(window->StatusBar1->PanelText(1), QStringLiteral("2:5"));
    }

    void realExcerptHighlightsAMultiLineProcedure() {
        const QString excerpt = kShared + QStringLiteral("/realdd/sql-excerpt.dds");
        if (!QFile::exists(excerpt)) QSKIP("no sql-excerpt.dds in the shared folder");
        window->LoadDD(Native(excerpt));
        const QModelIndex node =
            Find({kRoot, QStringLiteral("Системные"), QStringLiteral("Ссылки документов"),
                  QStringLiteral("_1sp__1scrdoc_write")});
        QVERIFY(node.isValid());
        window->TreeView1->setCurrentIndex(node);
        // From its P= line, line 204 of the file, to the end of its "\}" on line 209.
        QCOMPARE(window->memDDText->LineFromPosition(window->memDDText->Anchor()), 203);
        QCOMPARE(window->StatusBar1->PanelText(1), QStringLiteral("2:208"));
    }

    void copyPutsTheNameQueriesUse_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("copied");
        const QString system = QStringLiteral("Системные");
        const QString table = QStringLiteral("Константы");
        QTest::newRow("table by its SQL name")
            << QStringList{kRoot, system, table} << QStringLiteral("_1sconst");
        QTest::newRow("field") << QStringList{kRoot, system, table, QStringLiteral("row_id")}
                               << QStringLiteral("_1sconst.row_id");
        QTest::newRow("index") << QStringList{kRoot, system, table, QStringLiteral("pk__1sconst")}
                               << QStringLiteral("_1sconst.pk__1sconst");
        QTest::newRow("procedure")
            << QStringList{kRoot, system, table, QStringLiteral("_1sp__1sconst_write")}
            << QStringLiteral("_1sp__1sconst_write");
        QTest::newRow("procedures group copies nothing")
            << QStringList{kRoot, QStringLiteral("Процедуры")} << QStringLiteral("unchanged");
    }
    void copyPutsTheNameQueriesUse() {
        QFETCH(QStringList, path);
        QFETCH(QString, copied);
        const QModelIndex node = Find(path);
        QVERIFY(node.isValid());
        QCOMPARE(CopyOf(node), copied);
    }

    void proceduresAndTheirGroupHavePicturesOfTheirOwn() {
        const QModelIndex group = Find({kRoot, QStringLiteral("Процедуры")});
        const QModelIndex procedure =
            Find({kRoot, QStringLiteral("Процедуры"), QStringLiteral("_1sp_getperiod")});
        const QModelIndex table =
            Find({kRoot, QStringLiteral("Системные"), QStringLiteral("Константы")});
        QList<QImage> images;
        for (const QModelIndex& node : {group, procedure, table}) {
            const auto icon = node.data(Qt::DecorationRole).value<QIcon>();
            QVERIFY(!icon.isNull());
            images << icon.pixmap(16, 16).toImage();
        }
        QVERIFY(images[0] != images[1]);
        QVERIFY(images[1] != images[2]);
        QCOMPARE(Model()->Tree().Image(Model()->NodeOf(procedure)), int{orvalen::kImageProcedure});
        QCOMPARE(Model()->Tree().Image(Model()->NodeOf(group)), int{orvalen::kImageProcedures});
    }

    void findBarFindsProcedures() {
        QTest::keyClick(window->TreeView1, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(window->FindBar->Edit(), QStringLiteral("GETPERIOD"));
        QCOMPARE(window->FindBar->CountText(), QStringLiteral("Найдено: 1"));
        QTest::keyClick(window->FindBar->Edit(), Qt::Key_Return);
        QCOMPARE(window->TreeView1->currentIndex(),
                 Find({kRoot, QStringLiteral("Процедуры"), QStringLiteral("_1sp_getperiod")}));
        QCOMPARE(window->Panel1->StaticText1->text(), QStringLiteral("Процедура"));
    }

    void openDialogOffersSqlDictionaries() {
        QCOMPARE(window->odOpenDD.Filter,
                 (QStringList{QStringLiteral("Словарь данных (*.dd)"),
                              QStringLiteral("Словарь данных SQL (*.dds)")}));
    }
};

QTEST_MAIN(SqlWindowTest)
#include "test_sql.moc"
