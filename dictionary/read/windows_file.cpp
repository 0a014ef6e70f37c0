// The Windows side of reading a dictionary: the file opened by its UTF-16 name, read in binary,
// and Windows' error codes reported with the messages they have on Linux.
#ifdef _WIN32

#include "read/windows_file.h"

#include <windows.h>
// CommandLineToArgvW
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvalen {

std::wstring Utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::vector<std::string> Utf8Arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) return arguments;
    for (int k = 0; k < count; ++k) arguments.push_back(WideToUtf8(wide[k]));
    ::LocalFree(wide);
    return arguments;
}

Utf8CommandLine::Utf8CommandLine() : arguments_(Utf8Arguments()) {
    for (std::string& argument : arguments_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
}

Utf8Console::Utf8Console() {
    ::_setmode(_fileno(stdin), _O_BINARY);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
    if (!console) return;
    consoleCodePage_ = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (consoleCodePage_ != 0) ::SetConsoleOutputCP(consoleCodePage_);
}

EInOutError WindowsError(unsigned long code) {
    switch (code) {
        // A missing folder reads as on Linux, where it is a missing file too.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return EInOutError::FromCode(EInOutError::kFileNotFound);
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return EInOutError::FromCode(EInOutError::kInvalidFilename);
        case ERROR_TOO_MANY_OPEN_FILES:
            return EInOutError::FromCode(EInOutError::kTooManyOpenFiles);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EInOutError::FromCode(EInOutError::kAccessDenied);
        case ERROR_HANDLE_EOF:
            return EInOutError::FromCode(EInOutError::kReadBeyondEnd);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return EInOutError::FromCode(EInOutError::kDiskFull);
        default:
            return {static_cast<int>(code), "I/O error " + std::to_string(code)};
    }
}

namespace {

class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    // A failing close is reported like a failing read.
    void Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle)) throw WindowsError(::GetLastError());
    }

  private:
    HANDLE handle_;
};

EInOutError TooLarge() {
    return EInOutError(EFBIG, "File too large: a dictionary may hold at most " +
                                  std::to_string(kMaxDictionaryBytes) + " bytes");
}

}  // namespace

std::shared_ptr<DictionaryText> ReadDictionaryFile(const std::string& path) {
    if (path.empty()) throw EInOutError::FromCode(EInOutError::kFileNotFound);
    // Shared with writers too, as on Linux: a file another program has open still reads.
    FileHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) throw WindowsError(::GetLastError());
    // Only a file on a disk is a dictionary: a pipe, console or device could be read forever.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        throw EInOutError::FromCode(EInOutError::kAccessDenied);
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file.get(), &length)) throw WindowsError(::GetLastError());
    if (static_cast<std::uint64_t>(length.QuadPart) > kMaxDictionaryBytes) throw TooLarge();

    // Read to the end, which may lie past the size seen at open if another program appends.
    std::size_t capacity = static_cast<std::size_t>(length.QuadPart) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity > kMaxDictionaryBytes) throw TooLarge();
            const std::size_t grown = capacity * 2;
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), buffer.get(), size);
            buffer = std::move(bigger);
            capacity = grown;
        }
        const auto want = static_cast<DWORD>(std::min<std::size_t>(capacity - size, 1U << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.get() + size, want, &got, nullptr))
            throw WindowsError(::GetLastError());
        if (got == 0) break;
        size += got;
    }
    if (size > kMaxDictionaryBytes) throw TooLarge();
    file.Close();
    return std::make_shared<DictionaryText>(std::move(buffer), size);
}

}  // namespace orvalen

#endif
