#pragma once
// Windows only: paths kept as UTF-8 in the program meet the operating system as UTF-16.

#ifdef _WIN32

#include <string>
#include <string_view>
#include <vector>

#include "read/dd_reader.h"

namespace orvalen {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD, as Windows' own conversion does.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The program's arguments as UTF-8, from the UTF-16 command line, whatever the ANSI code page.
std::vector<std::string> Utf8Arguments();

// The same arguments in the form main() is given them, for a program that parses argv.
class Utf8CommandLine {
  public:
    Utf8CommandLine();
    int Count() const { return static_cast<int>(arguments_.size()); }
    char** Values() { return pointers_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
};

// While it lives, standard input, output and error take bytes as they are (no CR LF read as LF,
// no LF written as CR LF), and a console among them shows them as UTF-8; the console's own code
// page is put back at the end.
class Utf8Console {
  public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console();

  private:
    unsigned consoleCodePage_ = 0;
};

// A failure with Windows' own error code (GetLastError), reported with the message that the
// same failure has on Linux ("File not found", "File access denied", ...).
EInOutError WindowsError(unsigned long code);

}  // namespace orvalen

#endif
