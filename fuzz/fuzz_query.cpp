// Fuzzes the query commands: a query annotated, resolved, and the SELECT and field references
// written, against the bundled sample, the real dictionaries of the shared folder, the crafted
// ones whose codes are no plain names, or a dictionary the input brings itself. What must hold
// whatever the query:
// - annotating adds comments and nothing else: the result without its block comments is the
//   query without its own, and a comment it adds is one for T-SQL too, which nests them;
// - annotating the result again changes nothing;
// - every code written (by --resolve, --select, "Копировать как запрос") reads back as one name
//   that is the code: plain, or quoted as the dialect quotes;
// - every link lies inside its result;
// - the SELECT or reference written from the few tables a name leads to, and the annotation
//   made from the tables a query names, are those made from the whole index.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "crafted_dictionaries.h"
#include "find/dd_find.h"
#include "fuzz_support.h"
#include "loaded_dictionary.h"
#include "model/dd_entry.h"
#include "query/query_annotate.h"
#include "query/query_controller.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_scan.h"
#include "query/query_write.h"
#include "read/dd_reader.h"

namespace {

using namespace orvalen;

std::unique_ptr<LoadedDictionary> LoadBytes(std::string_view bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    auto target = std::make_unique<LoadedDictionary>();
    LoadText(*target, std::make_shared<DictionaryText>(std::move(copy), bytes.size()));
    return target;
}

struct Dictionary {
    std::unique_ptr<LoadedDictionary> loaded;
    std::unique_ptr<QueryDictionary> queries;
};

Dictionary Make(std::unique_ptr<LoadedDictionary> loaded) {
    Dictionary d;
    d.queries = std::make_unique<QueryDictionary>(loaded->Tree());
    d.loaded = std::move(loaded);
    return d;
}

// The fixed dictionaries, loaded once: the crafted ones, the sample, the shared ones present.
const std::vector<Dictionary>& Fixed() {
    static const std::vector<Dictionary> all = [] {
        std::vector<Dictionary> list;
        list.push_back(Make(LoadBytes(Utf8ToCp1251(test::kCraftedDbf))));
        list.push_back(Make(LoadBytes(Utf8ToCp1251(test::kCraftedSql))));
        for (const char* path :
             {ORVALEN_SAMPLE, ORVALEN_SHARED "/realdd/medium.dd",
              ORVALEN_SHARED "/realdd/sql-excerpt.dds", ORVALEN_SHARED "/realdd/small-crlf.dd"}) {
            auto loaded = std::make_unique<LoadedDictionary>();
            try {
                LoadDD(*loaded, path);
            } catch (const EInOutError&) {
                continue;  // the shared folder is not everywhere
            }
            list.push_back(Make(std::move(loaded)));
        }
        return list;
    }();
    return all;
}

// The text without its block comments.
std::string WithoutComments(std::string_view text, QueryEncoding encoding) {
    const QueryScan scan(text, encoding);
    std::string out;
    for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t)
        if (scan.Tokens()[t].kind != QueryTokenKind::kBlockComment) out += scan.TokenText(t);
    return out;
}

// Whether each block comment of the text holds no "/*" and does not end in "/*/": read so, it
// is one comment for T-SQL too.
bool CommentsNestSafely(std::string_view text, QueryEncoding encoding) {
    const QueryScan scan(text, encoding);
    for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t) {
        if (scan.Tokens()[t].kind != QueryTokenKind::kBlockComment) continue;
        const std::string_view comment = scan.TokenText(t);
        if (comment.size() < 4 || !comment.ends_with("*/")) continue;  // open at the end
        const std::string_view body = comment.substr(2, comment.size() - 4);
        if (body.find("/*") != std::string_view::npos || body.ends_with("/")) return false;
    }
    return true;
}

// Whether written, alone, reads as one name whose value is code (or, for a form of the
// language, a number or a string): a code that is no plain name must be quoted.
bool ReadsBackAs(std::string_view written, std::string_view code) {
    const QueryScan scan(written, QueryEncoding::kCp1251);
    if (scan.Tokens().size() != 1) return false;
    const QueryTokenKind kind = scan.Tokens()[0].kind;
    if (kind == QueryTokenKind::kNumber || kind == QueryTokenKind::kString) return true;
    if (kind != QueryTokenKind::kWord && kind != QueryTokenKind::kBracketed &&
        kind != QueryTokenKind::kQuoted)
        return false;
    if (kind == QueryTokenKind::kWord && !IsPlainQueryName(written)) return false;
    return FoldCp1251(scan.PartValue(0)) == FoldCp1251(code);
}

void CheckLinks(const QueryResult& result) {
    for (const QueryLink& link : result.links)
        CHECK(std::uint64_t{link.offset} + link.length <= result.text.size());
}

void CheckResolved(const Dictionary& d, const QueryResult& resolved) {
    CheckLinks(resolved);
    for (const QueryLink& link : resolved.links) {
        const std::string written =
            resolved.encoding == QueryEncoding::kUtf8
                ? Utf8ToCp1251(resolved.text.substr(link.offset, link.length))
                : resolved.text.substr(link.offset, link.length);
        // A table's code, or a field's: the name's last part.
        const QueryDictionary::Table* table = d.queries->TableOfNode(link.node);
        std::string code;
        if (table != nullptr) {
            code = table->code;
        } else if (const QueryDictionary::Table* owner =
                       d.queries->TableOfNode(d.loaded->Tree().Parent(link.node))) {
            for (const QueryDictionary::Member& field : owner->fields)
                if (field.node == link.node) code = field.code;
        }
        if (code.empty()) continue;  // a number of a kind, a journal's: checked as written
        if (!ReadsBackAs(written, code))
            ::orvalen::fuzz::Fail("ReadsBackAs(written, code)", __LINE__,
                                  "[" + written + "] for [" + code + "]");
    }
}

// The SELECT of a table and the reference of each of its fields: every code reads back.
void CheckWritten(const Dictionary& d, const QueryDictionary::Table& table) {
    const std::string select = TableSelect(*d.queries, table);
    CHECK(CommentsNestSafely(select, QueryEncoding::kCp1251));
    const QueryScan scan(select, QueryEncoding::kCp1251);
    // Every name of it reads back as written: a word only when plain, else quoted.
    for (const QueryReference& name : scan.Names())
        for (std::uint32_t k = 0; k < name.partCount; ++k) {
            const std::uint32_t token = scan.PartToken(name, k);
            CHECK(token != kNoQueryIndex);
            if (scan.Tokens()[token].kind == QueryTokenKind::kWord)
                CHECK(IsPlainQueryName(scan.TokenText(token)));
        }
    for (const QueryDictionary::Member& field : table.fields) {
        const std::string reference = FieldReference(*d.queries, table, field);
        CHECK(CommentsNestSafely(reference, QueryEncoding::kCp1251));
        const QueryScan one(reference, QueryEncoding::kCp1251);
        // table.field, a blank, the comment of its description if any.
        CHECK(!one.Names().empty());
        const QueryReference& ref = one.Names().front();
        CHECK_EQ(ref.partCount, std::uint32_t{2});
        CHECK_EQ(FoldCp1251(one.PartValue(one.PartToken(ref, 0))), FoldCp1251(table.code));
        CHECK_EQ(FoldCp1251(one.PartValue(one.PartToken(ref, 1))), FoldCp1251(field.code));
        // The description's comment is the last; its body holds no "/*".
        const std::size_t comment =
            field.descr.empty() ? std::string::npos : reference.rfind(" /*");
        CHECK_EQ(
            WithoutComments(reference, QueryEncoding::kCp1251),
            reference.substr(0, comment == std::string::npos ? reference.size() : comment + 1));
    }
}

// --select of the table's code, and of its first field's, from what that name leads to alone.
void CheckSelectAlone(const Dictionary& d, const QueryDictionary::Table& table) {
    const DictTree& tree = d.loaded->Tree();
    std::vector<std::string> keys = {FoldCp1251(table.code)};
    if (!table.fields.empty())
        keys.push_back(keys.front() + "." + FoldCp1251(table.fields[0].code));
    for (const std::string& key : keys) {
        const std::size_t dot = key.rfind('.');
        const QueryDictionary::Table* found = d.queries->FindTable(key);
        NodeId node = found != nullptr ? found->node : kNoNode;
        if (found == nullptr && dot != std::string::npos) {
            found = d.queries->FindTable(key.substr(0, dot));
            const QueryDictionary::Member* field =
                found != nullptr ? QueryDictionary::FindField(*found, key.substr(dot + 1))
                                 : nullptr;
            node = field != nullptr ? field->node : kNoNode;
        }
        if (node == kNoNode) continue;
        const QueryDictionary alone = DictionaryForSelect(tree, key);
        CHECK_EQ(CopyAsQuery(alone, tree, node), CopyAsQuery(*d.queries, tree, node));
    }
}

void Run(const Dictionary& d, std::string_view query, unsigned choice) {
    const QueryEncoding encoding = DetectQueryEncoding(query);
    const QueryResult once = AnnotateQuery(*d.queries, query);
    CheckLinks(once);
    CHECK(once.encoding == encoding);
    CHECK_EQ(WithoutComments(once.text, encoding), WithoutComments(query, encoding));
    if (CommentsNestSafely(query, encoding)) CHECK(CommentsNestSafely(once.text, encoding));
    CHECK_EQ(AnnotateQuery(*d.queries, once.text).text, once.text);

    // From what the query names alone: the same text, links and messages.
    const QueryResult alone = AnnotateQuery(DictionaryForAnnotate(d.loaded->Tree(), query), query);
    CHECK_EQ(alone.text, once.text);
    CHECK_EQ(alone.links.size(), once.links.size());
    for (std::size_t k = 0; k < alone.links.size() && k < once.links.size(); ++k)
        CHECK(alone.links[k].node == once.links[k].node &&
              alone.links[k].offset == once.links[k].offset);
    CHECK_EQ(alone.messages.size(), once.messages.size());
    for (std::size_t k = 0; k < alone.messages.size() && k < once.messages.size(); ++k)
        CHECK_EQ(alone.messages[k].text, once.messages[k].text);

    const QueryResult resolved = ResolveQuery(*d.queries, query);
    CheckResolved(d, resolved);
    // From what its metanames reach alone: the same.
    const QueryResult resolvedAlone =
        ResolveQuery(DictionaryForResolve(d.loaded->Tree(), query), query);
    CHECK_EQ(resolvedAlone.text, resolved.text);
    CHECK_EQ(resolvedAlone.links.size(), resolved.links.size());
    for (std::size_t k = 0; k < resolvedAlone.links.size() && k < resolved.links.size(); ++k)
        CHECK(resolvedAlone.links[k].node == resolved.links[k].node &&
              resolvedAlone.links[k].offset == resolved.links[k].offset);
    CHECK_EQ(resolvedAlone.messages.size(), resolved.messages.size());
    for (std::size_t k = 0; k < resolvedAlone.messages.size() && k < resolved.messages.size(); ++k)
        CHECK_EQ(resolvedAlone.messages[k].text, resolved.messages[k].text);

    const auto& tables = d.queries->Tables();
    if (!tables.empty()) {
        CheckWritten(d, tables[choice % tables.size()]);
        CheckSelectAlone(d, tables[choice % tables.size()]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned choice = data[0];
    const std::vector<Dictionary>& fixed = Fixed();
    // One choice in eight: the input brings its own dictionary, up to a NUL, then the query.
    if (choice % 8 == 7) {
        const std::size_t nul = input.find('\0');
        if (nul == std::string_view::npos) return 0;
        const Dictionary own = Make(LoadBytes(input.substr(0, nul)));
        Run(own, input.substr(nul + 1), choice / 8);
        const auto& tables = own.queries->Tables();
        for (std::size_t k = 0; k < tables.size(); ++k) {
            CheckWritten(own, tables[k]);
            // Each a walk of the tables: a few are enough.
            if (k < 16) CheckSelectAlone(own, tables[k]);
        }
        return 0;
    }
    Run(fixed[choice % fixed.size()], input, choice / 8);
    return 0;
}
