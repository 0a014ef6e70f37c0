#pragma once
// The one place where an exception that ends a command becomes the error box.

#include <QString>
#include <exception>
#include <functional>

class QWidget;

// Shows "Orvalen" / text with the critical icon and one OK button.
void ShowErrorBox(QWidget* parent, const QString& text);

// Tests replace the box: the hook receives the title and the text instead.
extern std::function<void(const QString& title, const QString& text)> g_errorBoxHook;

QString ErrorText(const std::exception& error);

template <typename Body>
void RunGuarded(QWidget* parent, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        ShowErrorBox(parent, ErrorText(error));
    } catch (...) {
        ShowErrorBox(parent, QStringLiteral("Unknown error."));
    }
}
