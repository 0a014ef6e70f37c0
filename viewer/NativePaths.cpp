#include "NativePaths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <memory>

#include "model/dd_entry.h"
#ifdef _WIN32
#include "read/windows_file.h"
#endif

std::string TrimmedPath(std::string_view given) {
    return std::string(orvalen::TrimControls(given));
}

std::string CommandLinePath(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) joined += argument + ' ';
    return TrimmedPath(joined);
}

QString FromNative(const std::string& bytes) {
#ifdef _WIN32
    return QString::fromStdString(bytes);
#else
    return QString::fromLocal8Bit(bytes);
#endif
}

QString PathText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string NativePathBytes(const QString& path) {
#ifdef _WIN32
    // Windows names are UTF-16, which UTF-8 holds whole; the program opens them by their UTF-16,
    // which takes "/" as well as "\\".
    return path.toStdString();
#else
    std::string bytes;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) bytes += '/';
        const QString& part = parts[i];
        std::string name = QFile::encodeName(part).toStdString();
        if (part.contains(QChar::ReplacementCharacter)) {
            const std::string folder = bytes.empty() ? std::string(".") : bytes;
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
            for (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr; entry != nullptr;
                 entry = ::readdir(dir.get())) {
                if (QFile::decodeName(entry->d_name) == part) {
                    name = entry->d_name;
                    break;
                }
            }
        }
        bytes += name;
    }
    return bytes;
#endif
}

std::string DroppedPathBytes(const QUrl& url) {
#ifdef _WIN32
    // A Windows path (the URL's path would be "/C:/..."), "/" between its names as the open
    // dialog gives them; names there are UTF-16, so UTF-8 holds them all.
    return NativePathBytes(url.toLocalFile());
#else
    // The path's bytes as the URL carries them, percent-encoded: decoding it to text would
    // lose the bytes of a name that is not UTF-8.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
#endif
}

bool IsExistingNonFolder(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(orvalen::Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
#endif
}
