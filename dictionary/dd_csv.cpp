#include "dd_csv.h"

#include <array>
#include <utility>
#include <vector>

#include "cp1251.h"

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
    kColumns
};

constexpr std::array<std::string_view, kColumns> kHeader = {
    "kind",      "table name", "table description", "name",         "description", "type", "length",
    "precision", "unique",     "index fields",      "database name"};

using Row = std::array<std::string, kColumns>;

std::string Trimmed(const std::string& value) {
    return std::string(TrimControls(value));
}

void AppendRow(const Row& row, std::string& out, std::string& utf8) {
    for (int c = 0; c < kColumns; ++c) {
        if (c > 0) out += ',';
        utf8.clear();
        AppendCp1251AsUtf8(row[c], utf8);
        AppendCsvField(utf8, out);
    }
    out += "\r\n";
}

void EntryRow(const DictTree& tree, NodeId node, const TDDEntry& e, std::string& out,
              std::string& utf8) {
    Row row;
    switch (e.Kind) {
        case dkHeader:
            return;
        case dkTable:
            row[kKind] = "table";
            row[kTableName] = Trimmed(e.Name());
            row[kTableDescr] = Trimmed(e.Descr());
            row[kType] = Trimmed(e.TableType());
            row[kDatabaseName] = Trimmed(e.TableName());
            break;
        case dkField:
        case dkIndex: {
            const TDDEntry* table = tree.Entry(tree.Parent(node));
            if (table != nullptr && table->Kind == dkTable) {
                row[kTableName] = Trimmed(table->Name());
                row[kTableDescr] = Trimmed(table->Descr());
            }
            row[kName] = Trimmed(e.Name());
            row[kDescr] = Trimmed(e.Descr());
            if (e.Kind == dkField) {
                row[kKind] = "field";
                row[kType] = Trimmed(e.FieldType());
                row[kLength] = Trimmed(e.FieldLen());
                row[kPrecision] = Trimmed(e.Precision());
            } else {
                row[kKind] = "index";
                row[kUnique] = Trimmed(e.Unique());
                row[kIndexFields] = Trimmed(e.IndexFields());
                row[kDatabaseName] = Trimmed(e.DBName());
            }
            break;
        }
    }
    AppendRow(row, out, utf8);
}

}  // namespace

void AppendCsvField(std::string_view utf8, std::string& out) {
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

void WriteTreeCsv(const DictTree& tree, std::string& out) {
    for (int c = 0; c < kColumns; ++c) {
        if (c > 0) out += ',';
        out += kHeader[c];
    }
    out += "\r\n";
    std::string utf8;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (const TDDEntry* e = tree.Entry(node)) EntryRow(tree, node, *e, out, utf8);
    });
}

}  // namespace orvalen
