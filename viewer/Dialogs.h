#pragma once
// The open, print and go-to-line dialogs, replaceable so that tests never block on a modal
// dialog.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QPrinter;
class QWidget;

class TOpenDialog {
  public:
    // Each entry a name and its patterns; the dialog shows the names only.
    QStringList Filter = {QStringLiteral("Словарь данных (*.dd)"),
                          QStringLiteral("Словарь данных SQL (*.dds)")};
    QString FileName;     // the name the dialog starts on; then the name confirmed
    int FilterIndex = 0;  // the entry of Filter the dialog starts with
    QString Title;        // the dialog's title; Qt's own ("Открыть") when empty
    QString InitialDir;   // the folder it starts in when FileName is empty

    // Shows the dialog; true when the user confirmed a name, now in FileName.
    bool Execute(QWidget* parent);
    // FileName as the file system spells it. A name whose bytes are not UTF-8 comes back from
    // the dialog with replacement characters: such a part is looked up in its folder again.
    std::string FileNameBytes() const;

    // Tests: receives the start name and answers the chosen name, or nothing for cancel.
    static std::function<std::optional<QString>(const QString& startName)> Hook;
};

class TPrintDialog {
  public:
    // Shows the dialog over printer; true when accepted, the choices made there in printer.
    // It offers no page range, and an accepted printer (a test's answer too) is left with
    // none: the job covers the whole text.
    bool Execute(QWidget* parent, QPrinter& printer);

    static std::function<bool(QPrinter& printer)> Hook;
};

class TLineDialog {
  public:
    // Asks for a line number from 0 to lineCount - 1, offering current; the text given, or
    // nothing for cancel.
    std::optional<QString> Execute(QWidget* parent, int lineCount, int current);

    static std::function<std::optional<QString>(int lineCount, int current)> Hook;
};
