#include "write/dd_csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "base/utf8_out.h"
#include "write/tree_text.h"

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

// One CSV field of Windows-1251 text, lowered and decoded in one pass on its way out. The
// characters that call for quotes are ASCII, the same bytes in both encodings.
void AppendCsvValue(std::string_view cp1251, TextSink& out) {
    static constexpr ByteSet kQuote = [] {
        ByteSet set{};
        set['"'] = true;
        return set;
    }();
    static constexpr ByteSet kQuoted = [] {
        ByteSet set{};
        set[','] = set['"'] = set['\r'] = set['\n'] = true;
        return set;
    }();
    // A short value, as nearly all are, is written straight into the sink's block and taken
    // only when it needs no quotes, in the same pass that looks for them.
    static const Utf8Table unquoted = MakeUtf8Table(true, kQuoted);
    constexpr std::size_t kShort = 1024;
    if (cp1251.size() <= kShort) {
        char* const start = out.Room(3 * cp1251.size() + 4);
        char* to = start;
        bool quoted = false;
        for (const char c : cp1251) {
            const Utf8Char& u = unquoted[static_cast<unsigned char>(c)];
            std::memcpy(to, &u, 4);
            to += u.length;
            if (u.length == 0) {
                quoted = true;
                break;
            }
        }
        if (!quoted) {
            out.Commit(static_cast<std::size_t>(to - start));
            return;
        }
    } else {
        bool quoted = false;
        for (const char c : cp1251) quoted |= kQuoted[static_cast<unsigned char>(c)];
        if (!quoted) {
            AppendCp1251Utf8(cp1251, true, out);
            return;
        }
    }
    out += '"';
    static const Utf8Table quoting = MakeUtf8Table(true, kQuote);
    AppendCp1251Utf8(cp1251, quoting, out, [](unsigned char, TextSink& to) { to += "\"\""; });
    out += '"';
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

// The column of each slot of a kind (kColumns for none), found once from the table of fields
// rather than by name for every row.
using SlotColumns = std::array<int, TDDEntry::kSlots>;

const SlotColumns& ColumnsOf(const TDDEntry& e) {
    static const auto columns = [] {
        std::array<std::array<SlotColumns, kKinds>, 2> made{};
        for (int sql = 0; sql < 2; ++sql) {
            for (int kind = 0; kind < kKinds; ++kind) {
                const TDDKindInfo& info = KindInfo(static_cast<TDDKind>(kind), sql != 0);
                SlotColumns& of = made[sql][kind];
                of.fill(kColumns);
                for (std::uint8_t slot = 0; slot < info.fieldCount && slot < of.size(); ++slot)
                    of[slot] = ColumnOf(info.fields[slot].csvColumn);
            }
        }
        return made;
    }();
    return columns[e.sqlDictionary ? 1 : 0][e.Kind];
}

// Puts the entry's fields that have a column into the row; only into those columns when given.
void FillColumns(const TDDEntry& e, Row& row, std::initializer_list<Column> only = {}) {
    const TDDKindInfo& info = e.Info();
    const SlotColumns& columns = ColumnsOf(e);
    TDDEntry::Slots raw;
    e.RawSlots(raw);
    for (std::uint8_t slot = 0; slot < info.fieldCount && slot < columns.size(); ++slot) {
        const int column = columns[slot];
        if (column == kColumns) continue;
        if (only.size() > 0 && std::find(only.begin(), only.end(), column) == only.end()) continue;
        row[column] = TrimControls(raw[slot]);
    }
}

class CsvWriter {
  public:
    CsvWriter(const DictTree& tree, int columns) : tree_(tree), columns_(columns) {}

    void Enter(NodeId node, int /*depth*/, bool /*first*/, TextSink& out) {
        if (!tree_.HasEntry(node) || !tree_.EntryInfo(node).csvRow) return;
        const std::optional<TDDEntry> e = tree_.Entry(node);
        Row row;
        row[kKind] = e->Info().word;
        // What hangs on a table names the table in the table's own columns and by its full
        // name; the table's entry is made once for all its members.
        if (e->Kind != dkTable) {
            const NodeId parent = tree_.Parent(node);
            if (parent != parent_) {
                parent_ = parent;
                table_ = Row{};
                tableFullName_.clear();
                const std::optional<TDDEntry> table = tree_.Entry(parent);
                if (table && table->Kind == dkTable) {
                    FillColumns(*table, table_, {kTableName, kTableDescr});
                    tableFullName_ = table->FullName();
                }
            }
            row[kTableName] = table_[kTableName];
            row[kTableDescr] = table_[kTableDescr];
            FillColumns(*e, row);
            AppendRow(row, columns_, tableFullName_, out);
        } else {
            FillColumns(*e, row);
            // Kept for the table's members, which follow it.
            parent_ = node;
            table_ = Row{};
            table_[kTableName] = row[kTableName];
            table_[kTableDescr] = row[kTableDescr];
            tableFullName_ = e->FullName();
            AppendRow(row, columns_, tableFullName_, out);
        }
    }
    void Leave(NodeId /*node*/, int /*depth*/, TextSink& /*out*/) {}

  private:
    const DictTree& tree_;
    int columns_;
    NodeId parent_ = kNoNode;
    Row table_{};
    std::string tableFullName_;
};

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
    WriteTreeText(
        tree, [&] { return CsvWriter(tree, columns); }, out);
    out.Flush();
}

void WriteTreeCsv(const DictTree& tree, std::string& out) {
    StringSink sink(out);
    WriteTreeCsv(tree, sink);
}

}  // namespace orvalen
