#pragma once
// The open and print dialogs, replaceable so that tests never block on a modal dialog.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPrinter;
class QWidget;

class TOpenDialog {
  public:
    QStringList Filter = {QStringLiteral("Словарь данных (*.dd)"),
                          QStringLiteral("Словарь данных SQL (*.dds)")};
    QString FileName;  // the last name confirmed in this run

    // Shows the dialog; true when the user confirmed a name, now in FileName.
    bool Execute(QWidget* parent);

    // Tests: receives the start name and answers the chosen name, or nothing for cancel.
    static std::function<std::optional<QString>(const QString& startName)> Hook;
};

class TPrintDialog {
  public:
    // Shows the dialog over printer; true when accepted, the choices made there in printer.
    bool Execute(QWidget* parent, QPrinter& printer);

    static std::function<bool(QPrinter& printer)> Hook;
};
