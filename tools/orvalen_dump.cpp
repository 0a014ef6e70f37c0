// orvalen-dump: prints the tree of a data dictionary, as the window builds it, for scripts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ORVALEN_HAS_VALGRIND 1
#endif
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALEN_SANITIZED 1
#endif
#endif
#ifndef ORVALEN_HAS_VALGRIND
#define ORVALEN_HAS_VALGRIND 0
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "compare/dd_diff.h"
#include "config/config_nodes.h"
#include "config/config_pairing.h"
#include "config/configuration.h"
#include "find/config_find.h"
#include "find/dd_find.h"
#include "loaded_dictionary.h"
#include "model/dd_tree.h"
#include "query/query_annotate.h"
#include "query/query_check.h"
#include "query/query_controller.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_write.h"
#include "read/dd_reader.h"
#include "write/config_write.h"
#include "write/dd_csv.h"
#include "write/dd_diff_write.h"
#include "write/dd_json.h"
#include "write/found_paths.h"
#include "write/terminal_text.h"
#ifdef _WIN32
#include "read/windows_file.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: orvalen-dump [--json | --csv | --find TEXT] FILE\n"
    "       orvalen-dump --diff [--json | --verbose] OLD NEW\n"
    "       orvalen-dump --diff OLD NEW --check QUERY...\n"
    "       orvalen-dump --annotate QUERY FILE | --resolve QUERY FILE | --select TABLE FILE\n"
    "       orvalen-dump --md CONFIGURATION --json\n"
    "Prints the tree of the data dictionary FILE (a 1C:Enterprise 7 .dd file, or the .dds file\n"
    "of a database on an SQL server), or what changed from the dictionary OLD to NEW.\n"
    "\n"
    "  (no option)  one node a line, indented two spaces per level\n"
    "  --json       the tree as one JSON value: {\"caption\", \"image\", \"entry\", \"children\"}\n"
    "  --csv        one row per table, field, index and procedure in tree order, with the\n"
    "               header row kind,table name,table description,name,description,type,\n"
    "               length,precision,unique,index fields,database name (an SQL dictionary\n"
    "               adds parameters,source)\n"
    "               UTF-8, RFC 4180 (CR LF row ends, fields quoted when needed); values as\n"
    "               stored, Latin letters lowered, trimmed of blanks at both ends\n"
    "  --find TEXT  the path of each table, field, index and procedure whose name or\n"
    "               description contains TEXT, ignoring case, one a line, best first as the\n"
    "               window's find bar lists them: the name itself, names that begin with\n"
    "               TEXT, tables whose description holds it, the rest; TABLE.FIELD finds\n"
    "               that field first; TEXT is UTF-8, trimmed of blanks; no match prints\n"
    "               nothing\n"
    "  --diff       what changed from OLD to NEW: a line of counts, then one change a line:\n"
    "               + what NEW has and OLD lacks, - what OLD has and NEW lacks, ~ what both\n"
    "               have with other values (each as «old» → «new»), > a field or an index\n"
    "               of a table that only got a new name (OLD → NEW), when no other added or\n"
    "               removed one of the table has its values; grouped under each table with\n"
    "               its description in NEW's tree order, then the tables only OLD has; a\n"
    "               table added or removed is one line with the counts of what it holds\n"
    "               (--verbose lists that too).\n"
    "               Tables are matched by name, fields and indexes by table and name,\n"
    "               procedures by name, a repeated name by order of occurrence (#2, #3...);\n"
    "               values are compared trimmed; positions and the order of fields are no\n"
    "               change. Long values are cut with …, shown from near where they\n"
    "               differ; nothing is printed when nothing differs. For example:\n"
    "                 Таблиц: +0 −0 ~1; полей: +1 −0 ~1 >1; индексов: +0 −1 ~0 >0\n"
    "\n"
    "                 sc14 Справочник Номенклатура\n"
    "                   ~ Таблица sc14: Descr «Справочник Товары» → «Справочник Номенклатура»\n"
    "                   + Поле sc14.sp20 «(p)ЦенаЗакупочная»\n"
    "                   ~ Поле sc14.sp19: FieldLen «12» → «14», Precision «2» → «3»\n"
    "                   > Поле sc14.sp21 → sp22 «(p)Комментарий»\n"
    "                   - Индекс sc14.descr\n"
    "  --diff --json  {\"old\": PATH, \"new\": PATH, \"changes\": [CHANGE, ...]}, one change a\n"
    "               line, in the same order, members of added tables included; a CHANGE is\n"
    "               {\"change\": \"added\" | \"removed\" | \"changed\" | \"renumbered\",\n"
    "               \"kind\": \"header\" | \"table\" | \"field\" | \"index\" | \"procedure\",\n"
    "               \"table\": NAME or null, \"name\": NAME, \"old\": ENTRY or null, \"new\":\n"
    "               ENTRY or null, \"differs\": [FIELD, ...]}, ENTRY as --json writes it; a\n"
    "               renumbered member's name is its new one, and differs begins with Name\n"
    "  --verbose    with --diff: the members of added and removed tables listed too\n"
    "  --check QUERY...  with --diff: each table, field and index of OLD that a query\n"
    "               (a file, or - for standard input) uses and NEW removed or renumbered,\n"
    "               as QUERY:LINE:COLUMN: поле sp266 таблицы dh120 перенумеровано в sp340\n"
    "               (a table removed once, without its fields); exit status 1 when there is\n"
    "               one. A query most of whose codes OLD lacks is told on standard error\n"
    "  --annotate QUERY  the query (a file, or - for standard input) with the description\n"
    "               of each table, field and index of FILE it uses in a comment after it;\n"
    "               codes FILE lacks and fields of several tables are warned about:\n"
    "                 select n.sp85/*Артикул*/ from sc84/*Справочник Номенклатура*/ n\n"
    "  --resolve QUERY  the query with its metanames replaced by the codes of FILE:\n"
    "               $Справочник.Имя, $Документ.Имя, $ДокументСтроки.Имя, $Регистр.Имя,\n"
    "               $РегистрИтоги.Имя by the table, $Справочник.Имя.Реквизит and\n"
    "               $Имя.Реквизит by the field, $алиас.Реквизит by алиас.field,\n"
    "               $ОбщийРеквизит.Имя by the journal's field, $ВидДокумента.Имя and\n"
    "               $ВидСправочника.Имя by the number, their 36 forms by its base-36 text,\n"
    "               $ПустойИД and $ПустойИД13 by the empty ids; after a dot or glued to a\n"
    "               name too; with an unknown or ambiguous name, or a form a dictionary\n"
    "               cannot answer, nothing is written:\n"
    "                 select $н.Артикул from $Справочник.Номенклатура н\n"
    "                 select н.sp85 from sc84 н\n"
    "               A query is read as UTF-8, or as Windows-1251 when it is not valid\n"
    "               UTF-8, and written back so, line breaks kept; warnings and errors go\n"
    "               to standard error as LINE:COLUMN: text\n"
    "  --select TABLE  a SELECT of every field of the table (its name, or in an SQL\n"
    "               dictionary its SQL name), configured fields under their names, e.g.\n"
    "                 orvalen-dump --select sc84 FILE\n"
    "               TABLE.FIELD writes the field with its table and description:\n"
    "                 sc84.sp85 /*Артикул*/\n"
    "               a document's header or rows, the document's query with its journal\n"
    "  --md CONFIGURATION  with any command: the configuration (1Cv7.MD) the dictionary\n"
    "               (NEW for --diff) was written from, paired with it by the numbers of\n"
    "               its codes; what does not fit is said once, with counts, on standard\n"
    "               error. The outline gives after a paired table's or field's caption\n"
    "               what it is (sp19  Контрагент: Справочник.Контрагенты (sc20)), the\n"
    "               JSON a member \"config\" of each node; both add the periodic\n"
    "               attributes under their catalog and a group of the enumerations; --find\n"
    "               also matches identifiers and synonyms. Without FILE, with --json:\n"
    "               the configuration alone as JSON\n"
    "  --help       this text\n"
    "\n"
    "FILE, OLD and NEW are used exactly as given, blanks included.\n"
    "Exit status: 0 done (also when --find matches nothing, whether or not --diff finds\n"
    "changes, and with warnings about a query), 1 a file could not be loaded or holds no\n"
    "header, table, field or index line, the query has errors or the table is not in FILE,\n"
    "--check found a code that NEW broke or could not read a query, 2 bad usage.\n";

// The order matters, since modes are compared with >=. From Find on, a mode takes a value from the
// command line and cannot be given twice or with --diff; from Annotate on, main hands the run to
// RunQuery. A new mode has to be placed with both tests in mind.
enum class Mode { Outline, Json, Csv, Find, Annotate, Resolve, Select };

struct Options {
    bool help = false;
    bool diff = false;  // with Outline or Json
    bool verbose = false;
    Mode mode = Mode::Outline;
    std::string findText;
    std::string query;  // --annotate, --resolve: its path; --select: the table
    std::vector<std::string> paths;
    bool check = false;                // --diff --check
    std::vector<std::string> queries;  // --check: the paths of the queries, or "-"
    std::string md;                    // --md: the configuration's path
    bool mdGiven = false;
};

// A configuration read and paired with the dictionary a command reads (NEW for --diff).
struct Paired {
    orvalen::Configuration config;
    std::unique_ptr<orvalen::ConfigPairing> pairing;
    std::unique_ptr<orvalen::ConfigNodes> added;
};

// Bad usage: the message, or empty for the usage text alone.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- messages ----

// Every message goes through one sink and so reaches standard error whole: a console shows
// UTF-8 right only when a character's bytes come in one write, and the C library's formatted
// output to an unbuffered stream may hand them on one at a time.

// Text that came from outside (a path, an argument) as a message shows it: controls escaped.
std::string Shown(std::string_view utf8) {
    std::string shown;
    orvalen::StringSink sink(shown);
    orvalen::AppendTerminalUtf8(utf8, sink);
    sink.Flush();
    return shown;
}

// Hands the text to the descriptor; throws EOutputError when it cannot.
void WriteAll(int fd, std::string_view text) {
    orvalen::FileSink sink(fd);
    sink += text;
    sink.Flush();
}

// Text to standard error. A failing write there is not reported: there is nowhere left to
// report it.
void Tell(std::string_view text) noexcept {
    try {
        WriteAll(STDERR_FILENO, text);
    } catch (const std::exception&) {
        // Nothing more can be said.
    }
}

// "orvalen-dump: " and the message, a line of standard error.
void Report(std::string_view message) noexcept {
    try {
        Tell("orvalen-dump: " + std::string(message) + "\n");
    } catch (const std::bad_alloc&) {
        Tell("orvalen-dump: Out of memory.\n");
    }
}

// ---- end ----

// Whether this process frees what it holds before it ends. The system takes a process's memory
// back at once, where freeing a tree of millions of nodes and its indexes block by block costs
// a part of the load again; under the sanitizers and valgrind everything is freed, so that they
// account for every allocation.
bool FreesAtEnd() {
#if defined(__SANITIZE_ADDRESS__) || defined(ORVALEN_SANITIZED)
    return true;
#elif ORVALEN_HAS_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// Ends the process with status once a command's output is written, leaving what it built to
// the system; where everything is freed, returns status to be returned on.
int End(int status) {
    if (FreesAtEnd()) return status;
    // Nothing is left in the C library's buffers, and the command's own sinks have flushed.
    if (std::fflush(nullptr) != 0) status = status == 0 ? 1 : status;
    std::_Exit(status);
}

// ---- parse ----

// Refuses options that do not go together; chosen: a mode was given.
void CheckCombination(const Options& options, bool chosen) {
    if (options.diff && (options.mode == Mode::Csv || options.mode >= Mode::Find))
        throw UsageError("--diff writes text or, with --json, JSON");
    if (options.mode == Mode::Select && !orvalen::IsValidUtf8(options.query))
        throw UsageError("the table's name is not valid UTF-8");
    if (options.verbose && (!options.diff || options.mode == Mode::Json))
        throw UsageError("--verbose is for the text of --diff");
    if (options.check && (!options.diff || options.mode == Mode::Json || options.verbose))
        throw UsageError("--check goes with --diff alone");
    if (options.check && options.queries.empty()) throw UsageError("--check needs the queries");
    // The configuration alone is written as JSON.
    const bool configOnly = !options.md.empty() && options.paths.empty() && !options.diff;
    if (configOnly && (!chosen || options.mode != Mode::Json))
        throw UsageError("--md without a dictionary writes the configuration with --json");
    if (!configOnly && options.paths.size() != (options.diff ? 2u : 1u)) throw UsageError("");
    if (options.mode == Mode::Find && !orvalen::IsValidUtf8(options.findText))
        throw UsageError("the text to find is not valid UTF-8");
}

// An option that chooses what is written, with the value that follows it (argv[++i], or for
// --find also --find=TEXT), or --md with its configuration; false for any other.
template <typename Choose>
bool TakeWriteOption(std::string_view arg, int argc, char** argv, int& i, Options& options,
                     const Choose& choose) {
    const auto value = [&](const std::string& missing) {
        if (i + 1 == argc) throw UsageError(missing);
        return std::string(argv[++i]);
    };
    if (arg == "--md") {
        // One configuration pairs with the dictionary: a second is refused, as a second
        // command is, not taken in the first one's place.
        if (options.mdGiven) throw UsageError("give --md once");
        options.md = value("--md needs the configuration");
        options.mdGiven = true;
    } else if (arg == "--json" || arg == "--csv") {
        choose(arg == "--json" ? Mode::Json : Mode::Csv);
    } else if (arg == "--find" || arg.starts_with("--find=")) {
        choose(Mode::Find);
        options.findText = arg == "--find" ? value("--find needs the text to find")
                                           : std::string(arg.substr(std::strlen("--find=")));
    } else if (arg == "--annotate" || arg == "--resolve" || arg == "--select") {
        choose(arg == "--annotate"  ? Mode::Annotate
               : arg == "--resolve" ? Mode::Resolve
                                    : Mode::Select);
        options.query =
            value(std::string(arg) + (arg == "--select" ? " needs the table" : " needs the query"));
    } else {
        return false;
    }
    return true;
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    bool chosen = false;
    const auto choose = [&](Mode m) {
        if (chosen && (options.mode != m || m >= Mode::Find))
            throw UsageError(
                "choose one of --json, --csv, --find, --annotate, --resolve and --select");
        options.mode = m;
        chosen = true;
    };
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (onlyPaths || arg == "-" || !arg.starts_with("-")) {
            (options.check ? options.queries : options.paths).emplace_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        } else if (arg == "--diff") {
            options.diff = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (!TakeWriteOption(arg, argc, argv, i, options, choose)) {
            throw UsageError("unknown option " + Shown(arg));
        }
    }
    CheckCombination(options, chosen);
    return options;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) Report(problem);
    Tell(kUsage);
    return 2;
}

// ---- load ----

struct Loaded {
    // This pointer alone decides between success and failure; main tests it before any tree is
    // used.
    std::unique_ptr<orvalen::LoadedDictionary> target;  // null when the load failed
    std::string error;                                  // why, as reported
};

// The dictionary at path, exactly as named: a shell passes exact names, so no blanks are
// trimmed here (the window trims what the user types).
Loaded Load(const std::string& path) {
    // Short of memory, the load is reported like any other failure, never an abort.
    try {
        auto target = std::make_unique<orvalen::LoadedDictionary>();
        // The window shows such a file as it is; a script is better told that it has no
        // dictionary in hand (a picture, a README) than given an empty tree.
        if (orvalen::LoadText(*target, orvalen::ReadDictionaryFile(path)) == 0)
            return {nullptr, orvalen::kNotADictionary};
        return {std::move(target), {}};
    } catch (const std::bad_alloc&) {
        return {nullptr, "Out of memory."};
    } catch (const std::exception& error) {
        return {nullptr, orvalen::ErrorReportText(error.what())};
    }
}

// Every path loaded, each on a thread of its own, since two loads are independent.
std::vector<Loaded> LoadAll(const std::vector<std::string>& paths) {
    // Sized in full before a thread starts and never resized, so each thread writes to an element
    // of its own and no lock is needed.
    std::vector<Loaded> loaded(paths.size());
    std::vector<std::thread> threads;
    // Stops one short of the end, because the last path is loaded on the calling thread. One path
    // therefore starts no thread, and OLD and NEW start one, for OLD.
    for (std::size_t k = 0; k + 1 < paths.size(); ++k) {
        try {
            // The index is captured by value, since the loop changes it while the thread runs; the
            // two vectors are captured by reference and outlive the threads thanks to the joins
            // below.
            threads.emplace_back([&loaded, &paths, k] { loaded[k] = Load(paths[k]); });
        } catch (const std::system_error&) {
            loaded[k] = Load(paths[k]);  // no thread to be had: one after the other
        }
    }
    // Needs at least one path, as back() of an empty vector is undefined.
    loaded.back() = Load(paths.back());
    // Must come before the return: the threads still write into loaded, and destroying a
    // std::thread that was not joined terminates the program.
    for (std::thread& t : threads) t.join();
    return loaded;
}

// ---- write ----

void Write(const Options& options, const orvalen::DictTree& tree, const Paired* paired,
           orvalen::TextSink& out) {
    switch (options.mode) {
        case Mode::Outline:
            if (paired != nullptr)
                orvalen::WriteConfiguredOutline(tree, *paired->pairing, *paired->added, out);
            else
                orvalen::WriteTreeOutline(tree, out);
            break;
        case Mode::Json:
            if (paired != nullptr)
                orvalen::WriteConfiguredJson(tree, *paired->pairing, *paired->added, out);
            else
                orvalen::WriteTreeJson(tree, out);
            break;
        case Mode::Csv:
            if (paired != nullptr)
                orvalen::WriteConfiguredCsv(tree, *paired->pairing, out);
            else
                orvalen::WriteTreeCsv(tree, out);
            break;
        case Mode::Annotate:
        case Mode::Resolve:
        case Mode::Select:
            break;  // RunQuery's
        case Mode::Find: {
            // Text the code page cannot hold is in no dictionary: nothing matches.
            const std::optional<std::string> query = orvalen::Utf8ToCp1251Exactly(options.findText);
            if (!query) break;
            if (paired == nullptr) {
                // One ranked walk of the tree: the find bar's index is for the window's typing.
                orvalen::WriteFoundPaths(tree, *query, out);
                break;
            }
            const orvalen::DictFinder finder(tree);
            std::vector<orvalen::NodeId> found = finder.Nodes(finder.Find(*query));
            // Then the nodes only the configuration's names match, in tree order.
            const std::vector<orvalen::NodeId> more =
                orvalen::FindInConfiguration(tree, *paired->pairing, *paired->added, *query);
            std::vector<bool> seen(tree.NodeCount() + paired->added->ExtraCount(), false);
            for (const orvalen::NodeId node : found) seen[node] = true;
            for (const orvalen::NodeId node : more)
                if (!seen[node]) found.push_back(node);
            for (const orvalen::NodeId node : found) {
                // A last caption that is empty leaves the path ending in its separator's blank.
                orvalen::AppendTerminalText(orvalen::WithoutTrailingBlanks(
                                                orvalen::ShownNodePath(tree, *paired->added, node)),
                                            out);
                out += '\n';
            }
            out.Flush();
            break;
        }
    }
}

// Compares once and hands the same trees, in the same order, to ChangeSides and the writer.
// Swapping them in one place only would describe the changes against the wrong side. The order of
// the paths in the JSON follows that of the command line, OLD then NEW.
void WriteDiff(const Options& options, const orvalen::DictTree& oldTree,
               const orvalen::DictTree& newTree, orvalen::TextSink& out) {
    const std::vector<orvalen::DictChange> changes = orvalen::CompareTrees(oldTree, newTree);
    const orvalen::ChangeSides sides(oldTree, newTree);
    if (options.mode == Mode::Json)
        orvalen::WriteDiffJson(options.paths[0], options.paths[1], sides, changes, out);
    else
        orvalen::WriteDiffText(sides, changes, out, options.verbose);
}

// The output goes to standard output as it is made; a failing write ends it with a report.
int WriteReported(const Options& options, const std::vector<Loaded>& loaded, const Paired* paired) {
    try {
        orvalen::FileSink out(STDOUT_FILENO);
        if (options.diff)
            WriteDiff(options, loaded[0].target->Tree(), loaded[1].target->Tree(), out);
        else
            Write(options, loaded[0].target->Tree(), paired, out);
        return 0;
    } catch (const orvalen::EOutputError& error) {
        Report(std::string("cannot write the output: ") + error.what());
    } catch (const std::bad_alloc&) {
        Report("Out of memory.");
    } catch (const std::exception& error) {
        Report(orvalen::ErrorReportText(error.what()));
    }
    return 1;
}

// ---- queries ----

// What a descriptor gives until its end.
std::string ReadToEnd(int fd) {
    std::string text;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got == 0) return text;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw orvalen::EInOutError::FromErrno(errno);
        }
        text.append(block, static_cast<std::size_t>(got));
    }
}

#ifndef _WIN32
// The descriptor of the program's own that path names (/dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N) when it is the file seen there, or -1.
int OwnDescriptor(const std::string& path, const struct stat& seen) {
    int fd = -1;
    if (path == "/dev/stdin") {
        fd = STDIN_FILENO;
    } else if (path == "/dev/stdout") {
        fd = STDOUT_FILENO;
    } else if (path == "/dev/stderr") {
        fd = STDERR_FILENO;
    } else {
        for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
            const std::string_view digits = std::string_view(path).substr(prefix.size());
            if (digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string_view::npos)
                return -1;
            fd = std::stoi(std::string(digits));
        }
    }
    struct stat own {};
    if (fd < 0 || ::fstat(fd, &own) != 0) return -1;
    return own.st_dev == seen.st_dev && own.st_ino == seen.st_ino ? fd : -1;
}
#endif

// The query at path, or standard input for "-", whole. Unlike a dictionary, which must be a
// regular file, a query may come through a pipe or a FIFO (<(...), /dev/stdin, mkfifo) as it
// may through standard input.
std::string ReadQuery(const std::string& path) {
    if (path == "-") return ReadToEnd(STDIN_FILENO);
#ifndef _WIN32
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        // One of the program's own descriptors (/dev/stdin, /dev/fd/63 of a <(...)) is read
        // as it is: opened anew, a pipe whose writer has gone would wait for another forever.
        const int own = OwnDescriptor(path, info);
        // The program's own output, or one it only writes to: read, it would wait for itself
        // forever.
        const auto writes = [&](int fd) {
            struct stat out {};
            return ::fstat(fd, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino;
        };
        if ((own >= 0 && (::fcntl(own, F_GETFL) & O_ACCMODE) == O_WRONLY) ||
            (own < 0 && (writes(STDOUT_FILENO) || writes(STDERR_FILENO))))
            throw orvalen::EInOutError::FromCode(orvalen::EInOutError::kAccessDenied);
        if (own >= 0) return ReadToEnd(own);
        // Blocking: the open waits for the FIFO's writer, as a reader of it should.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw orvalen::EInOutError::FromErrno(errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } const closer{fd};
        return ReadToEnd(fd);
    }
#endif
    const auto text = orvalen::ReadDictionaryFile(path);
    return std::string(text->FileBytes());
}

// Warnings and errors, one a line, escaped: a query or a description could hold anything.
void WriteMessages(const std::vector<orvalen::QueryMessage>& messages) {
    // A sink of its own on standard error keeps messages out of the query text, which may be
    // redirected to a file.
    orvalen::FileSink err(STDERR_FILENO);
    for (const orvalen::QueryMessage& message : messages) {
        orvalen::AppendTerminalUtf8(orvalen::FormatQueryMessage(message), err);
        err += '\n';
    }
    err.Flush();
}

// --select TABLE or TABLE.FIELD.
int WriteSelect(const Options& options, const orvalen::DictTree& tree,
                const orvalen::ConfigPairing* pairing, orvalen::TextSink& out) {
    const std::optional<std::string> name = orvalen::Utf8ToCp1251Exactly(options.query);
    const std::string key =
        orvalen::FoldCp1251(std::string(orvalen::TrimControls(name.value_or(""))));
    // The one table and what its SELECT joins, not the whole dictionary.
    const orvalen::QueryDictionary dictionary = orvalen::DictionaryForSelect(tree, key, pairing);
    const std::size_t dot = key.rfind('.');
    const orvalen::QueryDictionary::Table* table = dictionary.FindTable(key);
    const orvalen::QueryDictionary::Member* field = nullptr;
    if (table == nullptr && dot != std::string::npos) {
        table = dictionary.FindTable(key.substr(0, dot));
        if (table != nullptr)
            field = orvalen::QueryDictionary::FindField(*table, key.substr(dot + 1));
        if (field == nullptr) table = nullptr;
    }
    if (table == nullptr) {
        Report(Shown(options.query) +
               (dot == std::string::npos ? ": такой таблицы в " : ": такой таблицы или поля в ") +
               Shown(options.paths[0]) + " нет");
        return 1;
    }
    // A document's header or rows: the query of the document with its journal.
    const std::string document =
        field != nullptr ? std::string() : orvalen::DocumentSelect(dictionary, *table);
    // With a configuration, a reference field joins the table its values are in.
    std::string text =
        field == nullptr ? (!document.empty() ? document : orvalen::TableSelect(dictionary, *table))
        : pairing != nullptr ? orvalen::CopyAsQuery(dictionary, tree, field->node, pairing)
                             : orvalen::FieldReference(dictionary, *table, *field);
    if (!text.ends_with('\n')) text += '\n';
    orvalen::AppendCp1251AsUtf8(text, out);
    out.Flush();
    return 0;
}

// "5 из 6 кодов запроса нет в OLD", the number's word agreeing with the count of codes.
std::string CodesNotIn(const orvalen::QueryChecker::Codes& codes, const std::string& oldPath) {
    const bool one = codes.named % 10 == 1 && codes.named % 100 != 11;
    return std::to_string(codes.unknown) + " из " + std::to_string(codes.named) +
           (one ? " кода" : " кодов") + " запроса нет в " + Shown(oldPath);
}

// --diff OLD NEW --check QUERY...: each use of a code that NEW removed or renumbered, as
// QUERY:LINE:COLUMN: text, to standard output; 1 when there is one, or a query cannot be read.
int RunCheck(const Options& options, const orvalen::DictTree& oldTree,
             const orvalen::DictTree& newTree) {
    try {
        const std::vector<orvalen::DictChange> changes = orvalen::CompareTrees(oldTree, newTree);
        const orvalen::QueryChecker checker(oldTree, newTree, changes);
        orvalen::FileSink out(STDOUT_FILENO);
        bool broken = false;
        for (const std::string& path : options.queries) {
            std::string query;
            try {
                query = ReadQuery(path);
            } catch (const orvalen::EInOutError& error) {
                out.Flush();
                Report(Shown(path) + ": " + orvalen::ErrorReportText(error.what()));
                broken = true;
                continue;
            }
            orvalen::QueryChecker::Codes codes;
            const std::vector<orvalen::QueryMessage> messages = checker.Check(query, &codes);
            if (codes.MostlyUnknown()) {
                // Else a query for another database, of whose codes OLD has none to lose,
                // would pass as one that NEW breaks nothing of.
                out.Flush();
                Report(Shown(path) + ": " + CodesNotIn(codes, options.paths[0]));
            }
            for (const orvalen::QueryMessage& message : messages) {
                // A warning comes beside what breaks, never alone.
                broken = broken || message.error;
                orvalen::AppendTerminalUtf8(path + ":" + orvalen::FormatQueryMessage(message), out);
                out += '\n';
            }
        }
        out.Flush();
        return End(broken ? 1 : 0);
    } catch (const orvalen::EOutputError& error) {
        Report(std::string("cannot write the output: ") + error.what());
    } catch (const std::bad_alloc&) {
        Report("Out of memory.");
    }
    return 1;
}

// --annotate, --resolve and --select: the query's text to standard output, what is wrong with
// it to standard error; an error of a query writes nothing.
int RunQuery(const Options& options, const orvalen::DictTree& tree,
             const orvalen::ConfigPairing* pairing) {
    try {
        orvalen::FileSink out(STDOUT_FILENO);
        if (options.mode == Mode::Select) return End(WriteSelect(options, tree, pairing, out));
        std::string query;
        try {
            query = ReadQuery(options.query);
        } catch (const orvalen::EInOutError& error) {
            Report(Shown(options.query) + ": " + orvalen::ErrorReportText(error.what()));
            return 1;
        }
        // Each reads only what the query names. The index is kept to the end: the process
        // ends without freeing it, which would take as long as building it.
        const orvalen::QueryDictionary dictionary =
            options.mode == Mode::Annotate ? orvalen::DictionaryForAnnotate(tree, query)
                                           : orvalen::DictionaryForResolve(tree, query, pairing);
        const orvalen::QueryResult result = options.mode == Mode::Annotate
                                                ? orvalen::AnnotateQuery(dictionary, query, pairing)
                                                : orvalen::ResolveQuery(dictionary, query, pairing);
        WriteMessages(result.messages);
        if (result.HasErrors()) return End(1);
        out += result.text;
        out.Flush();
        return End(0);
    } catch (const orvalen::EOutputError& error) {
        Report(std::string("cannot write the output: ") + error.what());
    } catch (const std::bad_alloc&) {
        Report("Out of memory.");
    }
    return 1;
}

// ---- configuration ----

// The configuration at options.md, or null with the reason reported.
std::unique_ptr<Paired> ReadPaired(const Options& options) {
    try {
        auto paired = std::make_unique<Paired>();
        paired->config = orvalen::ReadConfigurationFile(options.md);
        return paired;
    } catch (const std::bad_alloc&) {
        Report("Out of memory.");
    } catch (const std::exception& error) {
        Report(Shown(options.md) + ": " + orvalen::ErrorReportText(error.what()));
    }
    return nullptr;
}

// Pairs the configuration with the tree; what does not fit is said once.
void Pair(Paired& paired, const orvalen::DictTree& tree) {
    paired.pairing = std::make_unique<orvalen::ConfigPairing>(tree, paired.config);
    paired.added = std::make_unique<orvalen::ConfigNodes>(tree, *paired.pairing);
    if (paired.pairing->Mismatches().Any()) Report(paired.pairing->MismatchText());
}

int WriteConfiguration(const orvalen::Configuration& config) {
    try {
        orvalen::FileSink out(STDOUT_FILENO);
        orvalen::WriteConfigurationJson(config, out);
        return 0;
    } catch (const orvalen::EOutputError& error) {
        Report(std::string("cannot write the output: ") + error.what());
    } catch (const std::bad_alloc&) {
        Report("Out of memory.");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // UTF-8 arguments in, the output's bytes out as they are: the same as on Linux.
    const orvalen::Utf8Console console;
    orvalen::Utf8CommandLine commandLine;
    argc = commandLine.Count();
    argv = commandLine.Values();
#endif
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& error) {
        return Usage(error.what());
    }
    if (options.help) {
        // The usage asked for is output like any other: a write that fails is reported.
        try {
            WriteAll(STDOUT_FILENO, kUsage);
            return 0;
        } catch (const orvalen::EOutputError& error) {
            Report(std::string("cannot write the output: ") + error.what());
            return 1;
        }
    }
    std::unique_ptr<Paired> paired;
    if (!options.md.empty()) {
        paired = ReadPaired(options);
        if (paired == nullptr) return 1;
        if (options.paths.empty()) return WriteConfiguration(paired->config);
    }
    std::vector<Loaded> loaded = LoadAll(options.paths);
    bool failed = false;
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        if (loaded[k].target != nullptr) continue;
        failed = true;
        // With two files, the report says which one failed.
        Report((options.diff ? Shown(options.paths[k]) + ": " : std::string()) + loaded[k].error);
    }
    if (failed) return 1;
    if (paired != nullptr) Pair(*paired, loaded.back().target->Tree());
    if (options.mode >= Mode::Annotate)
        return End(RunQuery(options, loaded[0].target->Tree(),
                            paired != nullptr ? paired->pairing.get() : nullptr));
    if (options.check)
        return End(RunCheck(options, loaded[0].target->Tree(), loaded[1].target->Tree()));
    return End(WriteReported(options, loaded, paired.get()));
}
