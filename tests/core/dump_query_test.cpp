// orvalen-dump --annotate, --resolve and --select as scripts use them: what goes to standard
// output and to standard error, the exit codes, the encodings.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::RunResult;

// Runs the orvalen-dump binary against a small dictionary and compares its exit status, standard
// output and standard error with exact expected text. The fixture writes that dictionary into a
// temporary folder as Windows-1251 and stores one query at a time beside it; Dump puts the tool's
// path in front of the arguments and hands them to test::Run. One test walks a table of annotate,
// resolve and select calls, the other covers files that cannot be opened and argument lists that
// end in the usage text.
constexpr const char* kDictionary =
    "D=DDV7120|Склад|\r\n"
    "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
    "F=ID      |ID object           |C   |9     |0\r\n"
    "F=SP85    |(P)Артикул          |C   |25    |0\r\n"
    "T=SC302   |Справочник Красный\x1b[0m       |A          |SC302      |1\r\n";

RunResult Dump(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
    std::vector<std::string> argv = {ORVALEN_DUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv, input);
}

class DumpQuery : public ::testing::Test {
  protected:
    // Declared first because the initializer of dictionary_ already writes into this folder, and
    // members are initialized in declaration order.
    test::TempDir dir_;
    std::string dictionary_ = dir_.Write("stock.dd", Cp(kDictionary));
    // Every call reuses the name query.sql, so a path returned earlier then refers to the newest
    // text.
    std::string Query(const std::string& bytes) { return dir_.Write("query.sql", bytes); }
};

TEST_F(DumpQuery, WritesTheQueryAndReportsWhatIsWrongWithIt) {
    struct Case {
        std::vector<std::string> args;  // QUERY stands for the query's file
        std::string query;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--annotate", "QUERY"},
         "select n.sp85, sp1 from sc84 n\r\n",
         0,
         "select n.sp85/*Артикул*/, sp1 from sc84/*Справочник Номенклатура*/ n\r\n",
         "1:16: sp1 — не поле словаря\n"},
        {{"--resolve", "QUERY"},
         "select $н.Артикул\nfrom $Справочник.Номенклатура н\n",
         0,
         "select н.sp85\nfrom sc84 н\n",
         ""},
        // With an error nothing is written; every error is reported.
        {{"--resolve", "QUERY"},
         "select $н.Артикл from $Справочник.Номенклатура н, $Справочник.Склады\n",
         1,
         "",
         "1:8: $н.Артикл: нет поля с именем Артикл в sc84; похожие: Артикул (sp85)\n"
         "1:51: $Справочник.Склады: нет справочника с именем Склады\n"},
        // Standard input; a query in Windows-1251 is written back in it.
        {{"--annotate", "-"},
         Cp("select к.sp85 from sc84 к\n"),
         0,
         Cp("select к.sp85/*Артикул*/ from sc84/*Справочник Номенклатура*/ к\n"),
         ""},
        {{"--select", "SC84"}, "", 0, "SELECT\n    id,\n    sp85 AS \"Артикул\"\nFROM sc84\n", ""},
        {{"--select", "sc84.sp85"}, "", 0, "sc84.sp85 /*Артикул*/\n", ""},
        {{"--select", "sc9"}, "", 1, "", "orvalen-dump: sc9: такой таблицы в DICT нет\n"},
        {{"--select", "sc84.sp9"},
         "",
         1,
         "",
         "orvalen-dump: sc84.sp9: такой таблицы или поля в DICT нет\n"},
        // A description's control bytes never reach the terminal.
        {{"--resolve", "QUERY"},
         "select * from $Справочник.Красный",
         1,
         "",
         "1:15: $Справочник.Красный: нет справочника с именем Красный; похожие: "
         "Красный\\x1b[0m (sc302)\n"},
        {{"--resolve", "QUERY"}, "", 0, "", ""},
        // Pasted with the module's string around it: written back as it was, with a warning.
        {{"--resolve", "QUERY"},
         "ТекстЗапроса = \"\n|SELECT $н.Артикул\n|FROM $Справочник.Номенклатура н\n|\";\n",
         0,
         "ТекстЗапроса = \"\n|SELECT $н.Артикул\n|FROM $Справочник.Номенклатура н\n|\";\n",
         "1:16: запрос, похоже, стоит в строке языка модуля (в кавычках \"…\"), и ничего в нём "
         "не прочитано: вставьте запрос без этих кавычек\n"},
    };
    for (const Case& c : cases) {
        const std::string query = Query(c.query);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "QUERY" ? query : a);
        args.push_back(dictionary_);
        const RunResult r = Dump(args, c.args.back() == "-" ? query : "/dev/null");
        std::string err = r.err;
        for (std::size_t at; (at = err.find(dictionary_)) != std::string::npos;)
            err.replace(at, dictionary_.size(), "DICT");
        EXPECT_EQ(r.status, c.status) << c.query << r.err;
        EXPECT_EQ(r.out, c.out) << c.query;
        EXPECT_EQ(err, c.err) << c.query;
    }
}

#ifndef _WIN32
// A query through a FIFO, named itself or as standard input's /dev/stdin: read to its end like
// standard input, not refused as a dictionary that is no regular file would be.
TEST_F(DumpQuery, AQueryComesThroughAFifo) {
    const std::string fifo = dir_.File("query.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool asStandardInput : {false, true}) {
        // The writer waits for the reader to open its end; it gives up if none comes.
        std::thread writer([&] {
            for (int tries = 0; tries < 1000; ++tries) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                const std::string query = "select n.sp85 from sc84 n\n";
                EXPECT_EQ(::write(fd, query.data(), query.size()),
                          static_cast<ssize_t>(query.size()));
                ::close(fd);
                return;
            }
        });
        const RunResult r = Dump({"--annotate", asStandardInput ? "/dev/stdin" : fifo, dictionary_},
                                 asStandardInput ? fifo : "/dev/null");
        writer.join();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "select n.sp85/*Артикул*/ from sc84/*Справочник Номенклатура*/ n\n");
    }
}
#endif

TEST_F(DumpQuery, AQueryThatCannotBeReadAndBadUsage) {
    const RunResult missing = Dump({"--annotate", dir_.File("none.sql"), dictionary_});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "orvalen-dump: " + dir_.File("none.sql") + ": File not found.\n");
    // A dictionary that cannot be opened is reported without its path, whereas the missing query
    // above is named in its message.
    const RunResult noDictionary = Dump({"--annotate", Query("select 1"), dir_.File("none.dd")});
    EXPECT_EQ(noDictionary.status, 1);
    EXPECT_EQ(noDictionary.err, "orvalen-dump: File not found.\n");
    const std::string query = Query("select 1");
    // Each list breaks a rule about the arguments themselves, so the status is 2 and not the 1 of
    // a file or query that fails.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--annotate"},
             {"--annotate", query},
             {"--resolve", query, "--json", dictionary_},
             {"--annotate", query, "--select", "sc84", dictionary_},
             {"--diff", "--select", "sc84", dictionary_, dictionary_},
#ifndef _WIN32
             // Windows hands over the arguments as UTF-16, which has no such byte.
             {"--select", "\xff", dictionary_},
#endif
         }) {
        const RunResult r = Dump(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: orvalen-dump"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvalen
