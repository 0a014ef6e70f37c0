// A configuration for the open dictionary in the window: its commands in "Сервис", the dialog
// that starts on the 1Cv7.MD beside the dictionary, the full names the dictionary cut, the
// added nodes (enumerations, periodic attributes), the panel's tooltip, following a reference,
// find over its names, and what drops it.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeRoles.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "compound_file_builder.h"
#include "configuration_sample.h"
#include "window_fixture.h"

namespace {

const char* const kDictionary =
    "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
    "T=SC20    |Справочник Контрагенты        |A          |SC20       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=CODE      |object code         |C   |5     |0        \r\n"
    "F=DESCR     |object description  |C   |40    |0        \r\n"
    "F=SP22      |(P)АдресДоставкиПоУм|C   |60    |0        \r\n"
    "F=SP24      |(P)ОсновнойМенеджерП|C   |9     |0        \r\n"
    "I=IDD       |              |0     |ID                                                         "
    " |IDD        \r\n"
    "T=SC25    |Справочник Сотрудники         |A          |SC25       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=DESCR     |object description  |C   |25    |0        \r\n"
    "T=DH13    |Документ ЗаказПокупателяНаПост|A          |DH13       |1         \r\n"
    "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"
    "F=SP19      |(P)Контрагент       |C   |9     |0        \r\n"
    "F=SP18      |(P)ДокументОснование|C   |9     |0        \r\n"
    "T=DT13    |Документ (Мн.ч.) ЗаказПокупате|A          |DT13       |1         \r\n"
    "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"
    "F=LINENO    |LineNo              |N   |4     |0        \r\n"
    "F=SP15      |(P)Количество       |N   |10    |3        \r\n"
    "";

}  // namespace

class ConfigurationTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString ddPath_, mdPath_, otherPath_;

    QString Write(const QString& name, const std::string& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    QModelIndex Node(const QStringList& path) const {
        return Find(QStringList{QStringLiteral("Словарь")} + path);
    }
    QModelIndex Field(const QString& table, const QString& name) const {
        const QString group = table.startsWith(QStringLiteral("sc")) ? QStringLiteral("Справочники")
                                                                     : QStringLiteral("Документы");
        return Node({group, table, name});
    }
    QString Annotation(const QModelIndex& index) const {
        return index.data(TreeRoles::Annotation).toString();
    }
    // Opens the configuration through its command; the name its dialog started on.
    QString OpenConfiguration(const QString& chosen) {
        QString start;
        TOpenDialog::Hook = [&](const QString& name) {
            start = name;
            return std::optional<QString>(chosen);
        };
        window->acOpenConfiguration->trigger();
        TOpenDialog::Hook = nullptr;
        return start;
    }
    QStringList Captions(const QModelIndex& parent) const {
        QStringList captions;
        for (int row = 0; row < Model()->rowCount(parent); ++row)
            captions << Model()->index(row, 0, parent).data().toString();
        return captions;
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const std::string text = orvalen::Utf8ToCp1251(orvalen::test::kSampleConfiguration);
        std::string stream = "\xFF";
        stream += static_cast<char>(text.size() & 0xFF);
        stream += static_cast<char>(text.size() >> 8);
        stream += text;
        ddPath_ = Write(QStringLiteral("1cv7.dd"), orvalen::Utf8ToCp1251(kDictionary));
        // Whatever the case of its name, it is the dictionary's configuration.
        mdPath_ = Write(
            QStringLiteral("1CV7.Md"),
            orvalen::test::BuildCompoundFile({{"Metadata/Main MetaData Stream", stream}}).bytes);
        otherPath_ = Write(QStringLiteral("other.dd"), orvalen::Utf8ToCp1251(kDictionary));
        QVERIFY(!ddPath_.isEmpty() && !mdPath_.isEmpty() && !otherPath_.isEmpty());
    }
    void init() {
        QVERIFY(OpenActiveWindow());
        window->LoadDD(Native(ddPath_));
    }
    void cleanup() { CloseWindow(); }

    void commandsAreInTheServiceMenuWithTheirKeys() {
        QVERIFY(window->mnService->actions().contains(window->acOpenConfiguration));
        QVERIFY(window->mnService->actions().contains(window->acFollowReference));
        QCOMPARE(window->acOpenConfiguration->text(), QStringLiteral("Открыть конфигурацию…"));
        QCOMPARE(window->acOpenConfiguration->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(window->acFollowReference->text(), QStringLiteral("Перейти к ссылке"));
        QCOMPARE(window->acFollowReference->shortcut(), QKeySequence(Qt::Key_F12));
        // Until a configuration is loaded the tree is the dictionary's alone.
        QVERIFY(!window->acFollowReference->isEnabled());
        QCOMPARE(Captions(Node({})).last(), QStringLiteral("Бухгалтерия"));
        QCOMPARE(Annotation(Field(QStringLiteral("sc20"), QStringLiteral("sp22"))),
                 QStringLiteral("(p)АдресДоставкиПоУм  C 60"));
        QCOMPARE(Model()->rowCount(Node({QStringLiteral("Справочники"), QStringLiteral("sc20")})),
                 6);
    }

    void theDialogStartsOnTheConfigurationBesideTheDictionary() {
        // Cancelled: nothing changes.
        TOpenDialog::Hook = [](const QString&) { return std::optional<QString>(); };
        window->acOpenConfiguration->trigger();
        TOpenDialog::Hook = nullptr;
        QVERIFY(window->Pairing() == nullptr);
        QCOMPARE(OpenConfiguration(mdPath_), mdPath_);
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(window->Pairing() != nullptr);
        QVERIFY(window->acFollowReference->isEnabled());
    }

    // A name is filled in only where that file is: Enter on a name that is not there would
    // say "File not found.".
    void theConfigurationBesideIsAFileOfThatNameInAnyCase() {
        struct Case {
            const char* folder;
            const char* made;  // in the folder, or nullptr
            bool file;         // a file, else a folder of that name
            bool found;
        };
        for (const Case& c :
             {Case{"lower", "1cv7.md", true, true}, Case{"none", nullptr, true, false},
              Case{"other", "2Cv7.MD", true, false}, Case{"folder", "1Cv7.MD", false, false}}) {
            const QDir folder(dir_.filePath(QString::fromUtf8(c.folder)));
            QVERIFY(QDir(dir_.path()).mkpath(folder.path()));
            const QString name = c.made == nullptr ? QString() : QString::fromUtf8(c.made);
            const QString made = c.made == nullptr ? QString() : folder.filePath(name);
            if (c.made != nullptr && c.file)
                QVERIFY(Write(folder.dirName() + QLatin1Char('/') + name, "x") == made);
            if (c.made != nullptr && !c.file) QVERIFY(folder.mkpath(made));
            QCOMPARE(TfrmOrvalen::ConfigurationBeside(folder.filePath(QStringLiteral("x.dd"))),
                     c.found ? made : QString());
        }
    }

    // Beside a dictionary without one, the dialog starts in the dictionary's folder with no
    // name, as the comparison's does.
    void withoutOneTheDialogStartsInTheFolderWithNoName() {
        const QDir lonely(dir_.filePath(QStringLiteral("lonely")));
        QVERIFY(QDir(dir_.path()).mkpath(lonely.path()));
        const QString dd =
            Write(QStringLiteral("lonely/1cv7.dd"), orvalen::Utf8ToCp1251(kDictionary));
        QVERIFY(!dd.isEmpty());
        window->LoadDD(Native(dd));
        QString start = QStringLiteral("not asked");
        TOpenDialog::Hook = [&](const QString& name) {
            start = name;
            return std::optional<QString>();
        };
        window->acOpenConfiguration->trigger();
        TOpenDialog::Hook = nullptr;
        QCOMPARE(start, QString());
        QCOMPARE(QDir(window->odOpenMD.InitialDir), lonely);
        QVERIFY(window->Pairing() == nullptr);
        QVERIFY(errors.texts.isEmpty());
    }

    void fullNamesAddedNodesAndTheTooltip() {
        OpenConfiguration(mdPath_);
        QVERIFY(errors.texts.isEmpty());
        // Cut descriptions are given whole with the synonym; the others stay as they were.
        QCOMPARE(Annotation(Field(QStringLiteral("sc20"), QStringLiteral("sp22"))),
                 QStringLiteral("(P)АдресДоставкиПоУмолчанию — Куда везти  C 60"));
        QCOMPARE(Annotation(Field(QStringLiteral("dh13"), QStringLiteral("sp19"))),
                 QStringLiteral("(p)Контрагент  C 9"));
        QCOMPARE(Annotation(Node({QStringLiteral("Документы"), QStringLiteral("dh13")})),
                 QStringLiteral("Документ ЗаказПокупателяНаПоставку — Заказ"));
        // The periodic attribute after the catalog's fields and indexes.
        const QModelIndex sc20 = Node({QStringLiteral("Справочники"), QStringLiteral("sc20")});
        QCOMPARE(Captions(sc20).last(), QStringLiteral("СтатусКонтрагента"));
        QVERIFY(Annotation(Model()->index(6, 0, sc20)).contains(QStringLiteral("в _1SCONST")));
        // The enumerations after the dictionary's groups.
        const QModelIndex enums = Node({QStringLiteral("Перечисления")});
        QVERIFY(enums.isValid());
        QCOMPARE(enums.row(), Model()->rowCount(Node({})) - 1);
        const QModelIndex statuses = Model()->index(0, 0, enums);
        QCOMPARE(Captions(statuses),
                 (QStringList{QStringLiteral("Новый"), QStringLiteral("Постоянный"),
                              QStringLiteral("Закрыт")}));
        QCOMPARE(Annotation(Model()->index(2, 0, statuses)),
                 QStringLiteral("Больше не работаем, id 53"));
        // Selected, an added node says what it is; a paired field's panel has its type in words.
        window->TreeView1->setCurrentIndex(Model()->index(2, 0, statuses));
        QVERIFY(window->StatusBar1->PanelText(0).startsWith(QStringLiteral("Закрыт: ")));
        QCOMPARE(CopyOf(Model()->index(2, 0, statuses)), QStringLiteral("unchanged"));
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("sc20"), QStringLiteral("sp24")));
        // What the status bar said of the added node goes with its selection.
        QCOMPARE(window->StatusBar1->PanelText(0), QString());
        QCOMPARE(
            window->Panel1->toolTip(),
            QStringLiteral("ОсновнойМенеджерПоПродажам — Менеджер: Справочник.Сотрудники (sc25)"));
        QCOMPARE(window->Panel1->StaticText3->toolTip(), window->Panel1->toolTip());
        window->TreeView1->setCurrentIndex(
            Node({QStringLiteral("Справочники"), QStringLiteral("sc25")}));
        QCOMPARE(window->Panel1->toolTip(), QStringLiteral("Справочник.Сотрудники"));
    }

    void aReferenceIsFollowedToItsTable() {
        OpenConfiguration(mdPath_);
        struct Case {
            QString table, field;
            QString target;  // the current node's caption after F12; "" to stay
        } const cases[] = {
            {QStringLiteral("dh13"), QStringLiteral("sp19"),
             QStringLiteral("sc20 Справочник Контрагенты")},
            {QStringLiteral("dh13"), QStringLiteral("sp18"),
             QStringLiteral("dh13 Документ ЗаказПокупателяНаПост")},
            {QStringLiteral("sc20"), QStringLiteral("sp24"),
             QStringLiteral("sc25 Справочник Сотрудники")},
            {QStringLiteral("sc20"), QStringLiteral("sp22"), QString()},  // a string
        };
        for (const Case& c : cases) {
            const QModelIndex from = Field(c.table, c.field);
            QVERIFY(from.isValid());
            window->TreeView1->setCurrentIndex(from);
            QTest::keyClick(window->TreeView1, Qt::Key_F12);
            const QString now = window->TreeView1->currentIndex().data().toString().trimmed();
            QCOMPARE(now, c.target.isEmpty() ? c.field : c.target);
        }
        QCOMPARE(window->StatusBar1->PanelText(0),
                 QStringLiteral("Поле не ссылается на таблицу словаря"));
        // Said of the field selected, it goes when another node is selected.
        window->TreeView1->setCurrentIndex(Field(QStringLiteral("dh13"), QStringLiteral("sp19")));
        QCOMPARE(window->StatusBar1->PanelText(0), QString());
    }

    void findMatchesTheConfigurationsNames() {
        OpenConfiguration(mdPath_);
        window->ShowFindBar();
        // "Менеджер" is sp24's synonym and part of its identifier; the dictionary cut it short.
        window->FindBar->Edit()->setText(QStringLiteral("ПоПродажам"));
        window->FindNext();
        QCOMPARE(window->TreeView1->currentIndex(),
                 Field(QStringLiteral("sc20"), QStringLiteral("sp24")));
        // An enumeration's value is found, and reached through its closed group.
        window->FindBar->Edit()->setText(QStringLiteral("постоянный"));
        window->FindNext();
        QCOMPARE(window->TreeView1->currentIndex().data().toString(), QStringLiteral("Постоянный"));
    }

    void anotherDictionaryOrAComparisonPutsItAside() {
        OpenConfiguration(mdPath_);
        // A comparison shows its own nodes; the configuration's come back when it closes.
        window->TreeView1->setCurrentIndex(
            Model()->index(0, 0, Node({QStringLiteral("Перечисления")})));
        TOpenDialog::Hook = [this](const QString&) { return std::optional<QString>(otherPath_); };
        window->acCompare->trigger();
        TOpenDialog::Hook = nullptr;
        QVERIFY(errors.texts.isEmpty());
        QVERIFY(!Node({QStringLiteral("Перечисления")}).isValid());
        QCOMPARE(window->TreeView1->currentIndex().data().toString(),
                 QStringLiteral("Словарь данных"));
        window->acCloseComparison->trigger();
        QVERIFY(Node({QStringLiteral("Перечисления")}).isValid());
        // Loading a dictionary drops it.
        window->LoadDD(Native(otherPath_));
        QVERIFY(window->Pairing() == nullptr);
        QVERIFY(!window->acFollowReference->isEnabled());
        QVERIFY(!Node({QStringLiteral("Перечисления")}).isValid());
        QCOMPARE(Model()->rowCount(Node({QStringLiteral("Справочники"), QStringLiteral("sc20")})),
                 6);
    }

    void aFileThatIsNoConfigurationChangesNothing() {
        OpenConfiguration(ddPath_);
        QCOMPARE(errors.texts,
                 QStringList{QStringLiteral("Not a configuration: not a compound file.")});
        QVERIFY(window->Pairing() == nullptr);
        QVERIFY(!Node({QStringLiteral("Перечисления")}).isValid());
    }
};

QTEST_MAIN(ConfigurationTest)
#include "test_configuration.moc"
