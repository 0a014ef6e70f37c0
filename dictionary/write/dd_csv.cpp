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

// The CSV's bytes of each byte of a value: lowered, in UTF-8, a quote doubled (which only a
// quoted value holds).
const OutTable& CsvOutTable() {
    static const OutTable table = [] {
        OutTable made{};
        for (unsigned b = 0; b < 256; ++b) {
            const Utf8Char& u = kUtf8Lowered[b];
            OutBytes& o = made[b];
            std::memcpy(o.bytes, u.bytes, sizeof u.bytes);
            o.length = u.length;
            if (b == '"') {
                o.bytes[1] = '"';
                o.length = 2;
            }
        }
        return made;
    }();
    return table;
}

// The most bytes a value's byte becomes: three of UTF-8.
constexpr std::size_t kCsvMost = 3;

// AppendCsvValue of a value into room made for it: put whole at once, and again quoted where
// it holds what calls for quotes, which few values do.
char* PutCsvValue(std::string_view cp1251, const OutTable& table, char* to) {
    static constexpr ByteSet kQuoted = [] {
        ByteSet set{};
        set[','] = set['"'] = set['\r'] = set['\n'] = true;
        return set;
    }();
    static constexpr auto kSpecial = [](std::uint64_t w) {
        return words::BytesOf(w, ',') | words::BytesOf(w, '"') | words::BytesOf(w, '\r') |
               words::BytesOf(w, '\n');
    };
    // As PutBytesByWords puts them, looking for what calls for quotes on the way.
    char* const start = to;
    const char* p = cp1251.data();
    const char* const end = p + cp1251.size();
    std::uint64_t special = 0;
    while (end - p >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, 8);
        const std::uint64_t here = kSpecial(w);
        special |= here;
        if (((w & words::kHighs) | here) == 0) {
            w = words::LowerAscii(w);
            std::memcpy(to, &w, 8);
            to += 8;
        } else {
            to = PutBytes({p, 8}, table, to);
        }
        p += 8;
    }
    bool quoted = special != 0;
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        std::memcpy(to, &table[b], sizeof(OutBytes));
        to += table[b].length;
        quoted |= kQuoted[b];
    }
    if (!quoted) return to;
    to = start;
    *to++ = '"';
    to = PutBytes(cp1251, table, to);
    *to++ = '"';
    return to;
}

// A table's values as each of its rows writes them, made once for all its members: its name
// and description, the columns after the kind, and its full name, the last.
struct TableText {
    std::string_view name;
    std::string_view descr;
    std::string fullName;  // Windows-1251
    std::string columns;   // name,descr as the CSV has them
    std::string full;      // fullName as the CSV has it

    void Make(std::string_view tableName, std::string_view tableDescr, std::string fullNameOf) {
        name = tableName;
        descr = tableDescr;
        fullName = std::move(fullNameOf);
        columns.clear();
        full.clear();
        StringSink sink(columns);
        AppendCsvValue(name, sink);
        sink += ',';
        AppendCsvValue(descr, sink);
        sink.Flush();
        StringSink fullSink(full);
        AppendCsvValue(fullName, fullSink);
        fullSink.Flush();
    }
};

void AppendRowPiecewise(const Row& row, int columns, std::string_view fullName, TextSink& out) {
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += ',';
        AppendCsvValue(row[c], out);
    }
    out += ',';
    AppendCsvValue(fullName, out);
    out += "\r\n";
}

// The row put into room made for it at once, the table's values as table made them where the
// row has those of its table (every row of a table and its members has).
void AppendRow(const Row& row, int columns, const TableText& table, TextSink& out) {
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.data() == b.data() || a == b);
    };
    const bool ofTable = same(row[kTableName], table.name) && same(row[kTableDescr], table.descr);
    const int from = ofTable ? kTableDescr + 1 : kTableName;
    std::size_t bytes = row[kKind].size() + (ofTable ? 0 : table.fullName.size());
    for (int c = from; c < columns; ++c) bytes += row[c].size();
    // Each value with its quotes and the comma before it, the table's texts, the line break.
    const std::size_t room = PutRoom(bytes, kCsvMost) + 3 * static_cast<std::size_t>(columns + 1) +
                             2 + (ofTable ? table.columns.size() + table.full.size() : 0);
    if (room > TextSink::kBlock) {
        AppendRowPiecewise(row, columns, table.fullName, out);
        return;
    }
    const OutTable& bytesOf = CsvOutTable();
    char* const start = out.Room(room);
    char* to = PutCsvValue(row[kKind], bytesOf, start);
    if (ofTable) {
        *to++ = ',';
        to = PutText(table.columns, to);
    }
    for (int c = from; c < columns; ++c) {
        *to++ = ',';
        to = PutCsvValue(row[c], bytesOf, to);
    }
    *to++ = ',';
    if (ofTable) {
        to = PutText(table.full, to);
    } else {
        to = PutCsvValue(table.fullName, bytesOf, to);
    }
    *to++ = '\r';
    *to++ = '\n';
    out.Commit(static_cast<std::size_t>(to - start));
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
        row[kKind] = Word(e->Kind);
        // What hangs on a table names the table in the table's own columns and by its full
        // name; the table's entry is made once for all its members.
        if (e->Kind != dkTable) {
            const NodeId parent = tree_.Parent(node);
            if (parent != parent_) {
                parent_ = parent;
                Row table{};
                std::string fullName;
                const std::optional<TDDEntry> entry = tree_.Entry(parent);
                if (entry && entry->Kind == dkTable) {
                    FillColumns(*entry, table, {kTableName, kTableDescr});
                    fullName = entry->FullName();
                }
                table_.Make(table[kTableName], table[kTableDescr], std::move(fullName));
            }
            row[kTableName] = table_.name;
            row[kTableDescr] = table_.descr;
            FillColumns(*e, row);
        } else {
            FillColumns(*e, row);
            // Kept for the table's members, which follow it.
            parent_ = node;
            table_.Make(row[kTableName], row[kTableDescr], e->FullName());
        }
        AppendRow(row, columns_, table_, out);
    }
    void Leave(NodeId /*node*/, int /*depth*/, TextSink& /*out*/) {}

  private:
    // The kind's word, its length known.
    std::string_view Word(TDDKind kind) {
        static const auto words = [] {
            std::array<std::string_view, kKinds> made{};
            for (int k = 0; k < kKinds; ++k) made[k] = KindInfo(static_cast<TDDKind>(k)).word;
            return made;
        }();
        return words[kind];
    }

    const DictTree& tree_;
    int columns_;
    NodeId parent_ = kNoNode;
    TableText table_;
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
