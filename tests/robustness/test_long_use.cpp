// One window loads a real dictionary again and again with selections between the loads: the
// tree comes out the same each time, and the memory in use stops growing after the first loads.

#include <QFile>
#include <QTest>
#include <memory>
#include <vector>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "model/dd_entry.h"
#include "robust_support.h"

using namespace robust;

namespace {

constexpr int kLoads = 200;
constexpr int kSettled = 20;  // the load after which the memory in use must stay put
constexpr std::int64_t kGrowthBound = 2 << 20;

const QString kMedium = QStringLiteral(ORVALEN_SHARED "/realdd/medium.dd");

// The first node whose entry is of kind, in tree order, below node.
QModelIndex FirstOfKind(const DictTreeModel& model, const QModelIndex& node,
                        orvalen::TDDKind kind) {
    for (int row = 0; row < model.rowCount(node); ++row) {
        const QModelIndex child = model.index(row, 0, node);
        const std::optional<orvalen::TDDEntry> entry = model.EntryOf(child);
        if (entry && entry->Kind == kind) return child;
        const QModelIndex below = FirstOfKind(model, child, kind);
        if (below.isValid()) return below;
    }
    return {};
}

}  // namespace

class LongUseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QFile::exists(kMedium)) QSKIP("the shared real dictionaries are not present");
    }

    void manyLoadsGiveTheSameTreeInBoundedMemory() {
        QStringList errors;
        g_errorBoxHook = [&](const QString&, const QString& text) { errors << text; };
        auto window = std::make_unique<TfrmOrvalen>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        DictTreeModel& model = *window->TreeModel();

        std::string firstTree;
        int firstLines = 0;
        std::vector<std::int64_t> rss;  // after each load and its selections
        for (int load = 1; load <= kLoads; ++load) {
            RunGuarded(window.get(), [&] { window->LoadDD(Native(kMedium)); });
            QCOMPARE(errors, QStringList());
            const std::string tree = WindowTreeJson(*window);
            if (load == 1) {
                firstTree = tree;
                firstLines = window->memDDText->LineCount();
                QVERIFY(model.Tree().NodeCount() > 100);
            } else {
                QVERIFY2(tree == firstTree,
                         qPrintable(QStringLiteral("load %1 built another tree").arg(load)));
                QCOMPARE(window->memDDText->LineCount(), firstLines);
            }
            // A table, one of its fields, an index, then the root.
            const QModelIndex table = FirstOfKind(model, {}, orvalen::dkTable);
            const QModelIndex field = FirstOfKind(model, table, orvalen::dkField);
            const QModelIndex index = FirstOfKind(model, {}, orvalen::dkIndex);
            const QModelIndex root = model.index(0, 0);
            for (const QModelIndex& node : {table, field, index, root}) {
                QVERIFY(node.isValid());
                window->TreeView1->setCurrentIndex(node);
                QVERIFY(!window->Panel1->StaticText1->text().isEmpty());
                QCoreApplication::processEvents();  // painted as shown
            }
            rss.push_back(ResidentBytes());
        }
        const auto after = [&](int load) { return rss[static_cast<std::size_t>(load - 1)]; };
        const std::int64_t growth = after(kLoads) - after(kSettled);
        qInfo(
            "resident memory after load 1: %lld KiB, load %d: %lld KiB, load 100: %lld KiB, "
            "load %d: %lld KiB; growth from load %d to %d: %lld KiB",
            static_cast<long long>(after(1) >> 10), kSettled,
            static_cast<long long>(after(kSettled) >> 10), static_cast<long long>(after(100) >> 10),
            kLoads, static_cast<long long>(after(kLoads) >> 10), kSettled, kLoads,
            static_cast<long long>(growth >> 10));
        window.reset();
        g_errorBoxHook = nullptr;
        if (kSanitized) QSKIP("built with AddressSanitizer: resident memory is not bounded there");
        QVERIFY2(growth < kGrowthBound, "the resident memory keeps growing with each load");
    }
};

QTEST_MAIN(LongUseTest)
#include "test_long_use.moc"
