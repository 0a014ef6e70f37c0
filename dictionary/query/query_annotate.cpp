#include "query/query_annotate.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "query/query_edit.h"
#include "query/query_scan.h"

namespace orvalen {
namespace {

std::string Utf(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

class Annotator {
  public:
    Annotator(const QueryDictionary& dictionary, std::string_view query)
        : dict_(dictionary), scan_(query, DetectQueryEncoding(query)), editor_(scan_) {}

    QueryResult Run() {
        for (const QueryReference& ref : scan_.Names()) {
            if (scan_.Tokens()[ref.first].kind == QueryTokenKind::kMetaname) continue;
            switch (ref.role) {
                case QueryNameRole::kTable:
                    Table(ref);
                    break;
                case QueryNameRole::kColumn:
                    Column(ref);
                    break;
                case QueryNameRole::kIndex:
                    Index(ref);
                    break;
                default:
                    break;
            }
        }
        return editor_.Finish();
    }

  private:
    using Table_ = QueryDictionary::Table;
    using Member = QueryDictionary::Member;

    // Whether a comment follows the token on its line, blanks between allowed.
    bool Commented(std::uint32_t token) const {
        const auto& tokens = scan_.Tokens();
        std::uint32_t next = token + 1;
        if (next < tokens.size() && tokens[next].kind == QueryTokenKind::kSpace &&
            scan_.TokenText(next).find('\n') == std::string_view::npos)
            ++next;
        return next < tokens.size() && (tokens[next].kind == QueryTokenKind::kBlockComment ||
                                        tokens[next].kind == QueryTokenKind::kLineComment);
    }

    std::string Comment(std::string_view descr) const {
        return "/*" + editor_.Encode(CommentBody(descr)) + "*/";
    }

    void Annotate(std::uint32_t token, std::string_view descr, NodeId node) {
        const QueryToken& t = scan_.Tokens()[token];
        editor_.Link(token, node);
        if (!descr.empty() && !Commented(token))
            editor_.Insert(t.offset + t.length, Comment(descr));
    }

    std::string Written(std::uint32_t token) const { return editor_.Quote(scan_.TokenText(token)); }

    // The dictionary table that a table of the query names, if any.
    const Table_* TableOf(const QueryTable* table) const {
        if (table == nullptr || table->name == kNoQueryIndex) return nullptr;
        const QueryReference& ref = scan_.Names()[table->name];
        if (scan_.Tokens()[ref.first].kind == QueryTokenKind::kMetaname) return nullptr;
        return dict_.FindTable(scan_.LastKey(ref));
    }

    void Table(const QueryReference& ref) {
        const std::uint32_t token = scan_.PartToken(ref, ref.partCount - 1);
        if (token == kNoQueryIndex) return;
        const std::string key = scan_.PartKey(token);
        if (const Table_* table = dict_.FindTable(key)) {
            Annotate(token, table->descr, table->node);
        } else if (dict_.LooksLikeTableCode(key)) {
            editor_.Message(token, false, Written(token) + " — не таблица словаря", kNoNode);
        }
    }

    void Column(const QueryReference& ref) {
        const std::uint32_t token = scan_.PartToken(ref, ref.partCount - 1);
        if (token == kNoQueryIndex) return;
        const std::string key = scan_.PartKey(token);
        if (ref.partCount > 1) {
            Qualified(ref, token, key);
            return;
        }
        if (!dict_.LooksLikeFieldCode(key)) return;
        if (dict_.FieldOwners(key).empty()) {
            editor_.Message(token, false, Written(token) + " — не поле словаря", kNoNode);
            return;
        }
        // The innermost block with a table that has the field decides; failing that, the
        // statement's tables.
        std::vector<std::pair<const Table_*, const Member*>> owners;
        bool unknownTables = false;
        const auto collect = [&](const std::vector<const QueryTable*>& tables) {
            for (const QueryTable* table : tables) {
                const Table_* known = TableOf(table);
                if (known == nullptr) unknownTables = true;
                if (known == nullptr) continue;
                if (const Member* field = QueryDictionary::FindField(*known, key))
                    owners.emplace_back(known, field);
            }
        };
        for (const auto& level : scan_.VisibleTables(ref.scope)) {
            collect(level);
            if (!owners.empty()) break;
        }
        if (owners.empty()) collect(scan_.StatementTables(scan_.Scopes()[ref.scope].statement));
        if (owners.size() == 1) {
            Annotate(token, owners[0].second->descr, owners[0].second->node);
        } else if (owners.size() > 1) {
            std::string tables;
            for (const auto& [table, field] : owners) {
                if (!tables.empty()) tables += ", ";
                tables += Utf(table->code);
            }
            editor_.Message(
                token, false,
                Written(token) + " неоднозначно: это поле таблиц " + tables + "; укажите таблицу",
                owners[0].second->node);
        } else if (!unknownTables) {
            const Table_& owner = dict_.Tables()[dict_.FieldOwners(key).front()];
            editor_.Message(token, false,
                            Written(token) + " — поле ни одной таблицы своего оператора (оно " +
                                "есть в " + Utf(owner.code) + ")",
                            owner.node);
        }
    }

    void Qualified(const QueryReference& ref, std::uint32_t token, const std::string& key) {
        const std::uint32_t qualifier = scan_.PartToken(ref, ref.partCount - 2);
        if (qualifier == kNoQueryIndex) return;
        const std::string qualifierKey = scan_.PartKey(qualifier);
        const QueryTable* bound = scan_.BoundTable(ref.scope, qualifierKey);
        const Table_* table = bound != nullptr ? TableOf(bound) : dict_.FindTable(qualifierKey);
        if (bound == nullptr && table == nullptr && dict_.LooksLikeTableCode(qualifierKey))
            editor_.Message(qualifier, false, Written(qualifier) + " — не таблица словаря",
                            kNoNode);
        if (!dict_.LooksLikeFieldCode(key)) {
            // A system column explains itself, but it still names its node.
            if (table == nullptr) return;
            if (const Member* field = QueryDictionary::FindField(*table, key))
                editor_.Link(token, field->node);
            return;
        }
        if (dict_.FieldOwners(key).empty()) {
            editor_.Message(token, false, Written(token) + " — не поле словаря", kNoNode);
            return;
        }
        if (table == nullptr) return;
        if (const Member* field = QueryDictionary::FindField(*table, key)) {
            Annotate(token, field->descr, field->node);
        } else {
            editor_.Message(
                token, false,
                Written(token) + " — не поле " + Utf(table->code) + " «" + Utf(table->descr) + "»",
                table->node);
        }
    }

    void Index(const QueryReference& ref) {
        const std::uint32_t token = scan_.PartToken(ref, ref.partCount - 1);
        if (token == kNoQueryIndex || ref.table == kNoQueryIndex) return;
        const Table_* table = TableOf(&scan_.Tables()[ref.table]);
        if (table == nullptr) return;
        if (const Member* index = QueryDictionary::FindIndex(*table, scan_.PartKey(token))) {
            Annotate(token, index->descr, index->node);
        } else {
            editor_.Message(token, false, Written(token) + " — не индекс " + Utf(table->code),
                            table->node);
        }
    }

    const QueryDictionary& dict_;
    QueryScan scan_;
    QueryEditor editor_;
};

}  // namespace

QueryResult AnnotateQuery(const QueryDictionary& dictionary, std::string_view query) {
    return Annotator(dictionary, query).Run();
}

}  // namespace orvalen
