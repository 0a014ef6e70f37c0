// orvalen-dump's memory on a dictionary whose one value is huge: every format writes the value
// in pieces, so that its peak stays near that of the load alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "base/json_text.h"
#include "base/text_sink.h"
#include "test_support.h"
#include "write/dd_csv.h"
#include "write/dd_json.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define ORVALEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALEN_ASAN 1
#endif
#endif

namespace orvalen {
namespace {

using test::Cp;

// A source longer than many pieces, with what the formats lower, decode, quote and escape at
// and around every place where a piece may end.
TEST(DumpPieces, ALongValueIsWrittenAsAWholeOneWouldBe) {
    std::string source = "{\\\r\n";
    for (int k = 0; source.size() < 20000; ++k) {
        source += Cp("ЁЖ");
        source += k % 3 == 0 ? "\"" : k % 3 == 1 ? "\\" : "QW";
        source += Cp(", Тест,\tZ\r\n");
        source += std::string(static_cast<std::size_t>(k % 7), 'A');
    }
    source += "\r\n\\}";
    const auto target =
        test::LoadBytes("D=ddsql|x|\r\nT=SC1|d|_SC1|\r\nP=_1sp__SC1_X|d|p|" + source + "\r\n");
    std::optional<TDDEntry> procedure;
    ForEachInTreeOrder(target->Tree(), [&](NodeId node) {
        const std::optional<TDDEntry> e = target->Tree().Entry(node);
        if (e && e->Kind == dkProcedure) procedure = e;
    });
    ASSERT_TRUE(procedure);
    const std::string value = procedure->Value(TDDField::Source);
    ASSERT_GT(value.size(), 20000u);

    std::string utf8 = Cp1251ToUtf8(value);
    std::string csvField = "\"";
    for (char c : utf8) csvField += c == '"' ? std::string("\"\"") : std::string(1, c);
    csvField += '"';
    std::string csv;
    WriteTreeCsv(target->Tree(), csv);
    // The source is its row's last column but the table's full name, empty here.
    EXPECT_NE(csv.find("," + csvField + ",\r\n"), std::string::npos);

    std::string jsonValue;
    StringSink sink(jsonValue);
    AppendJsonString(value, sink);
    sink.Flush();
    std::string json;
    WriteTreeJson(target->Tree(), json);
    EXPECT_NE(json.find("\"Source\":" + jsonValue + "}"), std::string::npos);
}

// Waits for the child; its peak resident memory in KB, or -1 when it did not exit with 0.
long PeakKb(pid_t child) {
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// orvalen-dump with the arguments, its output thrown away.
long DumpPeakKb(const std::vector<std::string>& args) {
    std::vector<std::string> all = {ORVALEN_DUMP};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? PeakKb(child) : -1;
}

// The load alone, as the tool makes it, in a child of this process.
long LoadPeakKb(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(test::LoadPath(path)->Tree().NodeCount() > 0 ? 0 : 1);
    return child > 0 ? PeakKb(child) : -1;
}

// An SQL dictionary with one table and one procedure under it whose source is `megabytes` of
// Cyrillic text with Latin capitals, quotes, commas and backslashes, which every format
// lowers, decodes and escapes, and the source's last line. Written line by line: this process
// holds none of it.
std::string WriteHugeSource(const test::TempDir& dir, int megabytes,
                            const std::string& name = "huge.dds", const std::string& last = "") {
    const std::string path = dir.File(name);
    std::ofstream out(path, std::ios::binary);
    out << Cp(
        "D=ddSQLV7120|Словарь|\r\n"
        "T=SC1     |Справочник Товары  |_SC1       |          \r\n"
        "P=_1sp__SC1_Fill|Заполнение|@Day int|{\\\r\n");
    const std::string line =
        Cp("  SELECT \"Наименование\", Цена FROM _SC1 WHERE Код = 'Ё\\ё' -- Комментарий "
           "ПОЛНОСТЬЮ по-русски, для проверки вывода\r\n");
    const std::size_t lines = static_cast<std::size_t>(megabytes) * 1000000 / line.size();
    for (std::size_t k = 0; k < lines; ++k) out << line;
    out << last << "\\}\r\n";
    out.close();
    EXPECT_TRUE(out.good());
    return path;
}

TEST(DumpMemory, OneHugeValueIsWrittenInPiecesInEveryFormat) {
#ifdef ORVALEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine grow every peak by design";
#endif
    const test::TempDir dir;
    const std::string path = WriteHugeSource(dir, 64);
    const long load = LoadPeakKb(path);
    ASSERT_GT(load, 64 * 1000);  // the file is held whole
    const std::vector<std::vector<std::string>> formats = {
        {path}, {"--json", path}, {"--csv", path}, {"--find", "_1sp", path}};
    for (const std::vector<std::string>& args : formats) {
        const long peak = DumpPeakKb(args);
        ASSERT_GT(peak, 0) << args.front();
        // Decoded, the Cyrillic text doubles; escaped, it grows further: a copy of the value
        // in any of these forms would take the peak past a third over the load's.
        EXPECT_LE(peak, load * 13 / 10)
            << args.front() << ": " << peak << " KB against the load's " << load << " KB";
    }
}

// Two versions of one huge source that differ at its end: compared and cut where they differ,
// in place, so that one line costs nothing beside the two loads.
TEST(DumpMemory, TwoHugeValuesAreComparedInPlace) {
#ifdef ORVALEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine grow every peak by design";
#endif
    const test::TempDir dir;
    const std::string before = WriteHugeSource(dir, 48, "before.dds", "x\r\n");
    const std::string after = WriteHugeSource(dir, 48, "after.dds", "y\r\n");
    const long loads = LoadPeakKb(before) + LoadPeakKb(after);
    ASSERT_GT(loads, 2 * 48 * 1000);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--diff", before, after}, {"--diff", "--json", before, after}}) {
        const long peak = DumpPeakKb(args);
        ASSERT_GT(peak, 0) << args[1];
        // A copy of either value, lowered or decoded, would take the peak past a quarter over.
        EXPECT_LE(peak, loads * 5 / 4)
            << args[1] << ": " << peak << " KB against the two loads' " << loads << " KB";
    }
}

// Two dictionaries of a million tables that differ in every table: a million changes, held as
// nodes and compared with little beside the two loads, so that --diff stays within a quarter
// over them (it took two fifths over before).
TEST(DumpMemory, AChangeInEveryTableStaysNearTheTwoLoads) {
#ifdef ORVALEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine grow every peak by design";
#endif
    const test::TempDir dir;
    std::vector<std::string> paths;
    for (const char* word : {"old", "new"}) {
        paths.push_back(dir.File(std::string(word) + ".dd"));
        std::ofstream out(paths.back(), std::ios::binary);
        out << "D=DDV7120|Test|\r\n";
        for (int t = 0; t < 1000000; ++t)
            out << "T=SC" << t << "|Spr " << word << ' ' << t << "|A|SC" << t << "|1\r\nF=SP" << t
                << "|f|C|8|0\r\n";
        out.close();
        ASSERT_TRUE(out.good());
    }
    const long loads = LoadPeakKb(paths[0]) + LoadPeakKb(paths[1]);
    ASSERT_GT(loads, 2 * 60 * 1000);  // each file is held whole
    const long peak = DumpPeakKb({"--diff", paths[0], paths[1]});
    ASSERT_GT(peak, 0);
    EXPECT_LE(peak, loads * 5 / 4) << peak << " KB against the two loads' " << loads << " KB";
}

// A query of 30 MB of statements, annotated: read a piece at a time, it takes a few times its
// size (the query, its result, a piece's scan), not the fifty it took when scanned whole.
TEST(DumpMemory, ALongQueryIsAnnotatedInAFewTimesItsSize) {
#ifdef ORVALEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine grow every peak by design";
#endif
    const test::TempDir dir;
    const std::string dictionary = dir.Write(
        "stock.dd", Cp("D=DDV7120|Склад|\r\n"
                       "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
                       "F=SP85    |(P)Артикул          |C   |25    |0\r\n"
                       "F=SP86    |(P)БазоваяЕдиница   |C   |9     |0\r\n"
                       "T=SC172   |Справочник Контрагенты        |A          |SC172      |1\r\n"
                       "F=SP4812  |(P)Номенклатура     |C   |9     |0\r\n"));
    const std::string path = dir.File("long.sql");
    std::ofstream out(path, std::ios::binary);
    const std::string statement =
        "select n.sp85, n.sp86, n.descr -- the row\nfrom sc84 n join sc172 as m on m.sp4812 = "
        "n.id\nwhere n.sp85 <> 'sc84.sp85' and exists (select 1 from sc84 x where x.id = n.id\n"
        "  and x.sp86 = n.sp85);\n";
    constexpr std::size_t kBytes = 30000000;
    std::size_t written = 0;
    for (; written < kBytes; written += statement.size()) out << statement;
    out.close();
    ASSERT_TRUE(out.good());
    const long peak = DumpPeakKb({"--annotate", path, dictionary});
    ASSERT_GT(peak, 0);
    EXPECT_LE(peak, static_cast<long>(written / 1000 * 10))
        << peak << " KB for a query of " << written / 1000 << " KB";
}

// A statement of 30 MB of bare words, which no ";" cuts: scanned whole, it is annotated within
// ten times its size (the query, a token of eight bytes a word and a blank, a name of sixteen
// a word and its key, the names freed before the result is written), not the thirteen it took.
TEST(DumpMemory, AStatementOfWordsIsAnnotatedInTenTimesItsSize) {
#ifdef ORVALEN_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine grow every peak by design";
#endif
    const test::TempDir dir;
    const std::string dictionary = dir.Write(
        "stock.dd", Cp("D=DDV7120|Склад|\r\n"
                       "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
                       "F=SP85    |(P)Артикул          |C   |25    |0\r\n"));
    const std::string path = dir.File("words.sql");
    std::ofstream out(path, std::ios::binary);
    constexpr std::size_t kWords = 6000000;
    for (std::size_t k = 0; k < kWords; ++k) out << "sp85 ";
    out.close();
    ASSERT_TRUE(out.good());
    const long peak = DumpPeakKb({"--annotate", path, dictionary});
    ASSERT_GT(peak, 0);
    const std::size_t written = kWords * 5;
    EXPECT_LE(peak, static_cast<long>(written / 1000 * 10))
        << peak << " KB for a query of " << written / 1000 << " KB";
}

}  // namespace
}  // namespace orvalen
