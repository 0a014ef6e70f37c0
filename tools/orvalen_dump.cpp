// orvalen-dump: prints the tree of a data dictionary, as the window builds it, for scripts.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "dd_json.h"
#include "dd_reader.h"
#include "dd_tree.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvalen-dump [--json] FILE\n"
    "Prints the tree of the data dictionary FILE (a 1C:Enterprise 7 .dd file).\n"
    "\n"
    "  (no option)  one node a line, indented two spaces per level\n"
    "  --json       the tree as one JSON value: {\"caption\", \"image\", \"entry\", \"children\"}\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 done, 1 the file could not be loaded, 2 bad usage.\n";

bool WriteAll(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--") {
            if (i + 2 == argc && path == nullptr) path = argv[++i];
            else return std::fputs(kUsage, stderr), 2;
        } else if (arg.starts_with("-") && arg != "-") {
            std::fprintf(stderr, "orvalen-dump: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    orvalen::MemoryLoadTarget target;
    try {
        orvalen::LoadDD(target, path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalen-dump: %s\n", orvalen::ErrorReportText(error.what()).c_str());
        return 1;
    }
    std::string out;
    if (json)
        orvalen::WriteTreeJson(target.Tree(), out);
    else
        orvalen::WriteTreeOutline(target.Tree(), out);
    if (!WriteAll(out)) {
        std::fprintf(stderr, "orvalen-dump: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
