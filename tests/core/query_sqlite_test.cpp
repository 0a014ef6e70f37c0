// The SELECT written for every table of the real dictionaries, run by SQLite against tables
// made from the dictionary's fields: each column it names exists, each result column has a
// name of its own.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>

#include "find/dd_find.h"
#include "query/query_dictionary.h"
#include "query/query_write.h"
#include "test_support.h"

namespace orvalen {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A name as SQLite reads it between double quotes, whatever the program would write.
std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

void CheckEveryTable(const std::string& path) {
    if (path.empty()) GTEST_SKIP() << "no real dictionaries in " << ORVALEN_SHARED << "/realdd";
    const auto target = test::LoadPath(path);
    const QueryDictionary dictionary(target->Tree());
    ASSERT_FALSE(dictionary.Tables().empty());
    for (const QueryDictionary::Table& table : dictionary.Tables()) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, CloseDatabase> db(raw);
        std::string create = "CREATE TABLE " + Quoted(table.code) + " (";
        for (std::size_t k = 0; k < table.fields.size(); ++k)
            create += (k > 0 ? ", " : "") + Quoted(table.fields[k].code);
        if (table.fields.empty()) create += "unused";
        create += ")";
        ASSERT_EQ(sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << create << ": " << sqlite3_errmsg(db.get());

        const std::string select = test::Utf(TableSelect(dictionary, table));
        sqlite3_stmt* rawStatement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), select.c_str(), -1, &rawStatement, nullptr),
                  SQLITE_OK)
            << select << sqlite3_errmsg(db.get());
        const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE) << select;
        const int columns = sqlite3_column_count(statement.get());
        EXPECT_EQ(static_cast<std::size_t>(columns), std::max<std::size_t>(table.fields.size(), 1))
            << select;
        std::set<std::string> names;
        for (int c = 0; c < columns; ++c) {
            const std::string name = sqlite3_column_name(statement.get(), c);
            EXPECT_TRUE(names.insert(FoldCp1251(test::Cp(name))).second) << name << " twice in\n"
                                                                         << select;
        }
    }
}

// Each document's query, with its header, rows and journal made as tables: it runs, and no
// two of its columns share a name.
void CheckEveryDocument(const std::string& path) {
    if (path.empty()) GTEST_SKIP() << "no real dictionaries in " << ORVALEN_SHARED << "/realdd";
    const auto target = test::LoadPath(path);
    const QueryDictionary dictionary(target->Tree());
    std::size_t documents = 0;
    for (const QueryDictionary::Table& table : dictionary.Tables()) {
        const std::string select = test::Utf(DocumentSelect(dictionary, table));
        if (select.empty()) continue;
        ++documents;
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, CloseDatabase> db(raw);
        const std::string number(table.name.substr(2));
        for (const std::string& name : {"dh" + number, "dt" + number, std::string("1sjourn")}) {
            const QueryDictionary::Table* made = dictionary.FindTable(name);
            if (made == nullptr) continue;
            std::string create = "CREATE TABLE " + Quoted(made->code) + " (";
            for (std::size_t k = 0; k < made->fields.size(); ++k)
                create += (k > 0 ? ", " : "") + Quoted(made->fields[k].code);
            create += ")";
            ASSERT_EQ(sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << create << ": " << sqlite3_errmsg(db.get());
        }
        sqlite3_stmt* rawStatement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(), select.c_str(), -1, &rawStatement, nullptr),
                  SQLITE_OK)
            << select << sqlite3_errmsg(db.get());
        const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE) << select;
        std::set<std::string> names;
        for (int c = 0; c < sqlite3_column_count(statement.get()); ++c) {
            const std::string name = sqlite3_column_name(statement.get(), c);
            EXPECT_TRUE(names.insert(FoldCp1251(test::Cp(name))).second) << name << " twice in\n"
                                                                         << select;
        }
    }
    EXPECT_GT(documents, 1u);
}

TEST(QuerySqliteTest, TheQueryOfEveryDocumentRuns) {
    CheckEveryDocument(test::SharedDictionary("medium.dd"));
    CheckEveryDocument(test::SharedDictionary("sql-excerpt.dds"));
}

TEST(QuerySqliteTest, TheSelectOfEveryTableOfADictionaryRuns) {
    CheckEveryTable(test::SharedDictionary("medium.dd"));
}

TEST(QuerySqliteTest, TheSelectOfEveryTableOfAnSqlDictionaryRuns) {
    CheckEveryTable(test::SharedDictionary("sql-excerpt.dds"));
}

}  // namespace
}  // namespace orvalen
