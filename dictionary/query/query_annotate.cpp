#include "query/query_annotate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "query/query_edit.h"
#include "query/query_scan.h"
#include "query/query_write.h"

namespace orvalen {
namespace {

std::string Utf(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

class Annotator {
  public:
    Annotator(const QueryDictionary& dictionary, std::string_view query, QueryEncoding encoding,
              QueryPlace start, const ConfigPairing* pairing)
        : dict_(dictionary), pairing_(pairing), scan_(query, encoding, start), editor_(scan_) {}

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
        Kinds();
        WarnOfModuleString(scan_, editor_);
        // The result is written from the tokens alone.
        scopes_ = decltype(scopes_)();
        statements_ = decltype(statements_)();
        scan_.ReleaseNames();
        QueryResult result = editor_.Finish();
        result.codes = codes_;
        result.unknownCodes = unknownCodes_;
        return result;
    }

  private:
    using Table_ = QueryDictionary::Table;
    using Member = QueryDictionary::Member;

    // ---- the kinds of documents written as literals ----

    enum class Operand : std::uint8_t {
        kNone,
        kDocumentKind,     // _1SJOURN.IDDOCDEF: a number, or in a DBF journal its base-36 text
        kReferencePrefix,  // left(ref, 4), substring(ref, 1, 4): a kind's base-36 text
    };

    // The significant tokens (neither blanks nor comments) around a token, or kNone.
    static constexpr std::uint32_t kNone = kNoQueryIndex;
    bool Significant(std::uint32_t t) const {
        const QueryTokenKind kind = scan_.Tokens()[t].kind;
        return kind != QueryTokenKind::kSpace && kind != QueryTokenKind::kLineComment &&
               kind != QueryTokenKind::kBlockComment;
    }
    std::uint32_t Prev(std::uint32_t t) const {
        if (t == kNone) return kNone;
        while (t > 0)
            if (Significant(--t)) return t;
        return kNone;
    }
    std::uint32_t Next(std::uint32_t t) const {
        if (t == kNone) return kNone;
        const auto count = static_cast<std::uint32_t>(scan_.Tokens().size());
        while (++t < count)
            if (Significant(t)) return t;
        return kNone;
    }

    bool IsSymbol(std::uint32_t t, char c) const {
        return t != kNone && scan_.Tokens()[t].kind == QueryTokenKind::kSymbol &&
               scan_.TokenText(t).front() == c;
    }
    bool IsWord(std::uint32_t t, std::string_view key) const {
        if (t == kNone) return false;
        const QueryTokenKind kind = scan_.Tokens()[t].kind;
        return (kind == QueryTokenKind::kWord || kind == QueryTokenKind::kBracketed ||
                kind == QueryTokenKind::kQuoted) &&
               scan_.PartKey(t) == key;
    }
    bool IsNumber(std::uint32_t t, std::string_view text) const {
        return t != kNone && scan_.Tokens()[t].kind == QueryTokenKind::kNumber &&
               scan_.TokenText(t) == text;
    }
    bool IsComparison(std::uint32_t t) const {
        return IsSymbol(t, '=') || IsSymbol(t, '<') || IsSymbol(t, '>') || IsSymbol(t, '!');
    }
    bool IsLiteral(std::uint32_t t) const {
        if (t == kNone) return false;
        const QueryTokenKind kind = scan_.Tokens()[t].kind;
        return kind == QueryTokenKind::kNumber || kind == QueryTokenKind::kString;
    }

    // The column that the tokens [first, last] are, alone, or null when they are something else.
    // The names are in the order of their first tokens.
    const QueryReference* ColumnAt(std::uint32_t first, std::uint32_t last) const {
        const auto& names = scan_.Names();
        const auto found = std::lower_bound(
            names.begin(), names.end(), first,
            [](const QueryReference& name, std::uint32_t t) { return name.first < t; });
        if (found == names.end() || found->first != first || found->role != QueryNameRole::kColumn)
            return nullptr;
        return scan_.LastToken(*found) == last ? &*found : nullptr;
    }

    // Whether the text [first, last] may begin with a kind: only a reference of any kind does,
    // 13 characters long; a reference to one catalog or a document's id (9) holds none. What
    // the dictionary cannot tell (an expression, a column of a table it lacks or of a
    // subquery) may.
    bool MayBeginWithKind(std::uint32_t first, std::uint32_t last) {
        constexpr std::uint32_t kAnyKindLength = QueryDictionary::kAnyKindLength;
        const QueryReference* ref = ColumnAt(first, last);
        if (ref == nullptr || scan_.Tokens()[ref->first].kind == QueryTokenKind::kMetaname)
            return true;
        const std::string key(scan_.LastKey(*ref));
        if (ref->partCount > 1) {
            const std::uint32_t qualifier = scan_.PartToken(*ref, ref->partCount - 2);
            if (qualifier == kNoQueryIndex) return true;
            const std::string qualifierKey(scan_.PartKey(qualifier));
            const QueryTable* bound = scan_.BoundTable(ref->scope, qualifierKey);
            const Table_* table = bound != nullptr ? TableOf(bound) : dict_.FindTable(qualifierKey);
            const Member* field =
                table == nullptr ? nullptr : QueryDictionary::FindField(*table, key);
            return field == nullptr || field->length == kAnyKindLength;
        }
        // A bare column: the fields of that code its blocks' tables have, else every one.
        const std::span<const std::uint32_t> fieldOwners = dict_.FieldOwners(key);
        std::vector<Owner> owners;
        bool unknownTables = false;
        for (std::uint32_t s = ref->scope; s != kNoQueryIndex && owners.empty();
             s = scan_.Scopes()[s].parent) {
            const Known& known = KnownOfScope(s);
            Owners(known, key, fieldOwners, owners);
            unknownTables = unknownTables || known.unknown;
        }
        if (!owners.empty())
            return std::any_of(owners.begin(), owners.end(), [](const Owner& owner) {
                return owner.field->length == kAnyKindLength;
            });
        const QueryDictionary::FieldsOfCode all = dict_.FieldsCoded(key);
        return unknownTables || !all.any || all.anyKind;
    }

    // What the operand that ends at t is: IDDOCDEF (after a qualifier or not), or the first four
    // characters of a text that may begin with a kind.
    Operand OperandEndingAt(std::uint32_t t) {
        if (IsWord(t, "iddocdef")) return Operand::kDocumentKind;
        const std::uint32_t length = Prev(t);
        const std::uint32_t comma = Prev(length);
        if (!IsSymbol(t, ')') || !IsNumber(length, "4") || !IsSymbol(comma, ','))
            return Operand::kNone;
        // The call's opening parenthesis, and the function before it.
        int depth = 0;
        for (std::uint32_t q = t; q != kNone; q = Prev(q)) {
            if (IsSymbol(q, ')')) ++depth;
            if (IsSymbol(q, '(') && --depth == 0) {
                // The text's last token: before the comma of left's length, before the
                // comma of substring's start.
                std::uint32_t last = kNone;
                if (IsWord(Prev(q), "left")) last = Prev(comma);
                if (IsWord(Prev(q), "substring") && IsNumber(Prev(comma), "1") &&
                    IsSymbol(Prev(Prev(comma)), ','))
                    last = Prev(Prev(Prev(comma)));
                return last != kNone && MayBeginWithKind(Next(q), last) ? Operand::kReferencePrefix
                                                                        : Operand::kNone;
            }
        }
        return Operand::kNone;
    }

    // The operand a literal at t is compared with: before it (x = 5, x <> 5, x in (4, 5)) or
    // after it (5 = x).
    Operand ComparedWith(std::uint32_t t) {
        std::uint32_t first = t;  // the first literal of a list
        while (IsSymbol(Prev(first), ',') && IsLiteral(Prev(Prev(first))))
            first = Prev(Prev(first));
        const std::uint32_t before = Prev(first);
        if (IsSymbol(before, '(') && IsWord(Prev(before), "in"))
            return OperandEndingAt(Prev(Prev(before)));
        if (IsComparison(before)) {
            std::uint32_t o = before;
            while (IsComparison(Prev(o))) o = Prev(o);
            const Operand operand = OperandEndingAt(Prev(o));
            if (operand != Operand::kNone) return operand;
        }
        std::uint32_t o = Next(t);
        if (!IsComparison(o)) return Operand::kNone;
        while (IsComparison(o)) o = Next(o);
        // A qualified name: its last part.
        while (IsSymbol(Next(o), '.') && Next(Next(o)) != kNone) o = Next(Next(o));
        return IsWord(o, "iddocdef") ? Operand::kDocumentKind : Operand::kNone;
    }

    // Literals that stand for the kind of a document, or in a reference's first four
    // characters also of a catalog, explained with its name.
    void Kinds() {
        const auto& tokens = scan_.Tokens();
        for (std::uint32_t t = 0; t < tokens.size(); ++t) {
            if (!IsLiteral(t)) continue;
            const Operand operand = ComparedWith(t);
            if (operand == Operand::kNone) continue;
            const bool quoted = tokens[t].kind == QueryTokenKind::kString;
            const std::string_view text = scan_.TokenText(t);
            if (operand == Operand::kReferencePrefix && !quoted) continue;
            const std::optional<std::uint64_t> number = KindOfLiteral(text, quoted);
            if (!number) continue;
            const Table_* table = dict_.FindTable("dh" + std::to_string(*number));
            if (table == nullptr && operand == Operand::kReferencePrefix)
                table = dict_.FindTable("sc" + std::to_string(*number));
            if (table == nullptr) continue;
            Annotate(t, table->fullName.empty() ? table->descr : table->fullName, table->node);
        }
    }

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
        const std::uint32_t end = scan_.TokenEnd(token);
        editor_.Link(token, node);
        if (Commented(token)) return;
        if (pairing_ != nullptr) {
            if (const ConfigPairing::Field* f = pairing_->FieldOf(node)) {
                // The identifier whole, and where a reference's values are: "Контрагент →
                // sc20", the arrow as "->" in a query of Windows-1251, which has none.
                std::string comment = "/*" + editor_.Encode(CommentBody(f->attribute->identifier));
                const std::string target =
                    ReferenceTableCode(pairing_->Config(), f->attribute->type);
                if (!target.empty())
                    comment +=
                        (scan_.Encoding() == QueryEncoding::kUtf8 ? " \u2192 " : " -> ") + target;
                editor_.Insert(end, comment + "*/");
                return;
            }
        }
        if (!descr.empty()) editor_.Insert(end, Comment(descr));
    }

    std::string Written(std::uint32_t token) const { return editor_.Quote(scan_.TokenText(token)); }

    // A code counted, known to the dictionary where it stands or not.
    void Counted(bool known) {
        ++codes_;
        if (!known) ++unknownCodes_;
    }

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
        const std::string key(scan_.PartKey(token));
        if (const Table_* table = dict_.FindTable(key)) {
            Counted(true);
            // The full name where the file gives one: the description holds 30 characters.
            Annotate(token, table->fullName.empty() ? table->descr : table->fullName, table->node);
        } else if (dict_.LooksLikeTableCode(key)) {
            Counted(false);
            editor_.Message(token, false, Written(token) + " — не таблица словаря", kNoNode);
        }
    }

    // The dictionary's tables among a block's (or a statement's) tables: how many times each
    // is joined and where first, and whether some table is none of the dictionary's. Made once
    // for all the block's columns.
    struct Joined {
        std::uint32_t first;  // into the block's tables
        std::uint32_t count;
    };
    struct Known {
        std::unordered_map<const Table_*, Joined> tables;
        bool unknown = false;
    };
    struct Owner {
        const Table_* table;
        const Member* field;
        std::uint32_t first;
        std::uint32_t count;
    };

    Known MakeKnown(const std::vector<std::uint32_t>& tables) const {
        Known known;
        for (std::uint32_t k = 0; k < tables.size(); ++k) {
            const Table_* table = TableOf(&scan_.Tables()[tables[k]]);
            if (table == nullptr) {
                known.unknown = true;
                continue;
            }
            auto [at, added] = known.tables.try_emplace(table, Joined{k, 0});
            ++at->second.count;
        }
        return known;
    }
    const Known& KnownOfScope(std::uint32_t scope) {
        auto found = scopes_.find(scope);
        if (found == scopes_.end())
            found = scopes_.emplace(scope, MakeKnown(scan_.ScopeTables(scope))).first;
        return found->second;
    }
    const Known& KnownOfStatement(std::uint32_t statement) {
        auto found = statements_.find(statement);
        if (found == statements_.end())
            found =
                statements_.emplace(statement, MakeKnown(scan_.StatementTables(statement))).first;
        return found->second;
    }
    // The tables of known that have the field, in the order they are joined: through the
    // fewer of the field's owners (all, as FieldOwners gives them) and known's tables.
    void Owners(const Known& known, const std::string& key, std::span<const std::uint32_t> all,
                std::vector<Owner>& owners) const {
        if (all.size() <= known.tables.size()) {
            for (const std::uint32_t k : all) {
                const Table_* table = &dict_.Tables()[k];
                const auto joined = known.tables.find(table);
                if (joined == known.tables.end()) continue;
                if (const Member* field = QueryDictionary::FindField(*table, key))
                    owners.push_back({table, field, joined->second.first, joined->second.count});
            }
        } else {
            for (const auto& [table, joined] : known.tables)
                if (const Member* field = QueryDictionary::FindField(*table, key))
                    owners.push_back({table, field, joined.first, joined.count});
        }
        std::sort(owners.begin(), owners.end(),
                  [](const Owner& a, const Owner& b) { return a.first < b.first; });
    }
    // A code of the dictionary in a message, UTF-8, quoted as a query would hold it.
    std::string Code(const Table_& table) const {
        return Utf(NameAsWritten(table.code, dict_.Sql()));
    }

    void Column(const QueryReference& ref) {
        const std::uint32_t token = scan_.PartToken(ref, ref.partCount - 1);
        if (token == kNoQueryIndex) return;
        const std::string key(scan_.PartKey(token));
        if (ref.partCount > 1) {
            Qualified(ref, token, key);
            return;
        }
        if (!dict_.LooksLikeFieldCode(key)) return;
        // Looked up once: a statement of millions of words asks for each.
        const std::span<const std::uint32_t> all = dict_.FieldOwners(key);
        Counted(!all.empty());
        if (all.empty()) {
            editor_.Message(token, false, Written(token) + " — не поле словаря", kNoNode);
            return;
        }
        // The innermost block with a table that has the field decides; failing that, the
        // statement's tables.
        std::vector<Owner> owners;
        bool unknownTables = false;
        for (std::uint32_t s = ref.scope; s != kNoQueryIndex && owners.empty();
             s = scan_.Scopes()[s].parent) {
            const Known& known = KnownOfScope(s);
            Owners(known, key, all, owners);
            unknownTables = unknownTables || known.unknown;
        }
        if (owners.empty()) {
            const Known& known = KnownOfStatement(scan_.Scopes()[ref.scope].statement);
            Owners(known, key, all, owners);
            unknownTables = unknownTables || known.unknown;
        }
        if (owners.size() == 1 && owners[0].count == 1) {
            Annotate(token, owners[0].field->descr, owners[0].field->node);
        } else if (!owners.empty()) {
            // Each table once, however many times the statement joins it.
            std::string tables;
            for (const Owner& owner : owners) {
                if (!tables.empty()) tables += ", ";
                tables += Code(*owner.table);
                if (owner.count > 1) tables += " ×" + std::to_string(owner.count);
            }
            editor_.Message(
                token, false,
                Written(token) + " неоднозначно: это поле таблиц " + tables + "; укажите таблицу",
                owners[0].field->node);
            for (const Owner& owner : owners) editor_.Candidate(token, owner.field->node);
        } else if (!unknownTables) {
            // Every table that has it, so that none is taken for the only one: a register's
            // movements and totals share their fields.
            constexpr std::size_t kNamed = 5;
            std::string tables;
            for (std::size_t k = 0; k < all.size() && k < kNamed; ++k)
                tables += (k == 0 ? "" : ", ") + Code(dict_.Tables()[all[k]]);
            if (all.size() > kNamed) tables += " и ещё " + std::to_string(all.size() - kNamed);
            editor_.Message(token, false,
                            Written(token) + " — поле ни одной таблицы своего оператора (оно " +
                                "есть в " + tables + ")",
                            dict_.Tables()[all.front()].node);
        }
    }

    void Qualified(const QueryReference& ref, std::uint32_t token, const std::string& key) {
        const std::uint32_t qualifier = scan_.PartToken(ref, ref.partCount - 2);
        if (qualifier == kNoQueryIndex) return;
        const std::string qualifierKey(scan_.PartKey(qualifier));
        const QueryTable* bound = scan_.BoundTable(ref.scope, qualifierKey);
        const Table_* table = bound != nullptr ? TableOf(bound) : dict_.FindTable(qualifierKey);
        if (bound == nullptr && table == nullptr && dict_.LooksLikeTableCode(qualifierKey)) {
            Counted(false);
            editor_.Message(qualifier, false, Written(qualifier) + " — не таблица словаря",
                            kNoNode);
        }
        if (!dict_.LooksLikeFieldCode(key)) {
            // A system column explains itself, but it still names its node.
            if (table == nullptr) return;
            if (const Member* field = QueryDictionary::FindField(*table, key))
                editor_.Link(token, field->node);
            return;
        }
        if (dict_.FieldOwners(key).empty()) {
            Counted(false);
            editor_.Message(token, false, Written(token) + " — не поле словаря", kNoNode);
            return;
        }
        // Of a table the dictionary lacks, the field is not told apart: the table counted.
        if (table == nullptr) return;
        const Member* field = QueryDictionary::FindField(*table, key);
        Counted(field != nullptr);
        if (field != nullptr) {
            Annotate(token, field->descr, field->node);
        } else {
            editor_.Message(
                token, false,
                Written(token) + " — не поле " + Code(*table) + " «" + Utf(table->descr) + "»",
                table->node);
        }
    }

    void Index(const QueryReference& ref) {
        const std::uint32_t token = scan_.PartToken(ref, ref.partCount - 1);
        const std::uint32_t named = scan_.NameTable(ref);
        if (token == kNoQueryIndex || named == kNoQueryIndex) return;
        const Table_* table = TableOf(&scan_.Tables()[named]);
        if (table == nullptr) return;
        const Member* index = QueryDictionary::FindIndex(*table, scan_.PartKey(token));
        Counted(index != nullptr);
        if (index != nullptr) {
            Annotate(token, index->descr, index->node);
        } else {
            editor_.Message(token, false, Written(token) + " — не индекс " + Code(*table),
                            table->node);
        }
    }

    const QueryDictionary& dict_;
    const ConfigPairing* pairing_;
    QueryScan scan_;
    QueryEditor editor_;
    std::unordered_map<std::uint32_t, Known> scopes_;
    std::unordered_map<std::uint32_t, Known> statements_;
    std::uint32_t codes_ = 0;
    std::uint32_t unknownCodes_ = 0;
};

}  // namespace

std::optional<std::uint64_t> KindOfLiteral(std::string_view text, bool quoted) {
    // The text of a kind is four characters, quotes aside.
    if (quoted && text.size() != 6) return std::nullopt;
    if (quoted) {
        if (text.size() < 2) return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text.substr(first)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                          : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0 || (!quoted && digit >= 10)) return std::nullopt;
        value = value * (quoted ? 36 : 10) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

QueryResult AnnotateQuery(const QueryDictionary& dictionary, std::string_view query,
                          const ConfigPairing* pairing) {
    return InPieces(query, [&](std::string_view piece, QueryEncoding encoding, QueryPlace start) {
        return Annotator(dictionary, piece, encoding, start, pairing).Run();
    });
}

}  // namespace orvalen
