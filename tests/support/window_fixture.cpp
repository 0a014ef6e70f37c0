/*
 * Builds a fresh main window for a test and drives it with synthetic key and drag events, while a
 * global hook records its error boxes. OpenWindow sets the hook before it constructs the window,
 * so errors raised during construction are recorded too. The panel, clipboard and drop helpers
 * dereference the window, so they need a successful open first.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include "DetailsPanel.h"
#include "Dialogs.h"
#include "ErrorBox.h"
#include "TreeView.h"

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool WindowFixture::OpenWindow(QSize size) {
    errors = {};
    // The lambda holds this, so the hook must be cleared before the fixture dies; one call appends
    // to both lists, which keeps their indexes paired.
    g_errorBoxHook = [this](const QString& title, const QString& text) {
        errors.titles << title;
        errors.texts << text;
    };
    TOpenDialog::Hook = nullptr;
    TPrintDialog::Hook = nullptr;
    TLineDialog::Hook = nullptr;
    window = std::make_unique<TfrmOrvalen>();
    window->resize(size);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

bool WindowFixture::OpenActiveWindow() {
    if (!OpenWindow()) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}

void WindowFixture::CloseWindow() {
    // Destroyed while the hook is still set, so an error box raised on closing is recorded.
    window.reset();
    g_errorBoxHook = nullptr;
    TOpenDialog::Hook = nullptr;
    TPrintDialog::Hook = nullptr;
    TLineDialog::Hook = nullptr;
}

QStringList WindowFixture::PanelCaptions() const {
    const TDetailsPanel* p = window->Panel1;
    return {p->Label1->text(), p->Label2->text(), p->Label3->text(),
            p->Label4->text(), p->Label5->text(), p->Label6->text()};
}

QStringList WindowFixture::PanelValues() const {
    const TDetailsPanel* p = window->Panel1;
    return {p->StaticText1->text(), p->StaticText2->text(), p->StaticText3->text(),
            p->StaticText4->text(), p->StaticText5->text(), p->StaticText6->text()};
}

QString WindowFixture::CopyOf(const QModelIndex& node) {
    // A known text first, or an earlier copy left on the clipboard could pass for this node's.
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    window->TreeView1->setFocus();
    window->TreeView1->setCurrentIndex(node);
    QTest::keyClick(window->TreeView1, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

bool WindowFixture::Drop(const QUrl& url) {
    // The events keep only a pointer to data; sendEvent delivers synchronously, so a local
    // outlives both.
    QMimeData data;
    data.setUrls({url});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &dropped);
    return true;
}
