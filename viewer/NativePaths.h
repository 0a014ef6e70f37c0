#pragma once
// Paths between the file system's bytes and the window's text. The window keeps a path as the
// bytes the file system names it by (on Windows UTF-8, opened by its UTF-16), and trims what it
// is given, once, where it comes in: the blanks that end a typed or joined path are no part of a
// name the user means.

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

// A path given to the window, without the blanks (codes up to 32) at its ends.
std::string TrimmedPath(std::string_view given);

// The command-line arguments joined, each followed by one space, and trimmed.
std::string CommandLinePath(const std::vector<std::string>& arguments);

// A path's bytes as text: for the caption on Windows UTF-8, whatever the ANSI code page, else
// the locale's encoding.
QString FromNative(const std::string& bytes);

// A path's bytes as text for the dialogs and the status bar (Qt's own decoding of file names).
QString PathText(const std::string& bytes);

// A path in QString form back to the file system's bytes: each part that holds a replacement
// character (what decoding made of bytes that are not UTF-8) becomes the name in its folder that
// decodes to it, the first one when several do.
std::string NativePathBytes(const QString& path);

// The bytes of a local file's path dropped on the window.
std::string DroppedPathBytes(const QUrl& url);

// Whether the path names something that exists and is not a folder.
bool IsExistingNonFolder(const std::string& path);
