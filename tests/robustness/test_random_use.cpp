// A few thousand random user actions on one window: keys and mouse in the pane and the tree,
// selections, expand and collapse all, resizes, loads of damaged files and of missing ones.
// After each action the window must agree with itself. The seed comes from
// ORVALEN_RANDOM_SEED (printed, so that a failing run can be repeated).

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>
#include <optional>
#include <random>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "compound_file_builder.h"
#include "model/dd_entry.h"
#include "robust_support.h"
#include "window_fixture.h"

using namespace robust;

namespace {

constexpr int kActions = 5000;
constexpr std::uint32_t kDefaultSeed = 20260222;

const QString kSample = QStringLiteral(ORVALEN_SAMPLE);

QString TextOf(const std::string& cp1251) {
    return QString::fromStdU16String(orvalen::DecodeCp1251(cp1251));
}

class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(engine_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

  private:
    std::mt19937 engine_;
};

// A damaged copy of the sample: bytes changed, lines broken and joined, parts cut or repeated.
std::string Mutate(std::string s, Random& random) {
    static const char kSpecial[] = {'|', '\r', '\n', '\x1A', '\0', ' ', '\t', '=', 'T',
                                    'F', 'I',  'D',  't',    'f',  'i', 'd',  '#', '\xFF'};
    static const char* const kLineStarts[] = {
        "\r\nT=", "\r\nF=", "\nI=", "\rD=", "\r\n  t=", "\r\n"};
    const int mutations = 1 + random.Below(8);
    for (int m = 0; m < mutations; ++m) {
        const auto at = static_cast<std::size_t>(random.Below(static_cast<int>(s.size()) + 1));
        switch (random.Below(8)) {
            case 0:
                if (at < s.size()) s[at] = static_cast<char>(random.Below(256));
                break;
            case 1:
                s.insert(at, 1, random.Pick(kSpecial));
                break;
            case 2:
                s.erase(at, static_cast<std::size_t>(random.Below(64)));
                break;
            case 3: {
                const std::string part = s.substr(at, static_cast<std::size_t>(random.Below(200)));
                s.insert(static_cast<std::size_t>(random.Below(static_cast<int>(s.size()) + 1)),
                         part);
                break;
            }
            case 4:
                s.resize(at);
                break;
            case 5:
                s.insert(at, random.Pick(kLineStarts));
                break;
            case 6: {  // every CR LF becomes a lone LF or a lone CR
                const char single = random.Chance(50) ? '\n' : '\r';
                std::string out;
                for (std::size_t i = 0; i < s.size(); ++i) {
                    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
                        out += single;
                        ++i;
                    } else {
                        out += s[i];
                    }
                }
                s = std::move(out);
                break;
            }
            case 7:
                s.insert(at, static_cast<std::size_t>(1 + random.Below(5000)),
                         random.Chance(50) ? '|' : 'x');
                break;
        }
    }
    return s;
}

const QRegularExpression kCaretPanel(QStringLiteral("^(\\d+):(\\d+)$"));

}  // namespace

class RandomUseTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    std::optional<QString> chosen;  // what the open dialog answers
    bool paneTouched = false;
    QString action;  // the last one, for failure messages

    DictTreeModel& Model() { return *window->TreeModel(); }

    QModelIndex RandomNode(Random& random) {
        QModelIndex node;
        for (int depth = 0; depth < 4; ++depth) {
            const int rows = Model().rowCount(node);
            if (rows == 0 || (depth > 0 && random.Chance(25))) break;
            node = Model().index(random.Below(rows), 0, node);
        }
        return node;
    }
    QPoint RandomPoint(Random& random, const QWidget* area, int overshoot) {
        return {random.Below(area->width() + 2 * overshoot) - overshoot,
                random.Below(area->height() + 2 * overshoot) - overshoot};
    }

    void KeyInPane(Random& random) {
        static const Qt::Key kKeys[] = {
            Qt::Key_Left,   Qt::Key_Right,  Qt::Key_Up,       Qt::Key_Down,   Qt::Key_Home,
            Qt::Key_End,    Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_A,      Qt::Key_C,
            Qt::Key_X,      Qt::Key_Space,  Qt::Key_Return,   Qt::Key_Escape, Qt::Key_Backspace,
            Qt::Key_Delete, Qt::Key_Tab};
        static const Qt::KeyboardModifiers kModifiers[] = {Qt::NoModifier, Qt::NoModifier,
                                                           Qt::ShiftModifier, Qt::ControlModifier,
                                                           Qt::ControlModifier | Qt::ShiftModifier};
        const Qt::Key key = random.Pick(kKeys);
        const Qt::KeyboardModifiers modifiers = random.Pick(kModifiers);
        action =
            QStringLiteral("key %1 (modifiers %2) in the pane").arg(key).arg(modifiers.toInt());
        window->memDDText->setFocus();
        QTest::keyClick(window->memDDText, key, modifiers);
        paneTouched = true;
    }
    void KeyInTree(Random& random) {
        static const Qt::Key kKeys[] = {
            Qt::Key_Up,       Qt::Key_Down,   Qt::Key_Left,     Qt::Key_Right, Qt::Key_Home,
            Qt::Key_End,      Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Plus,  Qt::Key_Minus,
            Qt::Key_Asterisk, Qt::Key_Return, Qt::Key_S,        Qt::Key_D,     Qt::Key_Space};
        const Qt::Key key = random.Pick(kKeys);
        const Qt::KeyboardModifiers modifiers =
            random.Chance(15) ? Qt::ControlModifier : Qt::NoModifier;
        action =
            QStringLiteral("key %1 (modifiers %2) in the tree").arg(key).arg(modifiers.toInt());
        window->TreeView1->setFocus();
        QTest::keyClick(window->TreeView1, key, modifiers);
    }
    void MouseInPane(Random& random) {
        QWidget* area = window->memDDText->viewport();
        const QPoint from = RandomPoint(random, area, 0);
        const Qt::KeyboardModifiers modifiers =
            random.Chance(20) ? Qt::ShiftModifier : Qt::NoModifier;

        switch (random.Below(4)) {
            case 0:
                action = QStringLiteral("click in the pane at %1,%2").arg(from.x()).arg(from.y());
                QTest::mouseClick(area, Qt::LeftButton, modifiers, from);
                paneTouched = true;
                break;
            case 1:
                action =
                    QStringLiteral("double click in the pane at %1,%2").arg(from.x()).arg(from.y());
                QTest::mouseDClick(area, Qt::LeftButton, modifiers, from);
                paneTouched = true;
                break;
            case 2: {  // scrolls only: no caret event
                action = QStringLiteral("wheel in the pane");
                const QPoint delta(random.Chance(30) ? 120 * (random.Below(3) - 1) : 0,
                                   120 * (random.Below(5) - 2));
                QWheelEvent wheel(from, area->mapToGlobal(from), {}, delta, Qt::NoButton, modifiers,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(area, &wheel);
                break;
            }
            default: {
                // A drag, perhaps past the pane's edge so that it scrolls by itself a while.
                const QPoint to = RandomPoint(random, area, 60);
                action = QStringLiteral("drag in the pane %1,%2 -> %3,%4")
                             .arg(from.x())
                             .arg(from.y())
                             .arg(to.x())
                             .arg(to.y());
                QTest::mousePress(area, Qt::LeftButton, modifiers, from);
                QTest::mouseMove(area, (from + to) / 2);
                QTest::mouseMove(area, to);
                if (!area->rect().contains(to)) QTest::qWait(random.Below(120));
                QTest::mouseRelease(area, Qt::LeftButton, modifiers, to);
                paneTouched = true;
                break;
            }
        }
    }
    void MouseInTree(Random& random) {
        QWidget* area = window->TreeView1->viewport();
        const QPoint at = RandomPoint(random, area, 0);
        const int kind = random.Below(10);
        if (kind < 6) {
            action = QStringLiteral("click in the tree at %1,%2").arg(at.x()).arg(at.y());
            QTest::mouseClick(area, Qt::LeftButton, {}, at);
        } else if (kind < 8) {
            action = QStringLiteral("double click in the tree at %1,%2").arg(at.x()).arg(at.y());
            QTest::mouseDClick(area, Qt::LeftButton, {}, at);
        } else {
            const QPoint to = RandomPoint(random, area, 40);
            action = QStringLiteral("drag in the tree %1,%2 -> %3,%4")
                         .arg(at.x())
                         .arg(at.y())
                         .arg(to.x())
                         .arg(to.y());
            QTest::mousePress(area, Qt::LeftButton, {}, at);
            QTest::mouseMove(area, (at + to) / 2);
            QTest::mouseMove(area, to);
            QTest::mouseRelease(area, Qt::LeftButton, {}, to);
        }
    }

    // Loads through the open command, as the user does.
    void Open(const QString& path) {
        chosen = path;
        window->tbOpenDD->click();
        chosen.reset();
    }

    // The details panel shows the selected node's entry; a group, or no node, shows nothing.
    void CheckPanel() {
        const QStringList texts = PanelTexts(*window);
        const std::optional<orvalen::TDDEntry> entry =
            Model().EntryOf(window->TreeView1->currentIndex());
        if (!entry) {
            QVERIFY2(texts.join(QString()).isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
            return;
        }
        const QString value1 = texts[6], value2 = texts[7];
        switch (entry->Kind) {
            case orvalen::dkHeader:
                QCOMPARE(value1, TextOf(entry->Descr()));
                QCOMPARE(value2, TextOf(entry->DictVersion()));
                break;
            case orvalen::dkTable:
                QCOMPARE(value1, QStringLiteral("Таблица"));
                break;
            case orvalen::dkField:
                QCOMPARE(value1, QStringLiteral("Поле"));
                break;
            case orvalen::dkIndex:
                QCOMPARE(value1, QStringLiteral("Индекс"));
                break;
            case orvalen::dkProcedure:
                QCOMPARE(value1, QStringLiteral("Процедура"));
                break;
        }
        if (entry->Kind != orvalen::dkHeader) QCOMPARE(value2, TextOf(entry->Name()));
        QCOMPARE(texts[8], TextOf(entry->Descr()));
    }

    // The status bar's caret panel: "column:line" of the selection's end.
    void CheckCaretPanel() {
        if (!paneTouched) return;
        const QString text = window->StatusBar1->PanelText(1);
        const QRegularExpressionMatch match = kCaretPanel.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const DDTextPane* pane = window->memDDText;
        const int end = std::max(pane->Anchor(), pane->Caret());
        QCOMPARE(match.captured(2).toInt(), pane->LineFromPosition(end));
    }

    void CheckLoaded(const QString& path) {
        QCOMPARE(errors.texts, QStringList());
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvalen: ") + path);
        QCOMPARE(WindowTreeJson(*window), CoreTreeJson(Native(path)));
        const PaneShape shape = PaneShapeOf(ReadFileBytes(path));
        QCOMPARE(window->memDDText->LineCount(), shape.lines);
        QCOMPARE(static_cast<std::int64_t>(window->memDDText->TextLength()), shape.positions);
        QVERIFY(window->TreeView1->isExpanded(Model().index(0, 0)));
    }

    // One random action and the checks after it.
    void Step(Random& random, int step) {
        errors.texts.clear();
        const int roll = random.Below(100);
        if (roll < 24) {
            KeyInPane(random);
        } else if (roll < 38) {
            KeyInTree(random);
        } else if (roll < 54) {
            MouseInPane(random);
        } else if (roll < 63) {
            MouseInTree(random);
        } else if (roll < 74) {
            const QModelIndex node = RandomNode(random);
            action = QStringLiteral("select '%1'").arg(node.data().toString());
            window->TreeView1->setCurrentIndex(node);
        } else if (roll < 79) {
            const bool expand = random.Chance(50);
            action = expand ? QStringLiteral("expand all") : QStringLiteral("collapse all");
            (expand ? window->N1 : window->N2)->trigger();
        } else if (roll < 84) {
            const QSize size(150 + random.Below(1300), 120 + random.Below(900));
            action = QStringLiteral("resize to %1x%2").arg(size.width()).arg(size.height());
            window->resize(size);
            QCoreApplication::processEvents();
        } else if (roll >= 92 && roll < 95) {
            // A configuration for the dictionary, whole or damaged: loaded, or refused with the
            // window as it was.
            const QString path = dir->path() + QStringLiteral("/1cv7.md");
            const bool damaged = random.Chance(30);
            QVERIFY(WriteFileBytes(path, damaged ? Mutate(configuration, random) : configuration));
            action = QStringLiteral("open %1 configuration")
                         .arg(damaged ? QStringLiteral("a damaged") : QStringLiteral("the"));
            TOpenDialog::Hook = [path](const QString&) { return std::optional<QString>(path); };
            window->acOpenConfiguration->trigger();
            TOpenDialog::Hook = [this](const QString&) { return chosen; };
            for (const QString& text : errors.texts)
                QVERIFY2(text.startsWith(QStringLiteral("Not a configuration: ")),
                         qPrintable(text));
            errors.texts.clear();
        } else if (roll < 95) {
            const QString path = dir->path() + QStringLiteral("/fuzz-%1.dd").arg(step % 3);
            const bool damaged = random.Below(10) > 0;
            QVERIFY(WriteFileBytes(path, damaged ? Mutate(sample, random) : sample));
            action = QStringLiteral("open %1 %2")
                         .arg(damaged ? QStringLiteral("the damaged file")
                                      : QStringLiteral("the sample as"),
                              path);
            Open(path);
            paneTouched = true;
            ++loads;
            CheckLoaded(path);
        } else {
            const QString path = dir->path() + QStringLiteral("/missing-%1.dd").arg(step);
            action = QStringLiteral("open a missing file");
            const WindowState before = Snapshot(*window);
            Open(path);
            ++failedLoads;
            QCOMPARE(errors.texts, QStringList{QStringLiteral("File not found.")});
            WindowState expected = before;
            expected.caption = QStringLiteral("Orvalen: ") + path;
            const WindowState after = Snapshot(*window);
            QVERIFY2(after == expected, qPrintable(Differences(expected, after)));
            errors.texts.clear();
        }
        QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('|'))));
        CheckPanel();
        if (QTest::currentTestFailed()) return;
        CheckCaretPanel();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::string sample;
    // A configuration of the sample: its catalog with a periodic attribute, its document, its
    // register and an enumeration.
    std::string configuration = [] {
        const std::string text = orvalen::Utf8ToCp1251(
            "{\r\n{\"MainDataContDef\",\"99\",\"10011\",\"7120\"},\r\n{\"SbCnts\",\r\n"
            "{\"14\",\"Номенклатура\",\"\",\"\",\"0\",\"5\",\"2\",\"2\",\"2\",\"50\",\"1\","
            "\"0\",\"1\",\"0\",\"0\",\"0\",\"1\",\"1\",\r\n{\"Params\",\r\n"
            "{\"18\",\"Артикул\",\"\",\"\",\"S\",\"15\",\"0\",\"0\",\"0\",\"0\",\"0\"},\r\n"
            "{\"19\",\"ЦенаРозничная\",\"\",\"\",\"N\",\"12\",\"2\",\"0\",\"0\",\"0\",\"0\"},"
            "\r\n{\"20\",\"Поставщик\",\"\",\"\",\"B\",\"0\",\"0\",\"14\",\"0\",\"0\",\"1\"}}}},"
            "\r\n{\"Documents\",\r\n{\"52\",\"РасходнаяНакладная\",\"\",\"\",\"5\",\r\n"
            "{\"Head Fields\",\r\n{\"57\",\"СуммаДокумента\",\"\",\"\",\"N\",\"14\",\"2\"}}}},"
            "\r\n{\"Registers\",\r\n{\"70\",\"ОстаткиТоваров\",\"\",\"\",\r\n{\"Props\",\r\n"
            "{\"72\",\"Товар\",\"\",\"\",\"B\",\"0\",\"0\",\"14\"}}}},\r\n{\"EnumList\",\r\n"
            "{\"90\",\"Статусы\",\"\",\"\",\r\n{\"EnumVal\",\r\n{\"91\",\"Новый\",\"\",\"\","
            "\"\"}}}}}");
        std::string stream = "\xFF";
        stream += static_cast<char>(text.size() & 0xFF);
        stream += static_cast<char>(text.size() >> 8);
        return orvalen::test::BuildCompoundFile({{"Metadata/Main MetaData Stream", stream + text}})
            .bytes;
    }();
    int loads = 0;
    int failedLoads = 0;

  private slots:
    void init() {
        paneTouched = false;
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sample = ReadFileBytes(kSample);
        QVERIFY(OpenWindow());
        TOpenDialog::Hook = [this](const QString&) { return chosen; };
    }
    void cleanup() {
        CloseWindow();
        if (QTest::currentTestFailed()) dir->setAutoRemove(false);  // the damaged files stay
        dir.reset();
    }

    void randomActionsKeepTheWindowConsistent() {
        bool isNumber = true;
        const bool given = qEnvironmentVariableIsSet("ORVALEN_RANDOM_SEED");
        const std::uint32_t seed =
            given ? qEnvironmentVariable("ORVALEN_RANDOM_SEED").toUInt(&isNumber) : kDefaultSeed;
        QVERIFY2(isNumber, "ORVALEN_RANDOM_SEED is no number");
        qInfo("random seed %u (ORVALEN_RANDOM_SEED=%u repeats this run)", seed, seed);
        Random random(seed);
        QAbstractItemModelTester tester(window->TreeModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < kActions; ++step) {
            Step(random, step);
            if (QTest::currentTestFailed()) {
                qWarning("failed at step %d, after: %s (seed %u; files kept in %s)", step,
                         qPrintable(action), seed, qPrintable(dir->path()));
                return;
            }
        }
        qInfo("%d actions in %lld ms: %d loads, %d failed loads", kActions,
              static_cast<long long>(clock.elapsed()), loads, failedLoads);
    }
};

QTEST_MAIN(RandomUseTest)
#include "test_random_use.moc"
