/*
 * Cuts the values of a dictionary entry out of its line on demand, guided by constant tables that
 * give each kind's fields in slot order with their maximum lengths. KindInfo picks the table, Raw
 * walks the separators to the slot asked for, and Value and Field build on Raw and return lowered
 * copies. Nothing is cached, so each call scans the text again. The views that Raw and ValueText
 * return point into the DictionaryText, which has to outlive them.
 */
#include "dd_entry.h"

#include <algorithm>

namespace orvalen {

namespace {

// The table of the fields of each kind. Bounds of the SQL dictionary's own fields: an SQL table
// name or index type as long as a table's name, a procedure's name as long as a description
// (the configurator pads them to 30 columns but writes longer ones whole), its parameters up to
// 1,024 characters, its source whole.
constexpr TDDFieldInfo kHeaderFields[] = {
    {"DictVersion", 10, "Версия:", ""},
    {"Descr", limits::kDescr, "Описание:", ""},
};
// The position in the array is the slot number: TableType at 2 is what kThird reads. Moving a row
// changes which part of the line each accessor returns.
constexpr TDDFieldInfo kTableFields[] = {
    {"Name", limits::kName, "Имя объекта:", "table name"},
    {"Descr", limits::kDescr, "Описание:", "table description"},
    {"TableType", 12, "Тип [A/S/U]:", "type"},
    {"TableName", 12, "Имя таблицы:", "database name"},
    {"ReUsable", 1, "ReUsable:", ""},
};
constexpr TDDFieldInfo kFieldFields[] = {
    {"Name", limits::kName, "Имя объекта:", "name"},
    {"Descr", limits::kDescr, "Описание:", "description"},
    {"FieldType", 4, "Тип поля:", "type"},
    {"FieldLen", 6, "Длина:", "length"},
    {"Precision", 6, "Точность:", "precision"},
};
constexpr TDDFieldInfo kIndexFields[] = {
    {"Name", limits::kName, "Имя объекта:", "name"},
    {"Descr", limits::kDescr, "Описание:", "description"},
    {"Unique", 6, "Уникальность:", "unique"},
    {"IndexFields", 60, "Поля:", "index fields"},
    {"DBName", 32, "Имя БД:", "database name"},
};
// Four fields only, so slot 3 is the last and takes the rest of the line, while slot 4 reads as
// empty.
constexpr TDDFieldInfo kSqlTableFields[] = {
    {"Name", limits::kName, "Имя объекта:", "table name"},
    {"Descr", limits::kDescr, "Описание:", "table description"},
    {"SQLTableName", limits::kName, "SQL-таблица:", "database name"},
    {"RecordLock", 1, "Блокировка:", ""},
};
constexpr TDDFieldInfo kSqlIndexFields[] = {
    {"Name", limits::kName, "Имя объекта:", "name"},
    {"Descr", limits::kDescr, "Описание:", "description"},
    {"Unique", 6, "Уникальность:", "unique"},
    {"IndexFields", 60, "Поля:", "index fields"},
    {"IndexType", 6, "Тип индекса:", "type"},
};
constexpr TDDFieldInfo kProcedureFields[] = {
    {"Name", limits::kDescr, "Имя объекта:", "name"},
    {"Descr", limits::kDescr, "Описание:", "description"},
    {"Parameters", 1024, "Параметры:", "parameters"},
    {"Source", limits::kWhole, "Текст:", "source", true},
};

// N comes from the array itself, so the field count can't drift from the table.
template <std::size_t N>
constexpr TDDKindInfo Kind(TDDKind kind, const char* name, const char* noun, const char* csvKind,
                           const TDDFieldInfo (&fields)[N]) {
    return {kind, name, noun, csvKind, fields, static_cast<std::uint8_t>(N)};
}

constexpr TDDKindInfo kProcedure =
    Kind(dkProcedure, "dkProcedure", "Процедура", "procedure", kProcedureFields);
// Indexed first by dictionary type, 1 for SQL, then by the numeric value of the kind, so each row
// must keep the order of TDDKind.
constexpr TDDKindInfo kKindInfo[2][kKinds] = {
    {
        Kind(dkHeader, "dkHeader", nullptr, "", kHeaderFields),
        Kind(dkTable, "dkTable", "Таблица", "table", kTableFields),
        Kind(dkField, "dkField", "Поле", "field", kFieldFields),
        Kind(dkIndex, "dkIndex", "Индекс", "index", kIndexFields),
        kProcedure,
    },
    {
        Kind(dkHeader, "dkHeader", nullptr, "", kHeaderFields),
        Kind(dkTable, "dkTable", "Таблица", "table", kSqlTableFields),
        Kind(dkField, "dkField", "Поле", "field", kFieldFields),
        Kind(dkIndex, "dkIndex", "Индекс", "index", kSqlIndexFields),
        kProcedure,
    },
};

}  // namespace

// A kind out of range gets the header's info instead of reading past the table.
const TDDKindInfo& KindInfo(TDDKind kind, bool sqlDictionary) {
    return kKindInfo[sqlDictionary ? 1 : 0][kind < kKinds ? kind : dkHeader];
}

const char* KindName(TDDKind kind) {
    return KindInfo(kind).name;
}

std::uint32_t TDDEntry::MaxLength(TDDKind kind, Slot slot, bool sqlDictionary) {
    const TDDKindInfo& info = KindInfo(kind, sqlDictionary);
    return slot < info.fieldCount ? info.fields[slot].maxLength : 0;
}

// An entry without a text gives an empty view. A view of a cleaned line holds only until the next
// AddCleanedLine, which may move those bytes; the stored offset stays good.
std::string_view TDDEntry::ValueText() const {
    return text == nullptr ? std::string_view() : text->Span(valueOffset, valueLength);
}

// In a kind of five fields the text a|b gives a for slot 0, nothing for slot 1, which has no
// separator after it, and b for slot 4, which takes what remains after the separators found.
std::string_view TDDEntry::Raw(Slot slot) const {
    const TDDKindInfo& info = Info();
    if (slot >= info.fieldCount) return {};
    const std::uint32_t max = info.fields[slot].maxLength;
    // Every value before the last needs its separator; the last is all that remains.
    const int leading = info.fieldCount - 1;
    const bool last = slot == leading;
    std::string_view rest = ValueText();
    // A procedure's source may go on over further lines; its leading values are on its first.
    std::size_t firstLineEnd = Kind == dkProcedure ? rest.find('\n') : std::string_view::npos;
    for (int k = 0; k < leading; ++k) {
        std::size_t bar = rest.find('|');
        // A bar beyond the first line belongs to the source, so it counts as no separator here.
        if (bar > firstLineEnd) bar = std::string_view::npos;
        if (bar == std::string_view::npos) {
            if (!last) return {};  // this and the later leading values get nothing
            break;
        }
        if (!last && k == slot) return rest.substr(0, std::min<std::size_t>(bar, max));
        rest.remove_prefix(bar + 1);
        // Keeps the line end relative to the shortened rest. The bar lies before it, so the
        // subtraction can't wrap.
        if (firstLineEnd != std::string_view::npos) firstLineEnd -= bar + 1;
    }
    // Only the last slot gets here, so further bars stay in it as part of the value.
    return rest.substr(0, std::min<std::size_t>(rest.size(), max));
}

// Names must match exactly, case included. An unknown name gives an empty string, the same as a
// field without a value.
std::string TDDEntry::Field(std::string_view name) const {
    const TDDKindInfo& info = Info();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot)
        if (name == info.fields[slot].name) return Value(static_cast<Slot>(slot));
    return {};
}

std::string TDDEntry::Value(Slot slot) const {
    return LowerAscii(Raw(slot));
}

// Changes A to Z alone, byte for byte, so the length and every offset stay as they were.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string_view TrimControls(std::string_view text) {
    // The bytes are compared as unsigned because a plain char may be signed: 0xC0 would then be
    // negative, count as 32 or less and be stripped. Text of nothing but blanks ends with begin
    // equal to end and gives an empty view.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

}  // namespace orvalen
