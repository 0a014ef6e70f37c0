#include "write/dd_csv.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "base/text_sink.h"

namespace orvalen {
namespace {

enum Column {
    kKind,
    kTableName,
    kTableDescr,
    kName,
    kDescr,
    kType,
    kLength,
    kPrecision,
    kUnique,
    kIndexFields,
    kDatabaseName,
    kPlainColumns,  // the columns of a .dd file's CSV; an SQL dictionary's has these too
    kParameters = kPlainColumns,
    kSource,
    kColumns
};
// The table's full name closes every row, after the columns of either kind of dictionary.
constexpr std::string_view kFullNameHeader = "full name";

constexpr std::array<std::string_view, kColumns> kHeader = {
    "kind",         "table name",    "table description",
    "name",         "description",   "type",
    "length",       "precision",     "unique",
    "index fields", "database name", "parameters",
    "source"};

// The values as they stand in the dictionary's text, trimmed: nothing of them is copied before
// it is written.
using Row = std::array<std::string_view, kColumns>;

// One CSV field of Windows-1251 text, lowered and decoded piece by piece on its way out. The
// characters that call for quotes are ASCII, the same bytes in both encodings.
void AppendCsvValue(std::string_view cp1251, TextSink& out) {
    const bool quoted = cp1251.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out += '"';
    ForEachLoweredPiece(cp1251, [&](std::string_view piece) {
        if (quoted) {
            for (std::size_t quote = piece.find('"'); quote != std::string_view::npos;
                 quote = piece.find('"')) {
                AppendCp1251AsUtf8(piece.substr(0, quote + 1), out);
                out += '"';
                piece.remove_prefix(quote + 1);
            }
        }
        AppendCp1251AsUtf8(piece, out);
    });
    if (quoted) out += '"';
}

void AppendRow(const Row& row, int columns, std::string_view fullName, TextSink& out) {
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += ',';
        AppendCsvValue(row[c], out);
    }
    out += ',';
    AppendCsvValue(fullName, out);
    out += "\r\n";
}

int ColumnOf(std::string_view name) {
    for (int c = 0; c < kColumns; ++c)
        if (kHeader[c] == name) return c;
    return kColumns;
}

// Puts the entry's fields that have a column into the row; only into those columns when given.
void FillColumns(const TDDEntry& e, Row& row, std::initializer_list<Column> only = {}) {
    const TDDKindInfo& info = e.Info();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot) {
        const int column = ColumnOf(info.fields[slot].csvColumn);
        if (column == kColumns) continue;
        if (only.size() > 0 && std::find(only.begin(), only.end(), column) == only.end()) continue;
        row[column] = TrimControls(e.Raw(static_cast<TDDEntry::Slot>(slot)));
    }
}

void EntryRow(const DictTree& tree, NodeId node, const TDDEntry& e, int columns, TextSink& out) {
    const TDDKindInfo& info = e.Info();
    if (!info.csvRow) return;
    Row row;
    row[kKind] = info.word;
    // What hangs on a table names the table in the table's own columns.
    std::string fullName;
    if (e.Kind != dkTable) {
        const std::optional<TDDEntry> table = tree.Entry(tree.Parent(node));
        if (table && table->Kind == dkTable) {
            FillColumns(*table, row, {kTableName, kTableDescr});
            fullName = table->FullName();
        }
    } else {
        fullName = e.FullName();
    }
    FillColumns(e, row);
    AppendRow(row, columns, fullName, out);
}

}  // namespace

void AppendCsvField(std::string_view utf8, TextSink& out) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void WriteTreeCsv(const DictTree& tree, TextSink& out) {
    const int columns = IsSqlDictionary(tree) ? kColumns : kPlainColumns;
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += ',';
        out += kHeader[c];
    }
    out += ',';
    out += kFullNameHeader;
    out += "\r\n";
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (const std::optional<TDDEntry> e = tree.Entry(node))
            EntryRow(tree, node, *e, columns, out);
    });
    out.Flush();
}

void WriteTreeCsv(const DictTree& tree, std::string& out) {
    StringSink sink(out);
    WriteTreeCsv(tree, sink);
}

}  // namespace orvalen
