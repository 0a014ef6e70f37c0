// The query window and "Копировать как запрос": their commands in "Сервис", the query
// answered as it is edited, clicks on codes and messages selecting their nodes, copying, and a
// load answering the query anew.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "Orvalen.h"
#include "QueryWindow.h"
#include "TreeView.h"
#include "window_fixture.h"

namespace {
// Drives the real main window and its query window through menu actions, edits and mouse clicks,
// then reads back the widgets and the clipboard. Before each test a new window opens with the
// sample dictionary loaded, and afterwards it is closed, so no test depends on another. The usual
// path is Open to set the query, Result and Messages to read the answer, and ClickResult to go
// from the answer back to the tree. The clipboard outlives the windows, so tests that expect
// nothing to be copied first put a known text there.
const QString kSample = QStringLiteral(ORVALEN_SAMPLE);
}  // namespace

class QueryWindowTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    TQueryWindow* Open(const QString& query) {
        window->acQuery->trigger();
        TQueryWindow* q = window->QueryWindow();
        if (q != nullptr) q->QueryEdit()->setPlainText(query);
        return q;
    }
    // The result as the widget shows it, its folds of long lines aside.
    QString Result(TQueryWindow* q) const { return q->ResultEdit()->Shown(); }
    QStringList Messages(TQueryWindow* q) const {
        QStringList texts;
        for (int row = 0; row < q->MessageList()->count(); ++row)
            texts << q->MessageList()->item(row)->text();
        return texts;
    }
    // Clicks the result just inside the first (or the last) occurrence of text.
    void ClickResult(TQueryWindow* q, const QString& text, bool last = false) {
        const QString result = Result(q);
        const auto at = static_cast<int>(last ? result.lastIndexOf(text) : result.indexOf(text));
        QVERIFY2(at >= 0, qPrintable(text));
        QTextCursor cursor(q->ResultEdit()->document());
        cursor.setPosition(q->ResultEdit()->WidgetPosition(at + 1));
        q->ResultEdit()->setTextCursor(cursor);
        q->ResultEdit()->ensureCursorVisible();
        const QPoint point = q->ResultEdit()->cursorRect(cursor).center();
        QTest::mouseClick(q->ResultEdit()->viewport(), Qt::LeftButton, {}, point);
    }
    QString CurrentName() const { return window->Panel1->StaticText2->text(); }

  private slots:
    void init() {
        QVERIFY(OpenWindow());
        window->LoadDD(Native(kSample));
    }
    // Runs after a failed or skipped test too.
    void cleanup() { CloseWindow(); }

    void commandsAreInTheServiceMenuWithTheirKeys() {
        QMenu* service = window->mnService;
        QVERIFY(service->actions().contains(window->acQuery));
        QVERIFY(service->actions().contains(window->acCopyAsQuery));
        QCOMPARE(window->acQuery->text(), QStringLiteral("Запрос…"));
        QCOMPARE(window->acCopyAsQuery->text(), QStringLiteral("Копировать как запрос"));
        QCOMPARE(window->acQuery->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(window->acCopyAsQuery->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
        // The tree's own context menu stays as it was.
        QCOMPARE(window->PopupMenu1->actions().size(), 2);
        // Until asked for, there is no query window.
        QVERIFY(window->QueryWindow() == nullptr);
    }

    void theQueryIsAnnotatedAndResolvedAsItIsEdited() {
        TQueryWindow* q = Open(QStringLiteral("select n.sp18, sp1 from sc14 n"));
        QVERIFY(q != nullptr && q->isVisible());
        QCOMPARE(Result(q), QStringLiteral("select n.sp18/*Артикул*/, sp1 from sc14/*Справочник "
                                           "Номенклатура*/ n"));
        QCOMPARE(Messages(q), QStringList{QStringLiteral("1:16: sp1 — не поле словаря")});
        // Each edit answers anew.
        q->QueryEdit()->moveCursor(QTextCursor::End);
        q->QueryEdit()->insertPlainText(QStringLiteral(" where n.sp19 > 0"));
        QVERIFY(Result(q).endsWith(QStringLiteral("n.sp19/*ЦенаРозничная*/ > 0")));
        // Warnings leave the result to copy.
        QVERIFY(q->CopyButton()->isEnabled());
        q->CopyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), Result(q));

        // The other way: metanames to codes; an error leaves nothing to copy.
        q->ToCodes()->setChecked(true);
        q->QueryEdit()->setPlainText(
            QStringLiteral("select $н.Артикул from $Справочник.Номенклатура н"));
        QCOMPARE(Result(q), QStringLiteral("select н.sp18 from sc14 н"));
        QVERIFY(Messages(q).isEmpty());
        QVERIFY(q->CopyButton()->isEnabled());
        q->QueryEdit()->setPlainText(
            QStringLiteral("select $н.Артикл from $Справочник.Номенклатура н"));
        QCOMPARE(Messages(q), QStringList{QStringLiteral(
                                  "1:8: $н.Артикл: нет поля с именем Артикл в sc14; похожие: "
                                  "Артикул (sp18)")});
        QVERIFY(!q->CopyButton()->isEnabled());

        // Names to codes and back: the codes the metanames became carry their meanings, and
        // the resolving's messages come first.
        q->ToNamesAgain()->setChecked(true);
        QVERIFY(Result(q).contains(QStringLiteral("from sc14/*Справочник Номенклатура*/ н")));
        q->QueryEdit()->setPlainText(
            QStringLiteral("select $н.Артикул, sp1 from $Справочник.Номенклатура н"));
        QCOMPARE(Result(q), QStringLiteral("select н.sp18/*Артикул*/, sp1 from sc14/*Справочник "
                                           "Номенклатура*/ н"));
        QCOMPARE(Messages(q), QStringList{QStringLiteral("1:16: sp1 — не поле словаря")});
        QVERIFY(q->CopyButton()->isEnabled());
        q->QueryEdit()->setPlainText(
            QStringLiteral("select $н.Артикл from $Справочник.Номенклатура н"));
        QVERIFY(!q->CopyButton()->isEnabled());
        QApplication::clipboard()->setText(QStringLiteral("unchanged"));
        q->CopyResult();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("unchanged"));

        // Escape closes the window; the command brings it back as it was left.
        QTest::keyClick(q->QueryEdit(), Qt::Key_Escape);
        QVERIFY(!q->isVisible());
        window->acQuery->trigger();
        QVERIFY(q->isVisible());
        QCOMPARE(window->QueryWindow(), q);
        QVERIFY(q->ToNamesAgain()->isChecked());
        QVERIFY(Result(q).startsWith(QStringLiteral("select $н.Артикл")));
    }

    void clickingACodeOrAMessageSelectsItsNode() {
        TQueryWindow* q = Open(QStringLiteral("select т.sp57 from dh52 т\nwhere т.sp72 = 1"));
        ClickResult(q, QStringLiteral("sp57"));
        QCOMPARE(window->TreeView1->currentIndex().data().toString().trimmed(),
                 QStringLiteral("sp57"));
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("sp57"));
        ClickResult(q, QStringLiteral("dh52"));
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("dh52"));
        // The panel and the highlight follow, as for any selection.
        QVERIFY(window->memDDText->SelectedText().startsWith(QStringLiteral("T=DH52")));
        // A click beside the codes selects nothing new.
        ClickResult(q, QStringLiteral("select"));
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("dh52"));

        // A warning about a field the table lacks names the table, and its place in the query.
        QCOMPARE(
            Messages(q),
            QStringList{QStringLiteral("2:9: sp72 — не поле dh52 «Документ РасходнаяНакладная»")});
        window->TreeView1->setCurrentIndex(
            Find({QStringLiteral("Словарь"), QStringLiteral("Справочники")}));
        QListWidget* list = q->MessageList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("dh52"));
        const QTextCursor caret = q->QueryEdit()->textCursor();
        QCOMPARE(caret.blockNumber(), 1);
        QCOMPARE(caret.positionInBlock(), 8);
    }

    // A query long to answer (a table joined under 100,000 aliases) is answered once the typing
    // pauses, not on each key: the key is taken at once, the answer follows.
    void aLongQueryIsAnsweredWhenTheTypingPauses() {
        QString query = QStringLiteral("select ");
        QString from = QStringLiteral(" from ");
        for (int k = 0; k < 100000; ++k) {
            query += k > 0 ? QStringLiteral(", sp18") : QStringLiteral("sp18");
            from += (k > 0 ? QStringLiteral(", sc14 a") : QStringLiteral("sc14 a")) +
                    QString::number(k);
        }
        TQueryWindow* q = Open(query + from);
        QVERIFY(Result(q).startsWith(QStringLiteral("select sp18, sp18")));
        QVERIFY(!q->AnswerPending());
        QTextCursor end(q->QueryEdit()->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral(" where 1 = 1"));
        QVERIFY(q->AnswerPending());
        QVERIFY(!Result(q).endsWith(QStringLiteral("where 1 = 1")));
        QTRY_VERIFY_WITH_TIMEOUT(Result(q).endsWith(QStringLiteral("where 1 = 1")), 10000);
        // A short query again is answered at once once one answer was quick.
        q->QueryEdit()->setPlainText(QStringLiteral("select * from sc14"));
        QTRY_VERIFY_WITH_TIMEOUT(!q->AnswerPending(), 10000);
        q->QueryEdit()->setPlainText(QStringLiteral("select * from sc14 x"));
        QCOMPARE(Result(q), QStringLiteral("select * from sc14/*Справочник Номенклатура*/ x"));
    }

    // A result line of megabytes is shown folded, so that no answer waits for the widget to lay
    // it out whole; the folds are the widget's alone: clicks, a selection copied and the copy
    // command give the result itself.
    void aLongLineIsShownFoldedAndReadAsItIs() {
        QString query = QStringLiteral("select ");
        QString from = QStringLiteral(" from ");
        for (int k = 0; k < 100000; ++k) {
            query += k > 0 ? QStringLiteral(", n.sp18") : QStringLiteral("n.sp18");
            from += (k > 0 ? QStringLiteral(", sc14 a") : QStringLiteral("sc14 n")) +
                    QString::number(k);
        }
        TQueryWindow* q = Open(query + from + QStringLiteral("\nwhere n.sp18 = 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!q->AnswerPending(), 20000);
        const QString result = QString::fromStdString(q->Controller().Result());
        QVERIFY(result.size() > 2000000);
        QCOMPARE(Result(q), result);
        const QTextDocument* document = q->ResultEdit()->document();
        QVERIFY(document->blockCount() > result.size() / TQueryResultEdit::kFoldChars);
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() <= TQueryResultEdit::kFoldChars + 1);
        // A fold comes after a blank or a comma: no code is cut in two.
        for (QTextBlock b = document->begin(); b.next().isValid(); b = b.next()) {
            const QString text = b.text();
            if (b.next().blockNumber() == document->blockCount() - 1) break;
            QVERIFY2(text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(',')),
                     qPrintable(text.right(20)));
        }
        // A code far along the line, a thousand folds down, selects its node.
        QVERIFY(CurrentName().trimmed() != QStringLiteral("sc14"));
        ClickResult(q, QStringLiteral("sc14/*"), true);
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("sc14"));
        // A selection across folds is copied without them.
        const int from0 = static_cast<int>(result.indexOf(QStringLiteral(", n.sp18"), 5000));
        QTextCursor selection(q->ResultEdit()->document());
        selection.setPosition(q->ResultEdit()->WidgetPosition(from0));
        selection.setPosition(q->ResultEdit()->WidgetPosition(from0 + 3000),
                              QTextCursor::KeepAnchor);
        q->ResultEdit()->setTextCursor(selection);
        q->ResultEdit()->copy();
        QCOMPARE(QApplication::clipboard()->text(), result.mid(from0, 3000));
        // "Копировать" copies the result itself.
        QApplication::clipboard()->clear();
        q->CopyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), result);
    }

    void aLoadAnswersTheQueryAnew() {
        TQueryWindow* q = Open(QStringLiteral("select * from sc14, sc45"));
        QVERIFY(Result(q).contains(QStringLiteral("sc14/*Справочник Номенклатура*/")));
        const QString medium = QStringLiteral(ORVALEN_SHARED "/realdd/medium.dd");
        // Without that dictionary the test ends here as skipped, with the check on the sample
        // already made.
        if (!QFile::exists(medium)) QSKIP("no real dictionaries");
        window->LoadDD(Native(medium));
        // The query was not touched, so the new answer comes from the load alone: sc14 loses its
        // annotation and sc45 has one.
        QCOMPARE(Result(q), QStringLiteral("select * from sc14, sc45/*Справочник Кошки*/"));
        ClickResult(q, QStringLiteral("sc45"));
        QCOMPARE(CurrentName().trimmed(), QStringLiteral("sc45"));
    }

    void copyAsQueryCopiesATablesSelectOrAFieldsReference() {
        // Resets the clipboard before each copy, so "unchanged" coming back means that the command
        // copied nothing.
        const auto copyOf = [this](const QStringList& path) {
            QApplication::clipboard()->setText(QStringLiteral("unchanged"));
            window->TreeView1->setCurrentIndex(Find(path));
            window->acCopyAsQuery->trigger();
            return QApplication::clipboard()->text();
        };
        const QStringList table = {QStringLiteral("Словарь"), QStringLiteral("Справочники"),
                                   QStringLiteral("sc14")};
        // Fields with a metaname get it as a quoted alias; id and descr stand bare.
        QCOMPARE(copyOf(table), QStringLiteral("SELECT\n    id,\n    descr,\n    sp18 AS "
                                               "\"Артикул\",\n    sp19 AS \"ЦенаРозничная\"\n"
                                               "FROM sc14\n"));
        QCOMPARE(copyOf(table + QStringList{QStringLiteral("sp19")}),
                 QStringLiteral("sc14.sp19 /*ЦенаРозничная*/"));
        // A group node is neither a table nor a field, so there is nothing to copy.
        QCOMPARE(copyOf({QStringLiteral("Словарь"), QStringLiteral("Справочники")}),
                 QStringLiteral("unchanged"));
    }
};

// Supplies main with a QApplication, which the widgets and the clipboard need. The moc include
// follows because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(QueryWindowTest)
#include "test_query_window.moc"
