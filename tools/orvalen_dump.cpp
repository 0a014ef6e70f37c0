// orvalen-dump: prints the tree of a data dictionary, as the window builds it, for scripts.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cp1251.h"
#include "dd_csv.h"
#include "dd_find.h"
#include "dd_json.h"
#include "dd_reader.h"
#include "dd_tree.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvalen-dump [--json | --csv | --find TEXT] FILE\n"
    "Prints the tree of the data dictionary FILE (a 1C:Enterprise 7 .dd file).\n"
    "\n"
    "  (no option)  one node a line, indented two spaces per level\n"
    "  --json       the tree as one JSON value: {\"caption\", \"image\", \"entry\", \"children\"}\n"
    "  --csv        one row per table, field and index in tree order, with the header row\n"
    "               kind,table name,table description,name,description,type,length,\n"
    "               precision,unique,index fields,database name\n"
    "               UTF-8, RFC 4180 (CR LF row ends, fields quoted when needed); values as\n"
    "               stored, Latin letters lowered, trimmed of blanks at both ends\n"
    "  --find TEXT  the path of each table, field and index whose name or description\n"
    "               contains TEXT, ignoring case, one a line, as the window's find bar\n"
    "               matches; TEXT is trimmed of blanks; no match prints nothing\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 done (also when --find matches nothing), 1 the file could not be loaded,\n"
    "2 bad usage.\n";

enum class Mode { Outline, Json, Csv, Find };

bool WriteAll(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

int Usage(const char* problem = nullptr) {
    if (problem != nullptr) std::fprintf(stderr, "orvalen-dump: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Mode> mode;
    std::string findText;
    const char* path = nullptr;
    const auto choose = [&](Mode m) {
        if (mode.has_value() && (*mode != m || m == Mode::Find)) return false;
        mode = m;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json" || arg == "--csv") {
            if (!choose(arg == "--json" ? Mode::Json : Mode::Csv))
                return Usage("choose one of --json, --csv and --find");
        } else if (arg == "--find" || arg.starts_with("--find=")) {
            if (!choose(Mode::Find)) return Usage("choose one of --json, --csv and --find");
            if (arg == "--find") {
                if (i + 1 == argc) return Usage("--find needs the text to find");
                findText = argv[++i];
            } else {
                findText = arg.substr(std::strlen("--find="));
            }
        } else if (arg == "--") {
            if (i + 2 == argc && path == nullptr)
                path = argv[++i];
            else
                return Usage();
        } else if (arg.starts_with("-") && arg != "-") {
            std::fprintf(stderr, "orvalen-dump: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (path == nullptr) return Usage();

    orvalen::MemoryLoadTarget target;
    std::string out;
    // Short of memory, the output may fail as the load may: reported alike, never an abort.
    try {
        orvalen::LoadDD(target, path);
        const orvalen::DictTree& tree = target.Tree();
        switch (mode.value_or(Mode::Outline)) {
            case Mode::Outline:
                orvalen::WriteTreeOutline(tree, out);
                break;
            case Mode::Json:
                orvalen::WriteTreeJson(tree, out);
                break;
            case Mode::Csv:
                orvalen::WriteTreeCsv(tree, out);
                break;
            case Mode::Find: {
                const orvalen::DictFinder finder(tree);
                for (const orvalen::NodeId node : finder.Find(orvalen::Utf8ToCp1251(findText))) {
                    orvalen::AppendCp1251AsUtf8(orvalen::NodePath(tree, node), out);
                    out += '\n';
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        std::fputs("orvalen-dump: Out of memory.\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalen-dump: %s\n", orvalen::ErrorReportText(error.what()).c_str());
        return 1;
    }
    if (!WriteAll(out)) {
        std::fprintf(stderr, "orvalen-dump: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
