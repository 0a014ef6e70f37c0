#include "model/dd_entry.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "model/line_rule.h"

namespace orvalen {

namespace {

// The table of the fields of each kind. Bounds of the SQL dictionary's own fields: an SQL table
// name or index type as long as a table's name, a procedure's name as long as a description
// (the configurator pads them to 30 columns but writes longer ones whole), its parameters up to
// 1,024 characters, its source whole.
using F = TDDField;
constexpr TDDFieldInfo kHeaderFields[] = {
    {F::DictVersion, "DictVersion", 10, "Версия:", ""},
    {F::Descr, "Descr", limits::kDescr, "Описание:", ""},
};
constexpr TDDFieldInfo kTableFields[] = {
    {F::Name, "Name", limits::kName, "Имя объекта:", "table name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "table description"},
    {F::TableType, "TableType", 12, "Тип [A/S/U]:", "type"},
    {F::TableName, "TableName", 12, "Имя таблицы:", "database name"},
    {F::ReUsable, "ReUsable", 1, "ReUsable:", ""},
};
constexpr TDDFieldInfo kFieldFields[] = {
    {F::Name, "Name", limits::kName, "Имя объекта:", "name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "description"},
    {F::FieldType, "FieldType", 4, "Тип поля:", "type"},
    {F::FieldLen, "FieldLen", 6, "Длина:", "length"},
    {F::Precision, "Precision", 6, "Точность:", "precision"},
};
constexpr TDDFieldInfo kIndexFields[] = {
    {F::Name, "Name", limits::kName, "Имя объекта:", "name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "description"},
    {F::Unique, "Unique", 6, "Уникальность:", "unique"},
    {F::IndexFields, "IndexFields", 60, "Поля:", "index fields"},
    {F::DBName, "DBName", 32, "Имя БД:", "database name"},
};
constexpr TDDFieldInfo kSqlTableFields[] = {
    {F::Name, "Name", limits::kName, "Имя объекта:", "table name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "table description"},
    {F::SQLTableName, "SQLTableName", limits::kName, "SQL-таблица:", "database name"},
    {F::RecordLock, "RecordLock", 1, "Блокировка:", ""},
};
constexpr TDDFieldInfo kSqlIndexFields[] = {
    {F::Name, "Name", limits::kName, "Имя объекта:", "name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "description"},
    {F::Unique, "Unique", 6, "Уникальность:", "unique"},
    {F::IndexFields, "IndexFields", 60, "Поля:", "index fields"},
    {F::IndexType, "IndexType", 6, "Тип индекса:", "type"},
};
constexpr TDDFieldInfo kProcedureFields[] = {
    {F::Name, "Name", limits::kDescr, "Имя объекта:", "name"},
    {F::Descr, "Descr", limits::kDescr, "Описание:", "description"},
    {F::Parameters, "Parameters", 1024, "Параметры:", "parameters"},
    {F::Source, "Source", limits::kWhole, "Текст:", "source", true},
};

// What a kind is, but for its fields: one row of the table of kinds.
struct KindRow {
    TDDKind kind;
    const char* name;
    char letter;
    bool sqlOnly;
    const char* word;
    bool csvRow;
    const char* noun;
    const char* changeNoun;
    TreeImage image;
    TDDPlacement placement;
    bool keyedByTable;
    bool annotated;
};

constexpr KindRow kHeader{.kind = dkHeader,
                          .name = "dkHeader",
                          .letter = 'd',
                          .sqlOnly = false,
                          .word = "header",
                          .csvRow = false,
                          .noun = nullptr,
                          .changeNoun = "Заголовок",
                          .image = kImageRoot,
                          .placement = TDDPlacement::OnRoot,
                          .keyedByTable = false,
                          .annotated = false};
constexpr KindRow kTable{.kind = dkTable,
                         .name = "dkTable",
                         .letter = 't',
                         .sqlOnly = false,
                         .word = "table",
                         .csvRow = true,
                         .noun = "Таблица",
                         .changeNoun = "Таблица",
                         .image = kImageTable,
                         .placement = TDDPlacement::InGroup,
                         .keyedByTable = false,
                         .annotated = false};
constexpr KindRow kField{.kind = dkField,
                         .name = "dkField",
                         .letter = 'f',
                         .sqlOnly = false,
                         .word = "field",
                         .csvRow = true,
                         .noun = "Поле",
                         .changeNoun = "Поле",
                         .image = kImageField,
                         .placement = TDDPlacement::UnderOwner,
                         .keyedByTable = true,
                         .annotated = true};
constexpr KindRow kIndex{.kind = dkIndex,
                         .name = "dkIndex",
                         .letter = 'i',
                         .sqlOnly = false,
                         .word = "index",
                         .csvRow = true,
                         .noun = "Индекс",
                         .changeNoun = "Индекс",
                         .image = kImageIndex,
                         .placement = TDDPlacement::UnderOwner,
                         .keyedByTable = true,
                         .annotated = true};
// A procedure names its table by its own name (_1sp_, the table's SQL name, _ and more).
constexpr KindRow kProcedure{.kind = dkProcedure,
                             .name = "dkProcedure",
                             .letter = 'p',
                             .sqlOnly = true,
                             .word = "procedure",
                             .csvRow = true,
                             .noun = "Процедура",
                             .changeNoun = "Процедура",
                             .image = kImageProcedure,
                             .placement = TDDPlacement::UnderTableAtEnd,
                             .keyedByTable = false,
                             .annotated = true};

template <std::size_t N>
constexpr TDDKindInfo Kind(const KindRow& r, const TDDFieldInfo (&fields)[N]) {
    TDDKindInfo info{r.kind,
                     r.name,
                     r.letter,
                     r.sqlOnly,
                     r.word,
                     r.csvRow,
                     r.noun,
                     r.changeNoun,
                     r.image,
                     r.placement,
                     r.keyedByTable,
                     r.annotated,
                     fields,
                     static_cast<std::uint8_t>(N),
                     {}};
    for (std::int8_t& slot : info.slotOf) slot = -1;
    for (std::size_t k = 0; k < N; ++k)
        info.slotOf[static_cast<int>(fields[k].id)] = static_cast<std::int8_t>(k);
    return info;
}

constexpr TDDKindInfo kKindInfo[2][kKinds] = {
    {
        Kind(kHeader, kHeaderFields),
        Kind(kTable, kTableFields),
        Kind(kField, kFieldFields),
        Kind(kIndex, kIndexFields),
        Kind(kProcedure, kProcedureFields),
    },
    {
        Kind(kHeader, kHeaderFields),
        Kind(kTable, kSqlTableFields),
        Kind(kField, kFieldFields),
        Kind(kIndex, kSqlIndexFields),
        Kind(kProcedure, kProcedureFields),
    },
};

struct LetterTable {
    KindLetters kinds;
};

constexpr LetterTable Letters(bool sqlDictionary) {
    LetterTable table{};
    for (TDDKind& kind : table.kinds) kind = kNoKind;
    for (const TDDKindInfo& info : kKindInfo[sqlDictionary ? 1 : 0]) {
        if (info.sqlOnly && !sqlDictionary) continue;
        const auto lower = static_cast<unsigned char>(info.letter);
        table.kinds[lower] = info.kind;
        table.kinds[lower - 'a' + 'A'] = info.kind;
    }
    return table;
}

constexpr LetterTable kLetters[2] = {Letters(false), Letters(true)};

// Each field's name, from the first kind that has it.
struct FieldNames {
    const char* names[kFieldIds];
};

constexpr FieldNames Names() {
    FieldNames out{};
    for (const auto& sql : kKindInfo)
        for (const TDDKindInfo& info : sql)
            for (std::uint8_t k = 0; k < info.fieldCount; ++k)
                out.names[static_cast<int>(info.fields[k].id)] = info.fields[k].name;
    return out;
}

constexpr FieldNames kFieldNames = Names();

}  // namespace

const TDDKindInfo& KindInfo(TDDKind kind, bool sqlDictionary) {
    return kKindInfo[sqlDictionary ? 1 : 0][kind < kKinds ? kind : dkHeader];
}

const KindLetters& LetterKinds(bool sqlDictionary) {
    return kLetters[sqlDictionary ? 1 : 0].kinds;
}

const char* KindName(TDDKind kind) {
    return KindInfo(kind).name;
}

const char* FieldName(TDDField field) {
    return kFieldNames.names[static_cast<int>(field)];
}

std::uint32_t TDDEntry::MaxLength(TDDKind kind, Slot slot, bool sqlDictionary) {
    const TDDKindInfo& info = KindInfo(kind, sqlDictionary);
    return slot < info.fieldCount ? info.fields[slot].maxLength : 0;
}

std::string_view TDDEntry::ValueText() const {
    return text == nullptr ? std::string_view() : text->Span(valueOffset, valueLength);
}

namespace {

// Where the first bar of text stands (npos for none), eight bytes at a time: the values between
// bars are a few bytes each, so that a call of memchr for each costs more than the search.
std::size_t FindBar(std::string_view text) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101U;
        constexpr std::uint64_t kHighs = 0x8080808080808080U;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            const std::uint64_t x = word ^ (kOnes * '|');
            // The lowest byte flagged is the first bar; a false flag is only ever above one.
            const std::uint64_t bars = (x - kOnes) & ~x & kHighs;
            if (bars != 0) return i + static_cast<std::size_t>(std::countr_zero(bars) / 8);
        }
        for (; i < text.size(); ++i)
            if (text[i] == '|') return i;
        return std::string_view::npos;
    } else {
        return text.find('|');
    }
}

}  // namespace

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
        std::size_t bar = FindBar(rest);
        if (bar > firstLineEnd) bar = std::string_view::npos;
        if (bar == std::string_view::npos) {
            if (!last) return {};  // this and the later leading values get nothing
            break;
        }
        if (!last && k == slot) return rest.substr(0, std::min<std::size_t>(bar, max));
        rest.remove_prefix(bar + 1);
        if (firstLineEnd != std::string_view::npos) firstLineEnd -= bar + 1;
    }
    return rest.substr(0, std::min<std::size_t>(rest.size(), max));
}

void TDDEntry::RawSlots(Slots& slots) const {
    for (std::string_view& slot : slots) slot = {};
    const TDDKindInfo& info = Info();
    if (info.fieldCount == 0) return;
    // Cut as Raw cuts each: a leading value without its separator leaves it and the later
    // leading values empty, and the last takes what remains.
    const int leading = std::min<int>(info.fieldCount, kSlots) - 1;
    std::string_view rest = ValueText();
    std::size_t firstLineEnd = Kind == dkProcedure ? rest.find('\n') : std::string_view::npos;
    for (int k = 0; k < leading; ++k) {
        std::size_t bar = FindBar(rest);
        if (bar > firstLineEnd) bar = std::string_view::npos;
        if (bar == std::string_view::npos) break;
        slots[k] = rest.substr(0, std::min<std::size_t>(bar, info.fields[k].maxLength));
        rest.remove_prefix(bar + 1);
        if (firstLineEnd != std::string_view::npos) firstLineEnd -= bar + 1;
    }
    slots[leading] =
        rest.substr(0, std::min<std::size_t>(rest.size(), info.fields[leading].maxLength));
}

std::string TDDEntry::Value(Slot slot) const {
    return LowerAscii(Raw(slot));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string TDDEntry::FullName() const {
    if (Kind != dkTable || text == nullptr) return {};
    const std::string_view file = text->FileBytes();
    if (lineOffset == 0 || lineOffset > file.size()) return {};
    // The comment lines above the table's line, nearest first: its caption of columns, then
    // the name. Any other line ends the search, and no comment line is read further than so
    // far back.
    constexpr std::size_t kLongestComment = 512;
    constexpr int kCommentLines = 4;
    std::size_t end = lineOffset - 1;  // the line break before the table's line
    for (int lines = 0; lines < kCommentLines && end > 0 && file[end] == '\n'; ++lines) {
        const std::size_t from = end > kLongestComment ? end - kLongestComment : 0;
        const std::size_t lineBreak = file.substr(from, end - from).rfind('\n');
        if (lineBreak == std::string_view::npos && from > 0) return {};
        const std::size_t begin = lineBreak == std::string_view::npos ? 0 : from + lineBreak + 1;
        const std::string_view line = file.substr(begin, end - begin);
        if (line.empty() || line[0] != '#') return {};
        if (line.starts_with("#==")) {
            if (!line.starts_with("#==TABLE")) return {};
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return {};
            // Compared as the values are lowered, with nothing copied unless it is kept: most
            // comment lines repeat the description.
            const std::string_view name = TrimControls(line.substr(colon + 1));
            const std::string_view shown = TrimControls(Raw(kDescrSlot));
            if (name.size() <= shown.size()) return {};
            for (std::size_t k = 0; k < shown.size(); ++k)
                if (LowerAscii(name[k]) != LowerAscii(shown[k])) return {};
            return LowerAscii(name);
        }
        if (begin == 0) return {};
        end = begin - 1;
    }
    return {};
}

TDDEntry TDDEntry::OfLine(const DictionaryText& text, std::uint32_t lineOffset, TDDKind kind,
                          bool sqlDictionary, std::int32_t textPos) {
    const std::string_view bytes = text.FileBytes();
    const char* const data = bytes.data();
    const char* const end = data + bytes.size();
    const char* const line = data + lineOffset;
    const auto* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* const lineEnd = WithoutBreakCr(line, newline != nullptr ? newline : end);
    const LineSpan values = ValueSpan(TrimBlanks(line, lineEnd), kind);
    TDDEntry entry;
    entry.Kind = kind;
    entry.sqlDictionary = sqlDictionary;
    entry.spansOfLine = true;
    entry.TextPos = textPos;
    entry.TextLen = static_cast<std::int32_t>(lineEnd - line);
    entry.valueOffset = static_cast<std::uint32_t>(values.begin - data);
    entry.valueLength = static_cast<std::uint32_t>(values.end - values.begin);
    entry.lineOffset = lineOffset;
    entry.text = &text;
    return entry;
}

}  // namespace orvalen
