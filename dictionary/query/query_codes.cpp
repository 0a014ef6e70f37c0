#include "query/query_codes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "base/cp1251.h"
#include "find/dd_find.h"

namespace orvalen {
namespace {

const std::vector<std::uint32_t> kNoTables;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLatin(char c) {
    return c >= 'a' && c <= 'z';
}

// The letters of a code shaped as letters then digits (sc84: "sc"), or nothing.
std::optional<std::string_view> CodePrefix(std::string_view code) {
    std::size_t letters = 0;
    while (letters < code.size() && IsLatin(code[letters])) ++letters;
    if (letters == 0 || letters == code.size()) return std::nullopt;
    for (std::size_t k = letters; k < code.size(); ++k)
        if (!IsDigit(code[k])) return std::nullopt;
    return code.substr(0, letters);
}

void AddPrefix(std::string_view code, std::vector<std::string>& prefixes) {
    const auto prefix = CodePrefix(code);
    if (prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) == prefixes.end())
        prefixes.emplace_back(*prefix);
}

bool HasPrefixOf(const std::vector<std::string>& prefixes, std::string_view key) {
    const auto prefix = CodePrefix(key);
    return prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) != prefixes.end();
}

// A field's description without the (p) of a configured attribute, trimmed.
std::string MemberDescr(const TDDEntry& entry) {
    const std::string descr = entry.Descr();
    std::string_view text = TrimControls(descr);
    if (entry.Kind == dkField && text.starts_with("(p)")) text = TrimControls(text.substr(3));
    return std::string(text);
}

// The platform keeps at most so many characters of a description.
constexpr std::size_t kCutTableDescr = 30;
constexpr std::size_t kCutFieldDescr = 20;

std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

// The words of a table's description that say its kind, folded, longest first where one
// begins another.
const std::vector<std::string>& KindWords() {
    static const std::vector<std::string> words = {
        FoldCp1251(Cp("Справочник ")), FoldCp1251(Cp("Документ (Мн.ч.) ")),
        FoldCp1251(Cp("Документ ")),   FoldCp1251(Cp("Регистр (Дв.) ")),
        FoldCp1251(Cp("Регистр ")),
    };
    return words;
}

}  // namespace

// ---- the dictionary ----

QueryDictionary::QueryDictionary(const DictTree& tree) : sql_(IsSqlDictionary(tree)) {
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> entry = tree.Entry(node);
        if (!entry) return;
        if (entry->Kind == dkTable) {
            Table table;
            table.node = node;
            table.code = QueryName(tree, node);
            table.name = LowerAscii(TrimControls(entry->Raw(TDDField::Name)));
            const std::string descr = entry->Descr();
            table.descr = std::string(TrimControls(descr));
            table.key = FoldCp1251(table.descr);
            table.cut = table.descr.size() >= kCutTableDescr;
            const auto index = static_cast<std::uint32_t>(tables_.size());
            tableByNode_.emplace(node, index);
            // The first table of a code keeps it, as the first of a name keeps a procedure.
            tableByCode_.emplace(FoldCp1251(table.code), index);
            tableByCode_.emplace(FoldCp1251(table.name), index);
            AddPrefix(table.name, tablePrefixes_);
            AddPrefix(table.code, tablePrefixes_);
            tablesDescribed_[table.key].push_back(index);
            objects_[std::string(ObjectKey(table.key))].push_back(index);
            if (table.cut) cutTables_.push_back(index);
            tables_.push_back(std::move(table));
            return;
        }
        if (entry->Kind != dkField && entry->Kind != dkIndex) return;
        const auto owner = tableByNode_.find(tree.Parent(node));
        if (owner == tableByNode_.end()) return;
        Table& table = tables_[owner->second];
        Member member;
        member.node = node;
        member.code = LowerAscii(TrimControls(entry->Raw(TDDField::Name)));
        member.descr = MemberDescr(*entry);
        member.key = FoldCp1251(member.descr);
        const std::string rawDescr = entry->Descr();
        member.cut = TrimControls(rawDescr).size() >= kCutFieldDescr;
        const std::string key = FoldCp1251(member.code);
        if (entry->Kind == dkField) {
            const auto k = static_cast<std::uint32_t>(table.fields.size());
            table.fieldByCode.emplace(key, k);
            if (!member.key.empty()) table.fieldsByKey[member.key].push_back(k);
            auto& owners = fieldOwners_[key];
            if (owners.empty() || owners.back() != owner->second) owners.push_back(owner->second);
            AddPrefix(member.code, fieldPrefixes_);
            table.fields.push_back(std::move(member));
        } else {
            // An index reads best as the meanings of the fields it is over.
            const std::string fields = entry->IndexFields();
            member.descr.clear();
            std::string_view list = TrimControls(fields);
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                std::string_view part = TrimControls(list.substr(0, comma));
                list =
                    comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
                part = TrimControls(part.substr(0, part.find('(')));  // code(upper)
                const auto field = table.fieldByCode.find(FoldCp1251(part));
                const bool named = field != table.fieldByCode.end() && CodePrefix(part) &&
                                   !table.fields[field->second].descr.empty();
                if (!member.descr.empty()) member.descr += ", ";
                member.descr += named ? table.fields[field->second].descr : std::string(part);
            }
            table.indexByCode.emplace(key, static_cast<std::uint32_t>(table.indexes.size()));
            table.indexes.push_back(std::move(member));
        }
    });
}

const QueryDictionary::Table* QueryDictionary::FindTable(std::string_view key) const {
    const auto found = tableByCode_.find(std::string(key));
    return found == tableByCode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Table* QueryDictionary::TableOfNode(NodeId node) const {
    const auto found = tableByNode_.find(node);
    return found == tableByNode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Member* QueryDictionary::FindField(const Table& table,
                                                          std::string_view key) {
    const auto found = table.fieldByCode.find(std::string(key));
    return found == table.fieldByCode.end() ? nullptr : &table.fields[found->second];
}

const QueryDictionary::Member* QueryDictionary::FindIndex(const Table& table,
                                                          std::string_view key) {
    const auto found = table.indexByCode.find(std::string(key));
    return found == table.indexByCode.end() ? nullptr : &table.indexes[found->second];
}

const std::vector<std::uint32_t>& QueryDictionary::FieldOwners(std::string_view key) const {
    const auto found = fieldOwners_.find(std::string(key));
    return found == fieldOwners_.end() ? kNoTables : found->second;
}

bool QueryDictionary::LooksLikeTableCode(std::string_view key) const {
    return HasPrefixOf(tablePrefixes_, key);
}

bool QueryDictionary::LooksLikeFieldCode(std::string_view key) const {
    return HasPrefixOf(fieldPrefixes_, key);
}

const std::vector<std::uint32_t>& QueryDictionary::TablesDescribed(std::string_view key) const {
    const auto found = tablesDescribed_.find(std::string(key));
    return found == tablesDescribed_.end() ? kNoTables : found->second;
}

const std::vector<std::uint32_t>& QueryDictionary::ObjectTables(std::string_view objectKey) const {
    const auto found = objects_.find(std::string(objectKey));
    return found == objects_.end() ? kNoTables : found->second;
}

std::string_view QueryDictionary::ObjectKey(std::string_view tableKey) {
    for (const std::string& word : KindWords())
        if (tableKey.starts_with(word)) return tableKey.substr(word.size());
    return tableKey;
}

// ---- results ----

std::string FormatQueryMessage(const QueryMessage& message) {
    return std::to_string(message.line) + ":" + std::to_string(message.column) + ": " +
           message.text;
}

bool QueryResult::HasErrors() const {
    return std::any_of(messages.begin(), messages.end(),
                       [](const QueryMessage& m) { return m.error; });
}

namespace {

// The changes to a query's text, applied at once: each replaces a stretch of the text, and
// the start of what it writes may name a node.
class Editor {
  public:
    Editor(const QueryScan& scan) : scan_(scan) {}

    // Replaces a stretch; the link, when node is one, covers insert's bytes [linkStart,
    // linkStart + linkLength) and tells the place of token.
    void Replace(std::uint32_t offset, std::uint32_t erase, std::string insert, NodeId node,
                 std::uint32_t linkLength, std::uint32_t linkStart, std::uint32_t token) {
        edits_.push_back({offset, erase, std::move(insert), node, linkStart, linkLength, token});
    }
    // Inserts text at an offset, naming nothing.
    void Insert(std::uint32_t offset, std::string insert) {
        edits_.push_back({offset, 0, std::move(insert), kNoNode, 0, 0, 0});
    }
    // A token left as it is names a node.
    void Link(std::uint32_t token, NodeId node) { links_.push_back({token, node}); }
    void Message(std::uint32_t token, bool error, std::string text, NodeId node) {
        const QueryToken& t = scan_.Tokens()[token];
        messages_.push_back({t.line, t.column, error, std::move(text), node});
    }

    QueryResult Finish() {
        QueryResult result;
        result.encoding = scan_.Encoding();
        const auto& tokens = scan_.Tokens();
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
        std::stable_sort(links_.begin(), links_.end(),
                         [](const TokenLink& a, const TokenLink& b) { return a.token < b.token; });
        std::stable_sort(messages_.begin(), messages_.end(),
                         [](const QueryMessage& a, const QueryMessage& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        const std::string_view text = scan_.Text();
        std::string& out = result.text;
        out.reserve(text.size() + text.size() / 4);
        result.links.reserve(links_.size() + edits_.size());
        std::uint32_t at = 0;
        std::size_t next = 0;  // into links_
        // The links of the tokens that end before offset, where the output has them now.
        const auto linksBefore = [&](std::uint32_t offset) {
            for (; next < links_.size(); ++next) {
                const QueryToken& t = tokens[links_[next].token];
                if (t.offset + t.length > offset) break;
                if (t.offset < at) continue;  // within a stretch replaced
                const auto start = static_cast<std::uint32_t>(out.size() + (t.offset - at));
                result.links.push_back({start, t.length, links_[next].node, t.line, t.column});
            }
        };
        for (const Edit& edit : edits_) {
            if (edit.offset < at) continue;  // overlaps one before: cannot be
            linksBefore(edit.offset);
            out.append(text.substr(at, edit.offset - at));
            if (edit.node != kNoNode)
                result.links.push_back({static_cast<std::uint32_t>(out.size()) + edit.linkStart,
                                        edit.linkLength, edit.node, tokens[edit.token].line,
                                        tokens[edit.token].column});
            out += edit.insert;
            at = edit.offset + edit.erase;
        }
        linksBefore(static_cast<std::uint32_t>(text.size()));
        out.append(text.substr(at));
        result.messages = std::move(messages_);
        return result;
    }

    // Text of the dictionary (Windows-1251) in the query's encoding.
    std::string Encode(std::string_view cp1251) const {
        return scan_.Encoding() == QueryEncoding::kUtf8 ? Cp1251ToUtf8(cp1251)
                                                        : std::string(cp1251);
    }
    // Text of the query in UTF-8, for a message.
    std::string Quote(std::string_view queryText) const {
        return scan_.Encoding() == QueryEncoding::kUtf8 ? std::string(queryText)
                                                        : Cp1251ToUtf8(queryText);
    }

  private:
    struct Edit {
        std::uint32_t offset;
        std::uint32_t erase;
        std::string insert;
        NodeId node;
        std::uint32_t linkStart;
        std::uint32_t linkLength;
        std::uint32_t token;  // whose place the link tells
    };
    struct TokenLink {
        std::uint32_t token;
        NodeId node;
    };
    const QueryScan& scan_;
    std::vector<Edit> edits_;
    std::vector<TokenLink> links_;
    std::vector<QueryMessage> messages_;
};

std::string Utf(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// A description as a comment holds it: nothing in it may end or open a comment, and no control
// character of it reaches the query.
std::string CommentBody(std::string_view descr) {
    std::string clean;
    for (const char c : descr) {
        const bool breaks = !clean.empty() && ((clean.back() == '*' && c == '/') ||
                                               (clean.back() == '/' && c == '*'));
        if (breaks) clean += ' ';
        clean += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
    return clean;
}

// ---- annotate ----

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
            editor_.Message(token, false, Written(token) + " is not a table of the dictionary",
                            kNoNode);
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
            editor_.Message(token, false, Written(token) + " is not a field of the dictionary",
                            kNoNode);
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
            editor_.Message(token, false,
                            Written(token) + " is ambiguous: a field of " + tables +
                                "; qualify it with its table",
                            owners[0].second->node);
        } else if (!unknownTables) {
            const Table_& owner = dict_.Tables()[dict_.FieldOwners(key).front()];
            editor_.Message(token, false,
                            Written(token) + " is a field of no table of its statement (it is " +
                                "one of " + Utf(owner.code) + ")",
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
            editor_.Message(qualifier, false,
                            Written(qualifier) + " is not a table of the dictionary", kNoNode);
        if (!dict_.LooksLikeFieldCode(key)) {
            // A system column explains itself, but it still names its node.
            if (table == nullptr) return;
            if (const Member* field = QueryDictionary::FindField(*table, key))
                editor_.Link(token, field->node);
            return;
        }
        if (dict_.FieldOwners(key).empty()) {
            editor_.Message(token, false, Written(token) + " is not a field of the dictionary",
                            kNoNode);
            return;
        }
        if (table == nullptr) return;
        if (const Member* field = QueryDictionary::FindField(*table, key)) {
            Annotate(token, field->descr, field->node);
        } else {
            editor_.Message(token, false,
                            Written(token) + " is not a field of " + Utf(table->code) + " «" +
                                Utf(table->descr) + "»",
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
            editor_.Message(token, false,
                            Written(token) + " is not an index of " + Utf(table->code),
                            table->node);
        }
    }

    const QueryDictionary& dict_;
    QueryScan scan_;
    Editor editor_;
};

// ---- resolve ----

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
    Editor editor_;
};

// ---- writing a query ----

constexpr std::array<std::string_view, 96> kReserved = {
    "add",       "all",         "alter",      "and",
    "any",       "as",          "asc",        "authorization",
    "backup",    "begin",       "between",    "break",
    "browse",    "bulk",        "by",         "cascade",
    "case",      "check",       "checkpoint", "close",
    "clustered", "collate",     "column",     "commit",
    "compute",   "constraint",  "contains",   "continue",
    "convert",   "create",      "cross",      "current",
    "cursor",    "database",    "deallocate", "declare",
    "default",   "delete",      "deny",       "desc",
    "distinct",  "distributed", "double",     "drop",
    "else",      "end",         "escape",     "except",
    "exec",      "execute",     "exists",     "exit",
    "fetch",     "file",        "for",        "foreign",
    "from",      "full",        "function",   "goto",
    "grant",     "group",       "having",     "identity",
    "if",        "in",          "index",      "inner",
    "insert",    "intersect",   "into",       "is",
    "join",      "key",         "left",       "like",
    "limit",     "not",         "null",       "of",
    "on",        "open",        "or",         "order",
    "outer",     "primary",     "references", "right",
    "select",    "set",         "table",      "then",
    "to",        "union",       "unique",     "update",
};

bool IsReserved(std::string_view name) {
    static const std::array<std::string_view, 14> more = {
        "user",   "values", "view", "when",      "where", "while",  "with",
        "offset", "plan",   "rule", "procedure", "proc",  "public", "percent"};
    return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end() ||
           std::find(more.begin(), more.end(), name) != more.end();
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || IsDigit(name[0])) return false;
    for (const char c : name)
        if (!IsLatin(c) && !IsDigit(c) && c != '_') return false;
    return !IsReserved(name);
}

std::string QuoteName(std::string_view name, bool msSql) {
    const char open = msSql ? '[' : '"';
    const char close = msSql ? ']' : '"';
    std::string quoted(1, open);
    for (const char c : name) {
        quoted += c;
        if (c == close) quoted += close;
    }
    quoted += close;
    return quoted;
}

std::string NameAsWritten(std::string_view name, bool msSql) {
    return IsPlainName(name) ? std::string(name) : QuoteName(name, msSql);
}

}  // namespace

QueryResult AnnotateQuery(const QueryDictionary& dictionary, std::string_view query) {
    return Annotator(dictionary, query).Run();
}

QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query) {
    return Resolver(dictionary, query).Run();
}

std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table) {
    const bool msSql = dictionary.Sql();
    // A field of undefined type keeps its companion holding the type (tsp85) beside it.
    std::vector<const QueryDictionary::Member*> order;
    std::vector<bool> placed(table.fields.size(), false);
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
        if (placed[k]) continue;
        placed[k] = true;
        order.push_back(&table.fields[k]);
        const auto companion = table.fieldByCode.find("t" + table.fields[k].code);
        if (CodePrefix(table.fields[k].code) && companion != table.fieldByCode.end() &&
            !placed[companion->second]) {
            placed[companion->second] = true;
            order.push_back(&table.fields[companion->second]);
        }
    }
    // Every name of the result, folded, so that no alias repeats another or a column.
    std::vector<std::string> taken;
    for (const auto* field : order)
        if (!CodePrefix(field->code) || field->descr.empty()) taken.push_back(field->code);
    std::string out = "SELECT\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
        const QueryDictionary::Member& field = *order[k];
        out += "    " + NameAsWritten(field.code, msSql);
        if (CodePrefix(field.code) && !field.descr.empty()) {
            std::string alias = field.descr;
            for (char& c : alias)
                if (static_cast<unsigned char>(c) < ' ') c = ' ';
            const std::string base = alias;
            for (int n = 2; std::find(taken.begin(), taken.end(), FoldCp1251(alias)) != taken.end();
                 ++n)
                alias = base + "_" + std::to_string(n);
            taken.push_back(FoldCp1251(alias));
            out += " AS " + QuoteName(alias, msSql);
        }
        out += k + 1 < order.size() ? ",\n" : "\n";
    }
    if (order.empty()) out += "    *\n";
    out += "FROM " + NameAsWritten(table.code, msSql) + "\n";
    return out;
}

std::string FieldReference(const QueryDictionary::Table& table,
                           const QueryDictionary::Member& field) {
    std::string out = table.code + "." + field.code;
    if (!field.descr.empty()) {
        out += " /*";
        out += CommentBody(field.descr);
        out += "*/";
    }
    return out;
}

}  // namespace orvalen
