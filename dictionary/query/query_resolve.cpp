#include "query/query_resolve.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "find/dd_find.h"
#include "query/query_edit.h"
#include "query/query_scan.h"
#include "query/query_write.h"

namespace orvalen {
namespace {

std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

std::string Utf(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// Edit distance of two folded names, for naming the candidates of an unknown one.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Names near a wanted one, nearest first: at most five.
class Candidates {
  public:
    explicit Candidates(std::string wanted) : wanted_(std::move(wanted)) {}
    void Offer(std::string_view key, std::string label) {
        const std::size_t distance = Distance(key, wanted_);
        const bool near = distance <= std::max<std::size_t>(2, wanted_.size() / 3) ||
                          key.starts_with(wanted_) || wanted_.starts_with(key);
        if (!near) return;
        for (const auto& [d, l] : offered_)
            if (l == label) return;
        offered_.emplace_back(distance, std::move(label));
    }
    // "; похожие: A, B" or nothing.
    std::string Text() {
        std::stable_sort(offered_.begin(), offered_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string text;
        for (std::size_t k = 0; k < offered_.size() && k < 5; ++k)
            text += (k == 0 ? "; похожие: " : ", ") + offered_[k].second;
        return text;
    }

  private:
    std::string wanted_;
    std::vector<std::pair<std::size_t, std::string>> offered_;
};

struct Kind {
    const char* word;     // after $, UTF-8
    const char* prefix;   // of the description, UTF-8
    const char* meaning;  // for messages, in the genitive: "нет справочника ..."
};
constexpr std::array<Kind, 5> kKinds = {{
    {"Справочник", "Справочник ", "справочника"},
    {"Документ", "Документ ", "документа"},
    {"ДокументСтроки", "Документ (Мн.ч.) ", "табличной части документа"},
    {"Регистр", "Регистр (Дв.) ", "таблицы движений регистра"},
    {"РегистрИтоги", "Регистр ", "таблицы итогов регистра"},
}};
constexpr std::size_t kCatalogKind = 0;
constexpr std::size_t kDocumentKind = 1;

// The words of the metaname language besides the kinds of tables, each with the form it
// begins.
enum class Form : std::uint8_t {
    kObjectNumber,  // $ВидДокумента.Имя: the object's number
    kObjectNumber36,  // $ВидДокумента36.Имя: the same as the platform stores it, in base 36
    kEmptyId,         // $ПустойИД: the empty id of an object
    kEmptyId13,        // $ПустойИД13: the empty reference of an object of any kind
    kCommonAttribute,  // $ОбщийРеквизит.Имя: a common attribute of documents
    kVirtualTable,  // $РегистрОстатки.Имя(...): expanded by the program running the query
    kEnumeration,  // $Перечисление.Имя.Значение
    kPeriodic,     // $ПоследнееЗначение..., $ИсторияРеквизита...
    kConstant,     // $Константа.Имя
    kAccounting,   // $Счет, $ПланСчетов, $ВидСубконто, $Субконто
    kJournal,      // $Журнал.Имя
};
struct Word {
    const char* word;  // after $, UTF-8
    Form form;
    std::size_t kind;  // of the objects it names, into kKinds, where it names some
};
constexpr std::array<Word, 19> kWords = {{
    {"ВидДокумента", Form::kObjectNumber, kDocumentKind},
    {"ВидСправочника", Form::kObjectNumber, kCatalogKind},
    {"ВидДокумента36", Form::kObjectNumber36, kDocumentKind},
    {"ВидСправочника36", Form::kObjectNumber36, kCatalogKind},
    {"ПустойИД", Form::kEmptyId, 0},
    {"ПустойИД13", Form::kEmptyId13, 0},
    {"ОбщийРеквизит", Form::kCommonAttribute, 0},
    {"РегистрОстатки", Form::kVirtualTable, 0},
    {"РегистрОбороты", Form::kVirtualTable, 0},
    {"РегистрОстаткиОбороты", Form::kVirtualTable, 0},
    {"Перечисление", Form::kEnumeration, 0},
    {"ПоследнееЗначение", Form::kPeriodic, 0},
    {"ИсторияРеквизита", Form::kPeriodic, 0},
    {"Константа", Form::kConstant, 0},
    {"Счет", Form::kAccounting, 0},
    {"ПланСчетов", Form::kAccounting, 0},
    {"ВидСубконто", Form::kAccounting, 0},
    {"Субконто", Form::kAccounting, 0},
    {"Журнал", Form::kJournal, 0},
}};

// The empty id the platform writes: a base-36 number of six characters aligned right, the
// digit 0 for none, and the three blanks of the empty database sign; the empty reference of
// any kind puts the kind's four characters, again 0 aligned right, before it.
constexpr std::string_view kEmptyId = "'     0   '";
constexpr std::string_view kEmptyId13 = "'   0     0   '";
// The kind of an object as the platform stores it in text: base 36, four characters aligned
// right.
constexpr std::size_t kKindWidth = 4;

// The folded Windows-1251 forms of the words above, made once.
struct KindKeys {
    std::array<std::string, kKinds.size()> words;
    std::array<std::string, kKinds.size()> prefixes;
    std::array<std::string, kWords.size()> forms;
    std::string journalTable;  // the name of the table of the documents' journal
    KindKeys() {
        for (std::size_t k = 0; k < kKinds.size(); ++k) {
            words[k] = FoldCp1251(Cp(kKinds[k].word));
            prefixes[k] = FoldCp1251(Cp(kKinds[k].prefix));
        }
        for (std::size_t k = 0; k < kWords.size(); ++k) forms[k] = FoldCp1251(Cp(kWords[k].word));
        journalTable = "1sjourn";
    }
};
const KindKeys& Keys() {
    static const KindKeys keys;
    return keys;
}

// The number of an object in its table's name: dh1611 is 1611.
std::optional<std::uint64_t> ObjectNumber(std::string_view tableName) {
    const auto prefix = CodePrefix(tableName);
    if (!prefix || tableName.size() - prefix->size() > 12) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : tableName.substr(prefix->size()))
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    return number;
}

class Resolver {
  public:
    Resolver(const QueryDictionary& dictionary, std::string_view query, QueryEncoding encoding,
             QueryPlace start, const ConfigPairing* pairing)
        : dict_(dictionary),
          pairing_(pairing),
          scan_(query, encoding, start),
          editor_(scan_),
          handled_(scan_.Tokens().size(), false),
          namesATable_(scan_.Names().size(), false) {
        for (const QueryTable& table : scan_.Tables())
            if (table.name != kNoQueryIndex) namesATable_[table.name] = true;
    }

    QueryResult Run() {
        for (const QueryReference& ref : scan_.Names()) {
            const std::uint32_t begin = MetanamePart(ref);
            if (begin != kNoQueryIndex) Metaname({&ref, begin, ref.partCount - begin});
        }
        // Whatever metaname the forms above did not take is an error: none is ever left in
        // the text for the server to see.
        const auto& tokens = scan_.Tokens();
        for (std::uint32_t t = 0; t < tokens.size(); ++t)
            if (tokens[t].kind == QueryTokenKind::kMetaname && !handled_[t])
                editor_.Message(
                    t, true,
                    editor_.Quote(scan_.TokenText(t)) + ": метаимя стоит там, где его не прочесть",
                    kNoNode);
        WarnOfModuleString(scan_, editor_);
        scan_.ReleaseNames();  // the result is written from the tokens alone
        return editor_.Finish();
    }

  private:
    using Table_ = QueryDictionary::Table;
    using Member = QueryDictionary::Member;

    // A metaname: the parts of a name from the one that begins with $ to the last; the parts
    // before it (a database, a schema, an alias: TD_EN.dbo.$Справочник.Фирмы) stay as written.
    struct Meta {
        const QueryReference* ref;
        std::uint32_t begin;
        std::uint32_t count;
    };
    struct Found {
        const Table_* table = nullptr;
        const Member* field = nullptr;
    };

    // A code of the dictionary in a message, UTF-8, quoted as a query would hold it.
    std::string Code(std::string_view code) const { return Utf(NameAsWritten(code, dict_.Sql())); }

    // The first part of a name that is a metaname, or none.
    std::uint32_t MetanamePart(const QueryReference& ref) const {
        for (std::uint32_t k = 0; k < ref.partCount; ++k) {
            const std::uint32_t token = scan_.PartToken(ref, k);
            if (token != kNoQueryIndex && scan_.Tokens()[token].kind == QueryTokenKind::kMetaname)
                return k;
        }
        return kNoQueryIndex;
    }
    std::uint32_t First(const Meta& meta) const { return scan_.PartToken(*meta.ref, meta.begin); }
    std::string Written(const Meta& meta) const {
        const std::uint32_t first = scan_.Tokens()[First(meta)].offset;
        return editor_.Quote(
            scan_.Text().substr(first, scan_.TokenEnd(scan_.LastToken(*meta.ref)) - first));
    }
    // The value of part k of the metaname, in UTF-8 for a message.
    std::string PartText(const Meta& meta, std::uint32_t k) const {
        return editor_.Quote(scan_.PartValue(scan_.PartToken(*meta.ref, meta.begin + k)));
    }
    std::string Key(const Meta& meta, std::uint32_t k) const {
        return std::string(scan_.PartKey(scan_.PartToken(*meta.ref, meta.begin + k)));
    }
    void Handle(const Meta& meta) {
        const std::uint32_t lastToken = scan_.LastToken(*meta.ref);
        for (std::uint32_t t = First(meta); t <= lastToken; ++t) handled_[t] = true;
    }
    void Error(const Meta& meta, const std::string& text, NodeId node = kNoNode) {
        Handle(meta);
        editor_.Message(First(meta), true, Written(meta) + ": " + text, node);
    }
    void Warning(const Meta& meta, const std::string& text, NodeId node) {
        editor_.Message(First(meta), false, Written(meta) + ": " + text, node);
    }
    // Replaces the metaname by text in the query's encoding, after a qualifier if any; the
    // link covers the text.
    void Write(const Meta& meta, std::string_view qualifier, std::string_view code, NodeId node) {
        Handle(meta);
        const std::uint32_t first = scan_.Tokens()[First(meta)].offset;
        const std::uint32_t end = scan_.TokenEnd(scan_.LastToken(*meta.ref));
        const std::string encoded = editor_.Encode(code);
        std::string text(qualifier);
        if (!qualifier.empty()) text += '.';
        const auto codeStart = static_cast<std::uint32_t>(text.size());
        text += encoded;
        editor_.Replace(first, end - first, std::move(text), node,
                        static_cast<std::uint32_t>(encoded.size()), codeStart, First(meta));
    }
    // A code of the dictionary, which may hold anything: unless plain, it goes quoted.
    void WriteCode(const Meta& meta, std::string_view qualifier, std::string_view code,
                   NodeId node) {
        Write(meta, qualifier, NameAsWritten(code, dict_.Sql()), node);
    }
    // Whether the metaname is called: "(" follows it.
    bool Called(const Meta& meta) const {
        const auto& tokens = scan_.Tokens();
        for (std::uint32_t t = scan_.LastToken(*meta.ref) + 1; t < tokens.size(); ++t) {
            const QueryTokenKind kind = tokens[t].kind;
            if (kind == QueryTokenKind::kSpace || kind == QueryTokenKind::kLineComment ||
                kind == QueryTokenKind::kBlockComment)
                continue;
            return kind == QueryTokenKind::kSymbol && scan_.TokenText(t) == "(";
        }
        return false;
    }

    void Metaname(const Meta& meta) {
        const std::string head = Key(meta, 0);
        // An alias the statement binds wins over a word of the language: from $Документ.Счет
        // as Счет ... $Счет.Клиент.
        if (meta.count == 2 && AliasField(meta, head)) return;
        for (std::size_t k = 0; k < kKinds.size(); ++k) {
            if (Keys().words[k] == head) {
                KindForm(meta, kKinds[k]);
                return;
            }
        }
        for (std::size_t k = 0; k < kWords.size(); ++k) {
            if (Keys().forms[k] != head) continue;
            switch (kWords[k].form) {
                case Form::kObjectNumber:
                case Form::kObjectNumber36:
                    ObjectKind(meta, kKinds[kWords[k].kind],
                               kWords[k].form == Form::kObjectNumber36);
                    return;
                case Form::kEmptyId:
                case Form::kEmptyId13:
                    EmptyId(meta, kWords[k].form == Form::kEmptyId13 ? kEmptyId13 : kEmptyId);
                    return;
                case Form::kCommonAttribute:
                    CommonAttribute(meta);
                    return;
                case Form::kVirtualTable:
                    VirtualTable(meta);
                    return;
                case Form::kEnumeration:
                    Enumeration(meta);
                    return;
                case Form::kPeriodic:
                    PeriodicValue(meta);
                    return;
                case Form::kConstant:
                    Constant(meta);
                    return;
                case Form::kAccounting:
                    Accounting(meta);
                    return;
                case Form::kJournal:
                    Journal(meta);
                    return;
            }
        }
        if (Called(meta)) {
            Error(meta,
                  "функция метаязыка: её разворачивает программа, которая выполняет запрос; из "
                  "словаря её не написать");
            return;
        }
        if (meta.count != 2) {
            Error(meta,
                  "пишите $Вид.Имя для таблицы, $Вид.Имя.Реквизит, $Имя.Реквизит или "
                  "$псевдоним.Реквизит для поля");
            return;
        }
        // $Имя.Реквизит: a field of the object called so.
        std::vector<const Table_*> tables = ObjectTables(meta);
        if (tables.empty()) return;
        const Found found = FieldOf(meta, 1, tables, false);
        if (found.field != nullptr) WriteCode(meta, {}, found.field->code, found.field->node);
    }

    // $Справочник.Имя: the table; $Справочник.Имя.Реквизит: its field's code.
    void KindForm(const Meta& meta, const Kind& kind) {
        if (meta.count != 2 && meta.count != 3) {
            Error(meta, std::string("пишите $") + kind.word + ".Имя для " + kind.meaning +
                            " или $" + kind.word + ".Имя.Реквизит для его поля");
            return;
        }
        const Table_* table = KindTable(meta, kind, true);
        if (table == nullptr) {
            Handle(meta);
            return;
        }
        if (meta.count == 2) {
            WriteCode(meta, {}, table->code, table->node);
            return;
        }
        const Found found = FieldOf(meta, 2, {table}, false);
        if (found.field != nullptr) WriteCode(meta, {}, found.field->code, found.field->node);
        Handle(meta);
    }

    // $ВидДокумента.Имя: the number of the document's kind, which its tables' names hold
    // (dh1611: 1611) and _1SJOURN.IDDOCDEF stores; $ВидДокумента36.Имя: the same in base 36 as
    // a text of four characters aligned right, as the first four characters of a reference to
    // an object of any kind hold it.
    void ObjectKind(const Meta& meta, const Kind& kind, bool base36) {
        if (meta.count != 2) {
            Error(meta, "пишите $" + PartText(meta, 0) + ".Имя");
            return;
        }
        const Table_* table = KindTable(meta, kind, true);
        if (table == nullptr) {
            Handle(meta);
            return;
        }
        const std::optional<std::uint64_t> number = ObjectNumber(table->name);
        if (!number) {
            Error(meta, "в имени таблицы " + Code(table->code) + " нет номера объекта",
                  table->node);
            return;
        }
        if (!base36) {
            Write(meta, {}, std::to_string(*number), table->node);
            return;
        }
        const std::string digits = Base36(*number);
        if (digits.size() > kKindWidth) {
            Error(meta, "номер " + std::to_string(*number) + " не умещается в четыре знака",
                  table->node);
            return;
        }
        Write(meta, {}, "'" + std::string(kKindWidth - digits.size(), ' ') + digits + "'",
              table->node);
    }

    void EmptyId(const Meta& meta, std::string_view literal) {
        if (meta.count != 1) {
            Error(meta, "пишите $" + PartText(meta, 0) + " без имени после точки");
            return;
        }
        Write(meta, {}, literal, kNoNode);
    }

    // $ОбщийРеквизит.Имя: the field of the documents' journal that the configuration added
    // under that name.
    void CommonAttribute(const Meta& meta) {
        if (meta.count != 2) {
            Error(meta, "пишите $ОбщийРеквизит.Имя");
            return;
        }
        const Table_* journal = dict_.FindTable(Keys().journalTable);
        if (journal == nullptr) {
            Error(meta,
                  "в словаре нет журнала документов (_1SJOURN), которому принадлежат "
                  "общие реквизиты");
            return;
        }
        const Found found = FieldOf(meta, 1, {journal}, true);
        if (found.field != nullptr) WriteCode(meta, {}, found.field->code, found.field->node);
        Handle(meta);
    }

    void VirtualTable(const Meta& meta) {
        Error(meta,
              "виртуальная таблица регистра: её разворачивает программа, которая выполняет "
              "запрос, по своим данным; из словаря её не написать");
    }

    // The forms below need the configuration (1Cv7.MD): the dictionary has neither the values
    // of enumerations, nor the ids of constants, periodic attributes, accounts and journals.
    void NeedsConfiguration(const Meta& meta, const std::string& what) {
        Error(meta, what + ": их хранит конфигурация (1Cv7.MD), а в словаре их нет");
    }
    // $Перечисление.Имя.Значение: the id a reference to the value stores, its number in base
    // 36 as six characters aligned right and the three blanks of the database's sign.
    void Enumeration(const Meta& meta) {
        if (pairing_ == nullptr) {
            NeedsConfiguration(meta, "значения перечислений");
            return;
        }
        if (meta.count != 3) {
            Error(meta, "пишите $Перечисление.Имя.Значение");
            return;
        }
        const Configuration& config = pairing_->Config();
        const MdEnum* found = nullptr;
        Candidates enums(Key(meta, 1));
        for (const MdEnum& e : config.enums) {
            if (FoldCp1251(e.identifier) == Key(meta, 1)) found = &e;
            enums.Offer(FoldCp1251(e.identifier), Utf(e.identifier));
        }
        if (found == nullptr) {
            Error(meta,
                  "в конфигурации нет перечисления с именем " + PartText(meta, 1) + enums.Text());
            return;
        }
        Candidates values(Key(meta, 2));
        for (const MdEnumValue& v : found->values) {
            if (FoldCp1251(v.identifier) == Key(meta, 2)) {
                const std::string digits = Base36(static_cast<std::uint64_t>(v.number));
                Write(meta, {},
                      "'" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ') + digits +
                          "   '",
                      kNoNode);
                return;
            }
            values.Offer(FoldCp1251(v.identifier), Utf(v.identifier));
        }
        Error(meta, "у перечисления " + Utf(found->identifier) + " нет значения " +
                        PartText(meta, 2) + values.Text());
    }

    // The periodic attribute of a catalog that $ПоследнееЗначение.Справочник.Реквизит names;
    // null, the error reported, when the configuration has none so named.
    const MdAttribute* PeriodicAttribute(const Meta& meta) {
        const Configuration& config = pairing_->Config();
        const MdCatalog* catalog = nullptr;
        for (const MdCatalog& c : config.catalogs)
            if (FoldCp1251(c.identifier) == Key(meta, 1)) catalog = &c;
        if (catalog == nullptr) {
            Error(meta, "в конфигурации нет справочника с именем " + PartText(meta, 1));
            return nullptr;
        }
        const MdAttribute* attribute = nullptr;
        Candidates periodic(Key(meta, 2));
        for (const MdAttribute& a : catalog->attributes) {
            if (!a.periodic) continue;
            if (FoldCp1251(a.identifier) == Key(meta, 2)) attribute = &a;
            periodic.Offer(FoldCp1251(a.identifier), Utf(a.identifier));
        }
        if (attribute == nullptr) {
            Error(meta, "у справочника " + Utf(catalog->identifier) +
                            " нет периодического реквизита " + PartText(meta, 2) + periodic.Text());
            return nullptr;
        }
        return attribute;
    }

    // The call's parentheses and the comma between its two arguments (token indexes); false,
    // the error reported, when the call has not two arguments.
    bool CallArguments(const Meta& meta, std::uint32_t& open, std::uint32_t& comma,
                       std::uint32_t& close) {
        const auto& tokens = scan_.Tokens();
        open = scan_.LastToken(*meta.ref) + 1;
        while (scan_.TokenText(open) != "(") ++open;
        comma = kNoQueryIndex;
        close = kNoQueryIndex;
        int depth = 0;
        bool extra = false;
        for (std::uint32_t t = open; t < tokens.size() && close == kNoQueryIndex; ++t) {
            if (tokens[t].kind != QueryTokenKind::kSymbol) continue;
            const std::string_view symbol = scan_.TokenText(t);
            if (symbol == "(") ++depth;
            if (symbol == ")" && --depth == 0) close = t;
            if (symbol == "," && depth == 1) {
                if (comma == kNoQueryIndex)
                    comma = t;
                else
                    extra = true;
            }
        }
        if (comma == kNoQueryIndex || close == kNoQueryIndex || extra) {
            Error(meta, "пишите $ПоследнееЗначение.Справочник.Реквизит(объект, дата)");
            return false;
        }
        return true;
    }

    // $ПоследнееЗначение.Справочник.Реквизит(объект, дата): the value the periodic attribute
    // had for the object at the date, the last that _1SCONST keeps up to it, as a subquery in
    // the columns the dictionary lists. The arguments stay where they are, resolved as any
    // other text of the query.
    void PeriodicValue(const Meta& meta) {
        // The history of an attribute is a table of values, no value: the configuration does
        // not make it one.
        static const std::string history = FoldCp1251(Cp("ИсторияРеквизита"));
        if (pairing_ == nullptr || Key(meta, 0) == history) {
            NeedsConfiguration(meta, "периодические реквизиты и их номера");
            return;
        }
        if (meta.count != 3 || !Called(meta)) {
            Error(meta, "пишите $ПоследнееЗначение.Справочник.Реквизит(объект, дата)");
            return;
        }
        const MdAttribute* attribute = PeriodicAttribute(meta);
        if (attribute == nullptr) return;
        const Table_* consts = dict_.FindTable(dict_.Sql() ? "_1sconst" : "1sconst");
        const auto column = [&](const char* name) -> std::string {
            if (consts == nullptr) return {};
            const Member* m = QueryDictionary::FindField(*consts, name);
            return m == nullptr ? std::string() : "c_last." + std::string(m->code);
        };
        const std::string value = column("value"), id = column("id"), objid = column("objid"),
                          date = column("date"), time = column("time"), docid = column("docid"),
                          rowId = column("row_id");
        if (value.empty() || id.empty() || objid.empty() || date.empty()) {
            Error(meta, "в словаре нет таблицы _1SCONST с полями VALUE, ID, OBJID и DATE");
            return;
        }
        std::uint32_t open = 0;
        std::uint32_t comma = 0;
        std::uint32_t close = 0;
        if (!CallArguments(meta, open, comma, close)) return;
        const auto& tokens = scan_.Tokens();
        // The attribute's number as the column ID holds it: a number in an SQL dictionary, four
        // characters of base 36 aligned right in a .dd.
        std::string number = std::to_string(attribute->number);
        if (!dict_.Sql()) {
            const std::string digits = Base36(static_cast<std::uint64_t>(attribute->number));
            number = "'" +
                     std::string(digits.size() < kKindWidth ? kKindWidth - digits.size() : 0, ' ') +
                     digits + "'";
        }
        std::string order = date + " DESC";
        for (const std::string* c : {&time, &docid, &rowId})
            if (!c->empty()) order += ", " + *c + " DESC";
        const std::string table(consts->code);
        Handle(meta);
        const std::uint32_t first = tokens[First(meta)].offset;
        const std::string head = "(SELECT TOP 1 " + value + " FROM " + table + " c_last WHERE " +
                                 id + " = " + number + " AND " + objid + " = (";
        editor_.Replace(
            first, scan_.TokenEnd(open) - first, editor_.Encode(head), consts->node,
            static_cast<std::uint32_t>(editor_.Encode(table).size()),
            static_cast<std::uint32_t>(editor_.Encode(head.substr(0, head.find(table))).size()),
            First(meta));
        editor_.Replace(tokens[comma].offset, scan_.TokenLength(comma),
                        editor_.Encode(") AND " + date + " <= ("), kNoNode, 0, 0, comma);
        editor_.Replace(tokens[close].offset, scan_.TokenLength(close),
                        editor_.Encode(") ORDER BY " + order + ")"), kNoNode, 0, 0, close);
    }
    void Constant(const Meta& meta) { NeedsConfiguration(meta, "номера констант"); }
    void Accounting(const Meta& meta) {
        NeedsConfiguration(meta, "планы счетов, счета и виды субконто");
    }
    void Journal(const Meta& meta) { NeedsConfiguration(meta, "номера журналов"); }

    // $алиас.Реквизит: true when the first part is an alias of the statement, whatever
    // follows.
    bool AliasField(const Meta& meta, const std::string& head) {
        // The metaname a table of FROM is named by binds the alias and cannot mean it: from
        // $Документ.Счет as Документ.
        if (namesATable_[static_cast<std::size_t>(meta.ref - scan_.Names().data())]) return false;
        const QueryTable* bound = scan_.BoundTable(meta.ref->scope, head);
        if (bound == nullptr || bound->alias == kNoQueryIndex ||
            scan_.PartKey(bound->alias) != head)
            return false;
        const Table_* table = QueryTableOf(*bound);
        if (table == nullptr) {
            // A metaname in FROM that names nothing has had its own message; say the rest
            // once for each alias.
            Handle(meta);
            if (!NamedByMetaname(*bound) && !reportedAliases_[bound]) {
                reportedAliases_[bound] = true;
                Error(meta, "псевдоним " + PartText(meta, 0) +
                                (bound->name == kNoQueryIndex
                                     ? " обозначает подзапрос, а не таблицу словаря"
                                     : " обозначает таблицу, которой в словаре нет"));
            }
            return true;
        }
        const Found found = FieldOf(meta, 1, {table}, false);
        if (found.field != nullptr)
            WriteCode(meta, scan_.PartValue(First(meta)), found.field->code, found.field->node);
        Handle(meta);
        return true;
    }

    bool NamedByMetaname(const QueryTable& table) const {
        return table.name != kNoQueryIndex &&
               MetanamePart(scan_.Names()[table.name]) != kNoQueryIndex;
    }

    // The table a metaname of a kind names; its messages only when report is set. The full
    // name the file gives a table comes first, then its description, then a description cut
    // short.
    const Table_* KindTable(const Meta& meta, const Kind& kind, bool report) {
        const std::string name = Key(meta, 1);
        const std::string& prefix =
            Keys().prefixes[static_cast<std::size_t>(&kind - kKinds.data())];
        const std::string wanted = prefix + name;
        const auto& full = dict_.TablesFullNamed(wanted);
        if (full.size() == 1) return &dict_.Tables()[full[0]];
        const auto& exact = dict_.TablesDescribed(wanted);
        if (exact.size() == 1) return &dict_.Tables()[exact[0]];
        if (full.size() > 1 || exact.size() > 1) {
            if (report)
                Error(meta,
                      "так названы несколько таблиц: " + Codes(full.size() > 1 ? full : exact));
            return nullptr;
        }
        if (pairing_ != nullptr) {
            // The configuration's identifier of the object, whole, in a table of the kind's part.
            constexpr ConfigPairing::Part kParts[] = {
                ConfigPairing::Part::kCatalog, ConfigPairing::Part::kHeader,
                ConfigPairing::Part::kTablePart, ConfigPairing::Part::kMovements,
                ConfigPairing::Part::kTotals};
            const ConfigPairing::Part part =
                kParts[static_cast<std::size_t>(&kind - kKinds.data())];
            const Table_* named = nullptr;
            std::size_t count = 0;
            for (const Table_& table : dict_.Tables()) {
                const ConfigPairing::Table* t = pairing_->TableOf(table.node);
                if (t != nullptr && t->object != nullptr && t->part == part &&
                    FoldCp1251(t->object->identifier) == name) {
                    named = &table;
                    ++count;
                }
            }
            if (count == 1) return named;
        }
        std::vector<std::uint32_t> cut;
        for (const std::uint32_t k : dict_.CutTables())
            if (wanted.starts_with(dict_.Tables()[k].key)) cut.push_back(k);
        if (cut.size() == 1) {
            const Table_& table = dict_.Tables()[cut[0]];
            if (report)
                Warning(meta,
                        "взята " + Code(table.code) + ": её описание «" + Utf(table.descr) +
                            "» словарь хранит обрезанным",
                        table.node);
            return &table;
        }
        if (!report) return nullptr;
        if (cut.size() > 1) {
            Error(meta, "так начинаются несколько обрезанных описаний: " + Codes(cut));
            return nullptr;
        }
        // Offered by the full name where the file gives one: two tables may share a cut
        // description.
        Candidates candidates(name);
        dict_.ForEachTableNames([&](const QueryDictionary::TableNames& table) {
            const std::string_view key = table.fullKey.empty() ? table.key : table.fullKey;
            const std::string_view shown = table.fullName.empty() ? table.descr : table.fullName;
            if (key.starts_with(prefix))
                candidates.Offer(key.substr(prefix.size()),
                                 Utf(shown.substr(prefix.size())) + " (" + Code(table.code) + ")");
        });
        Error(meta, std::string("нет ") + kind.meaning + " с именем " + PartText(meta, 1) +
                        candidates.Text());
        return nullptr;
    }

    std::string Codes(const std::vector<std::uint32_t>& tables) const {
        std::string text;
        for (const std::uint32_t k : tables) {
            if (!text.empty()) text += ", ";
            text += Code(dict_.Tables()[k].code) + " «" + Utf(dict_.Tables()[k].descr) + "»";
        }
        return text;
    }

    // The dictionary table a table of the query names: a code, or a metaname of a kind.
    const Table_* QueryTableOf(const QueryTable& table) {
        if (table.name == kNoQueryIndex) return nullptr;
        const QueryReference& ref = scan_.Names()[table.name];
        const std::uint32_t begin = MetanamePart(ref);
        if (begin == kNoQueryIndex) return dict_.FindTable(scan_.LastKey(ref));
        const Meta meta{&ref, begin, ref.partCount - begin};
        if (meta.count != 2) return nullptr;
        const std::string head = Key(meta, 0);
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            if (Keys().words[k] == head) return KindTable(meta, kKinds[k], false);
        return nullptr;
    }

    // The tables of the object a metaname's first part names: exactly, or by a description
    // cut short.
    std::vector<const Table_*> ObjectTables(const Meta& meta) {
        const std::string name = Key(meta, 0);
        std::vector<const Table_*> tables;
        for (const std::uint32_t k : dict_.ObjectTables(name)) tables.push_back(&dict_.Tables()[k]);
        if (!tables.empty()) return tables;
        if (pairing_ != nullptr) {
            for (const Table_& table : dict_.Tables()) {
                const ConfigPairing::Table* t = pairing_->TableOf(table.node);
                if (t != nullptr && t->object != nullptr &&
                    FoldCp1251(t->object->identifier) == name)
                    tables.push_back(&table);
            }
            if (!tables.empty()) return tables;
        }
        std::vector<std::string_view> objects;
        for (const std::uint32_t k : dict_.CutTables()) {
            const Table_& table = dict_.Tables()[k];
            const std::string_view object = QueryDictionary::ObjectKey(table.key);
            if (!object.empty() && name.starts_with(object)) {
                tables.push_back(&table);
                if (std::find(objects.begin(), objects.end(), object) == objects.end())
                    objects.push_back(object);
            }
        }
        if (objects.size() == 1) {
            Warning(meta,
                    "взята " + Code(tables[0]->code) + ": её описание «" + Utf(tables[0]->descr) +
                        "» словарь хранит обрезанным",
                    tables[0]->node);
            return tables;
        }
        if (objects.size() > 1) {
            std::string codes;
            for (const Table_* table : tables) {
                if (!codes.empty()) codes += ", ";
                codes += Code(table->code) + " «" + Utf(table->descr) + "»";
            }
            Error(meta, "так начинаются несколько обрезанных описаний: " + codes);
            return {};
        }
        Candidates candidates(name);
        dict_.ForEachTableNames([&](const QueryDictionary::TableNames& table) {
            const std::string_view key = table.fullKey.empty() ? table.key : table.fullKey;
            const std::string_view shown = table.fullName.empty() ? table.descr : table.fullName;
            const std::string_view object = QueryDictionary::ObjectKey(key);
            candidates.Offer(object, Utf(shown.substr(shown.size() - object.size())));
        });
        Error(meta, PartText(meta, 0) + " — не объект словаря и не псевдоним таблицы оператора" +
                        candidates.Text());
        return {};
    }

    // The field that part k names among the tables: by its description, exactly, or cut
    // short; only the configuration's attributes when configured is set.
    // The same code in two tables of an object (a register's movements and totals) is one
    // answer.
    static void AddFound(std::vector<Found>& list, Found found) {
        for (const Found& f : list)
            if (f.field->code == found.field->code) return;
        list.push_back(found);
    }

    std::string FoundList(const std::vector<Found>& found) const {
        std::string text;
        for (const Found& f : found) {
            if (!text.empty()) text += ", ";
            text +=
                Utf(f.field->descr) + " (" + Code(f.table->code) + "." + Code(f.field->code) + ")";
        }
        return text;
    }

    Found FieldOf(const Meta& meta, std::uint32_t k, const std::vector<const Table_*>& tables,
                  bool configured) {
        const std::string wanted = Key(meta, k);
        std::vector<Found> exact;
        std::vector<Found> cut;
        for (const Table_* table : tables) {
            for (const std::uint32_t f : QueryDictionary::FieldsDescribed(*table, wanted))
                if (!configured || table->fields[f].configured)
                    AddFound(exact, {table, &table->fields[f]});
            for (const Member& field : table->fields)
                if (field.cut && !field.key.empty() && wanted.size() > field.key.size() &&
                    wanted.starts_with(field.key) && (!configured || field.configured))
                    AddFound(cut, {table, &field});
        }
        if (exact.size() == 1) return exact[0];
        if (exact.size() > 1) {
            Error(meta, "так описаны несколько полей: " + FoundList(exact), exact[0].field->node);
            return {};
        }
        // The configuration knows the identifiers whole, however the dictionary cut them.
        if (const std::optional<Found> named = ConfiguredField(wanted, tables, configured))
            return *named;
        if (cut.size() == 1) {
            Warning(meta,
                    "взято " + Code(cut[0].table->code) + "." + Code(cut[0].field->code) +
                        ": его описание «" + Utf(cut[0].field->descr) +
                        "» словарь хранит обрезанным",
                    cut[0].field->node);
            return cut[0];
        }
        if (cut.size() > 1) {
            Error(meta, "так начинаются несколько обрезанных описаний: " + FoundList(cut),
                  cut[0].field->node);
            return {};
        }
        NoSuchField(meta, k, tables, configured);
        return {};
    }

    // The one field of the tables whose attribute the configuration names so, if one is.
    std::optional<Found> ConfiguredField(const std::string& wanted,
                                         const std::vector<const Table_*>& tables,
                                         bool configured) const {
        if (pairing_ == nullptr) return std::nullopt;
        std::vector<Found> named;
        for (const Table_* table : tables)
            for (const Member& field : table->fields) {
                const ConfigPairing::Field* f = pairing_->FieldOf(field.node);
                if (f != nullptr && (!configured || field.configured) &&
                    FoldCp1251(f->attribute->identifier) == wanted)
                    AddFound(named, {table, &field});
            }
        if (named.size() == 1) return named[0];
        return std::nullopt;
    }

    // No field of the tables is called so: the error, with the names that come near.
    void NoSuchField(const Meta& meta, std::uint32_t k, const std::vector<const Table_*>& tables,
                     bool configured) {
        Candidates candidates(Key(meta, k));
        for (const Table_* table : tables)
            for (const Member& field : table->fields)
                if (!field.key.empty() && (!configured || field.configured))
                    candidates.Offer(field.key, Utf(field.descr) + " (" + Code(field.code) + ")");
        std::string where;
        for (const Table_* table : tables) {
            if (!where.empty()) where += ", ";
            where += Code(table->code);
        }
        Error(meta,
              std::string(configured ? "нет общего реквизита с именем " : "нет поля с именем ") +
                  PartText(meta, k) + " в " + where + candidates.Text(),
              tables[0]->node);
    }

    const QueryDictionary& dict_;
    const ConfigPairing* pairing_;
    QueryScan scan_;
    QueryEditor editor_;
    std::vector<bool> handled_;  // the tokens of metanames written or reported
    std::unordered_map<const QueryTable*, bool> reportedAliases_;
    std::vector<bool> namesATable_;  // by name: whether a table of FROM is named by it
};

// What resolving may look up for the query's names, folded; a name may come more than once.
struct Wanted {
    std::vector<std::string> codes;        // of tables, as FindTable takes them
    std::vector<std::string> described;    // a kind's prefix and a name
    std::vector<std::string> objects;      // $Имя.Реквизит
    std::vector<std::string> identifiers;  // what the configuration may call an object
    bool configured = false;               // whether identifiers are wanted
};

// What resolving a metaname, the parts of ref from begin on, may look up, as the forms of
// Resolver::Metaname read it. tableName: ref names a table of FROM.
void WantedBy(const QueryScan& scan, const QueryReference& ref, std::uint32_t begin, bool tableName,
              Wanted& wanted) {
    const std::uint32_t count = ref.partCount - begin;
    const auto key = [&](std::uint32_t k) {
        return std::string(scan.PartKey(scan.PartToken(ref, begin + k)));
    };
    const std::string head = key(0);
    if (count == 2 && !tableName) {
        // $алиас.Реквизит: the table the alias stands for, and nothing else.
        const QueryTable* bound = scan.BoundTable(ref.scope, head);
        if (bound != nullptr && bound->alias != kNoQueryIndex &&
            scan.PartKey(bound->alias) == head) {
            if (bound->name != kNoQueryIndex)
                wanted.codes.emplace_back(scan.LastKey(scan.Names()[bound->name]));
            return;
        }
    }
    const auto named = [&](std::size_t kind) {
        if (count < 2) return;
        wanted.described.push_back(Keys().prefixes[kind] + key(1));
        if (wanted.configured) wanted.identifiers.push_back(key(1));
    };
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        if (Keys().words[k] != head) continue;
        named(k);
        return;
    }
    for (std::size_t k = 0; k < kWords.size(); ++k) {
        if (Keys().forms[k] != head) continue;
        if (kWords[k].form == Form::kObjectNumber || kWords[k].form == Form::kObjectNumber36)
            named(kWords[k].kind);
        if (kWords[k].form == Form::kPeriodic) {
            wanted.codes.emplace_back("1sconst");
            wanted.codes.emplace_back("_1sconst");
        }
        return;
    }
    if (count == 2) {
        wanted.objects.push_back(head);
        if (wanted.configured) wanted.identifiers.push_back(head);
    }
}

// Each once, in order.
template <typename T>
void Distinct(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// What a piece's names want, added to only: a hash a name, and the tables whose description,
// cut short, a longer name may mean.
void AddWanted(const Wanted& wanted, const QueryDictionary::TableList& list,
               QueryDictionary::Only& only, std::vector<std::size_t>& identifiers) {
    const std::hash<std::string_view> hash;
    for (const std::string& code : wanted.codes) only.keyHashes.push_back(hash(code));
    for (const std::string& key : wanted.described) {
        only.describedHashes.push_back(hash(key));
        list.CutDescribedBy(key, only.nodes);
    }
    for (const std::string& key : wanted.objects) {
        only.objectHashes.push_back(hash(key));
        list.CutObjectsBy(key, only.nodes);
    }
    for (const std::string& key : wanted.identifiers) identifiers.push_back(hash(key));
}

}  // namespace

QueryDictionary DictionaryForResolve(const DictTree& tree, std::string_view query,
                                     const ConfigPairing* pairing) {
    const QueryDictionary::TableList list(tree, true);
    QueryDictionary::Only only;
    std::vector<std::size_t> identifiers;
    InPieces(query, [&](std::string_view piece, QueryEncoding encoding, QueryPlace start) {
        const QueryScan scan(piece, encoding, start);
        std::vector<bool> namesATable(scan.Names().size(), false);
        for (const QueryTable& table : scan.Tables())
            if (table.name != kNoQueryIndex) namesATable[table.name] = true;
        Wanted wanted;
        wanted.configured = pairing != nullptr;
        for (std::size_t n = 0; n < scan.Names().size(); ++n) {
            const QueryReference& ref = scan.Names()[n];
            for (std::uint32_t k = 0; k < ref.partCount; ++k) {
                const std::uint32_t token = scan.PartToken(ref, k);
                if (token == kNoQueryIndex ||
                    scan.Tokens()[token].kind != QueryTokenKind::kMetaname)
                    continue;
                WantedBy(scan, ref, k, namesATable[n], wanted);
                break;
            }
        }
        for (std::vector<std::string>* names :
             {&wanted.codes, &wanted.described, &wanted.objects, &wanted.identifiers})
            Distinct(*names);
        // Only hashes are kept of a piece: a long query may name millions of objects.
        AddWanted(wanted, list, only, identifiers);
        for (std::vector<std::size_t>* hashes :
             {&only.keyHashes, &only.describedHashes, &only.objectHashes, &identifiers})
            Distinct(*hashes);
        Distinct(only.nodes);
        return QueryResult();
    });
    if (!identifiers.empty()) {
        // The configuration's identifiers, whole where the dictionary cut them. A table of an
        // object another name shares a hash with is held too, which changes no answer.
        const std::hash<std::string_view> hash;
        std::unordered_map<const MdNamed*, bool> objects;
        for (const NodeId node : list.Nodes()) {
            const ConfigPairing::Table* table = pairing->TableOf(node);
            if (table == nullptr || table->object == nullptr) continue;
            const auto [named, added] = objects.try_emplace(table->object, false);
            if (added)
                named->second = std::binary_search(identifiers.begin(), identifiers.end(),
                                                   hash(FoldCp1251(table->object->identifier)));
            if (named->second) only.nodes.push_back(node);
        }
    }
    return {tree, list, only};
}

QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query,
                         const ConfigPairing* pairing) {
    return InPieces(query, [&](std::string_view piece, QueryEncoding encoding, QueryPlace start) {
        return Resolver(dictionary, piece, encoding, start, pairing).Run();
    });
}

}  // namespace orvalen
