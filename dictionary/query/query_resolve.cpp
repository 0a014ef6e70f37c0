#include "query/query_resolve.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "find/dd_find.h"
#include "query/query_edit.h"
#include "query/query_scan.h"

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
    // "; candidates: A, B" or nothing.
    std::string Text() {
        std::stable_sort(offered_.begin(), offered_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string text;
        for (std::size_t k = 0; k < offered_.size() && k < 5; ++k)
            text += (k == 0 ? "; candidates: " : ", ") + offered_[k].second;
        return text;
    }

  private:
    std::string wanted_;
    std::vector<std::pair<std::size_t, std::string>> offered_;
};

struct Kind {
    const char* word;     // after $, UTF-8
    const char* prefix;   // of the description, UTF-8
    const char* meaning;  // for messages
};
constexpr std::array<Kind, 5> kKinds = {{
    {"Справочник", "Справочник ", "catalog"},
    {"Документ", "Документ ", "document"},
    {"ДокументСтроки", "Документ (Мн.ч.) ", "document's rows table"},
    {"Регистр", "Регистр (Дв.) ", "register's movements table"},
    {"РегистрИтоги", "Регистр ", "register's totals table"},
}};

// Metanames that need what only the running platform knows.
constexpr std::array<const char*, 14> kBeyondDictionary = {
    "ПоследнееЗначение", "Перечисление",     "Константа",     "ВидСправочника", "ВидДокумента",
    "ВидСправочника36",  "ВидДокумента36",   "Счет",          "ПланСчетов",     "ВидСубконто",
    "Субконто",          "ИсторияРеквизита", "ОбщийРеквизит", "Журнал",
};

// The folded Windows-1251 forms of the words above, made once.
struct KindKeys {
    std::array<std::string, kKinds.size()> words;
    std::array<std::string, kKinds.size()> prefixes;
    std::array<std::string, kBeyondDictionary.size()> beyond;
    KindKeys() {
        for (std::size_t k = 0; k < kKinds.size(); ++k) {
            words[k] = FoldCp1251(Cp(kKinds[k].word));
            prefixes[k] = FoldCp1251(Cp(kKinds[k].prefix));
        }
        for (std::size_t k = 0; k < kBeyondDictionary.size(); ++k)
            beyond[k] = FoldCp1251(Cp(kBeyondDictionary[k]));
    }
};
const KindKeys& Keys() {
    static const KindKeys keys;
    return keys;
}

class Resolver {
  public:
    Resolver(const QueryDictionary& dictionary, std::string_view query)
        : dict_(dictionary), scan_(query, DetectQueryEncoding(query)), editor_(scan_) {}

    QueryResult Run() {
        for (const QueryReference& ref : scan_.Names())
            if (scan_.Tokens()[ref.first].kind == QueryTokenKind::kMetaname) Metaname(ref);
        return editor_.Finish();
    }

  private:
    using Table_ = QueryDictionary::Table;
    using Member = QueryDictionary::Member;

    struct Found {
        const Table_* table = nullptr;
        const Member* field = nullptr;
    };

    std::string Written(const QueryReference& ref) const {
        const QueryToken& first = scan_.Tokens()[ref.first];
        const QueryToken& last = scan_.Tokens()[ref.last];
        return editor_.Quote(
            scan_.Text().substr(first.offset, last.offset + last.length - first.offset));
    }
    // The value of part k, in UTF-8 for a message.
    std::string PartText(const QueryReference& ref, std::uint32_t k) const {
        return editor_.Quote(scan_.PartValue(scan_.PartToken(ref, k)));
    }
    std::string Key(const QueryReference& ref, std::uint32_t k) const {
        return scan_.PartKey(scan_.PartToken(ref, k));
    }
    void Error(const QueryReference& ref, const std::string& text, NodeId node = kNoNode) {
        editor_.Message(ref.first, true, Written(ref) + ": " + text, node);
    }
    void Warning(const QueryReference& ref, const std::string& text, NodeId node) {
        editor_.Message(ref.first, false, Written(ref) + ": " + text, node);
    }
    // Replaces the metaname by a code in the query's encoding, after a qualifier if any.
    void Write(const QueryReference& ref, std::string_view qualifier, std::string_view code,
               NodeId node) {
        const QueryToken& first = scan_.Tokens()[ref.first];
        const QueryToken& last = scan_.Tokens()[ref.last];
        const std::string encoded = editor_.Encode(code);
        std::string text(qualifier);
        if (!qualifier.empty()) text += '.';
        const auto codeStart = static_cast<std::uint32_t>(text.size());
        text += encoded;
        editor_.Replace(first.offset, last.offset + last.length - first.offset, std::move(text),
                        node, static_cast<std::uint32_t>(encoded.size()), codeStart, ref.first);
    }

    void Metaname(const QueryReference& ref) {
        const std::string head = Key(ref, 0);
        const Kind* kind = nullptr;
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            if (Keys().words[k] == head) kind = &kKinds[k];
        if (kind != nullptr) {
            if (ref.partCount != 2) {
                Error(ref, std::string("write $") + kind->word + ".Имя for the " + kind->meaning);
                return;
            }
            const Table_* table = KindTable(ref, *kind, true);
            if (table != nullptr) Write(ref, {}, table->code, table->node);
            return;
        }
        for (std::size_t k = 0; k < kBeyondDictionary.size(); ++k) {
            if (Keys().beyond[k] == head) {
                Error(ref, std::string("$") + kBeyondDictionary[k] +
                               " needs the configuration itself; the dictionary does not "
                               "hold what it stands for");
                return;
            }
        }
        if (ref.partCount != 2) {
            Error(ref, "write $Вид.Имя for a table, $Имя.Реквизит or $алиас.Реквизит for a field");
            return;
        }
        // $alias.Реквизит: an alias of the statement first, then an object's name.
        const QueryTable* bound = scan_.BoundTable(ref.scope, head);
        if (bound != nullptr && bound->alias != kNoQueryIndex &&
            scan_.PartKey(bound->alias) == head) {
            const Table_* table = QueryTableOf(*bound);
            if (table == nullptr) {
                Error(ref,
                      "the alias " + PartText(ref, 0) + " stands for no table of the dictionary");
                return;
            }
            const Found found = FieldOf(ref, {table});
            if (found.field != nullptr)
                Write(ref, scan_.PartValue(scan_.PartToken(ref, 0)), found.field->code,
                      found.field->node);
            return;
        }
        std::vector<const Table_*> tables = ObjectTables(ref);
        if (tables.empty()) return;
        const Found found = FieldOf(ref, tables);
        if (found.field != nullptr) Write(ref, {}, found.field->code, found.field->node);
    }

    // The table a metaname of a kind names; its messages only when report is set.
    const Table_* KindTable(const QueryReference& ref, const Kind& kind, bool report) {
        const std::string name = Key(ref, 1);
        const std::string& prefix =
            Keys().prefixes[static_cast<std::size_t>(&kind - kKinds.data())];
        const std::string wanted = prefix + name;
        const auto& exact = dict_.TablesDescribed(wanted);
        if (exact.size() == 1) return &dict_.Tables()[exact[0]];
        if (exact.size() > 1) {
            if (report) Error(ref, "several tables are described so: " + Codes(exact));
            return nullptr;
        }
        std::vector<std::uint32_t> cut;
        for (const std::uint32_t k : dict_.CutTables())
            if (wanted.starts_with(dict_.Tables()[k].key)) cut.push_back(k);
        if (cut.size() == 1) {
            const Table_& table = dict_.Tables()[cut[0]];
            if (report)
                Warning(ref,
                        "taken for " + Utf(table.code) + ", whose description «" +
                            Utf(table.descr) + "» the dictionary keeps cut short",
                        table.node);
            return &table;
        }
        if (!report) return nullptr;
        if (cut.size() > 1) {
            Error(ref, "several descriptions cut short begin so: " + Codes(cut));
            return nullptr;
        }
        Candidates candidates(name);
        for (const Table_& table : dict_.Tables())
            if (table.key.starts_with(prefix))
                candidates.Offer(std::string_view(table.key).substr(prefix.size()),
                                 Utf(std::string_view(table.descr).substr(prefix.size())) + " (" +
                                     Utf(table.code) + ")");
        Error(ref, std::string("no ") + kind.meaning + " is named " + PartText(ref, 1) +
                       candidates.Text());
        return nullptr;
    }

    std::string Codes(const std::vector<std::uint32_t>& tables) const {
        std::string text;
        for (const std::uint32_t k : tables) {
            if (!text.empty()) text += ", ";
            text += Utf(dict_.Tables()[k].code) + " «" + Utf(dict_.Tables()[k].descr) + "»";
        }
        return text;
    }

    // The dictionary table a table of the query names: a code, or a metaname of a kind.
    const Table_* QueryTableOf(const QueryTable& table) {
        if (table.name == kNoQueryIndex) return nullptr;
        const QueryReference& ref = scan_.Names()[table.name];
        if (scan_.Tokens()[ref.first].kind != QueryTokenKind::kMetaname)
            return dict_.FindTable(scan_.LastKey(ref));
        if (ref.partCount != 2) return nullptr;
        const std::string head = Key(ref, 0);
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            if (Keys().words[k] == head) return KindTable(ref, kKinds[k], false);
        return nullptr;
    }

    // The tables of the object a metaname's first part names: exactly, or by a description
    // cut short.
    std::vector<const Table_*> ObjectTables(const QueryReference& ref) {
        const std::string name = Key(ref, 0);
        std::vector<const Table_*> tables;
        for (const std::uint32_t k : dict_.ObjectTables(name)) tables.push_back(&dict_.Tables()[k]);
        if (!tables.empty()) return tables;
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
            Warning(ref,
                    "taken for " + Utf(tables[0]->code) + ", whose description «" +
                        Utf(tables[0]->descr) + "» the dictionary keeps cut short",
                    tables[0]->node);
            return tables;
        }
        if (objects.size() > 1) {
            std::string codes;
            for (const Table_* table : tables) {
                if (!codes.empty()) codes += ", ";
                codes += Utf(table->code) + " «" + Utf(table->descr) + "»";
            }
            Error(ref, "several descriptions cut short begin so: " + codes);
            return {};
        }
        Candidates candidates(name);
        for (const Table_& table : dict_.Tables()) {
            const std::string_view object = QueryDictionary::ObjectKey(table.key);
            candidates.Offer(object, Utf(table.descr.substr(table.descr.size() - object.size())));
        }
        Error(ref, PartText(ref, 0) +
                       " names no object of the dictionary and no alias of the statement" +
                       candidates.Text());
        return {};
    }

    // The field of part 1 among the tables: by its description, exactly, or cut short.
    Found FieldOf(const QueryReference& ref, const std::vector<const Table_*>& tables) {
        const std::string wanted = Key(ref, 1);
        std::vector<Found> exact;
        std::vector<Found> cut;
        const auto add = [](std::vector<Found>& list, Found found) {
            // The same code in two tables of an object (a register's movements and totals)
            // is one answer.
            for (const Found& f : list)
                if (f.field->code == found.field->code) return;
            list.push_back(found);
        };
        for (const Table_* table : tables) {
            const auto hit = table->fieldsByKey.find(wanted);
            if (hit != table->fieldsByKey.end())
                for (const std::uint32_t k : hit->second) add(exact, {table, &table->fields[k]});
            for (const Member& field : table->fields)
                if (field.cut && !field.key.empty() && wanted.size() > field.key.size() &&
                    wanted.starts_with(field.key))
                    add(cut, {table, &field});
        }
        const auto list = [&](const std::vector<Found>& found) {
            std::string text;
            for (const Found& f : found) {
                if (!text.empty()) text += ", ";
                text += Utf(f.field->descr) + " (" + Utf(f.table->code) + "." + Utf(f.field->code) +
                        ")";
            }
            return text;
        };
        if (exact.size() == 1) return exact[0];
        if (exact.size() > 1) {
            Error(ref, "several fields are described so: " + list(exact), exact[0].field->node);
            return {};
        }
        if (cut.size() == 1) {
            Warning(ref,
                    "taken for " + Utf(cut[0].table->code) + "." + Utf(cut[0].field->code) +
                        ", whose description «" + Utf(cut[0].field->descr) +
                        "» the dictionary keeps cut short",
                    cut[0].field->node);
            return cut[0];
        }
        if (cut.size() > 1) {
            Error(ref, "several descriptions cut short begin so: " + list(cut), cut[0].field->node);
            return {};
        }
        Candidates candidates(wanted);
        for (const Table_* table : tables)
            for (const Member& field : table->fields)
                if (!field.key.empty())
                    candidates.Offer(field.key, Utf(field.descr) + " (" + Utf(field.code) + ")");
        std::string where;
        for (const Table_* table : tables) {
            if (!where.empty()) where += ", ";
            where += Utf(table->code);
        }
        Error(ref, "no field of " + where + " is named " + PartText(ref, 1) + candidates.Text(),
              tables[0]->node);
        return {};
    }

    const QueryDictionary& dict_;
    QueryScan scan_;
    QueryEditor editor_;
};

}  // namespace

QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query) {
    return Resolver(dictionary, query).Run();
}

}  // namespace orvalen
