// The tree a load builds: the frame, the group of each table, captions, owners and images.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::Children;
using test::Cp;
using test::LoadBytes;
using test::Outline;
using test::Placement;
using test::Root;
using test::Utf;

constexpr const char* kFrame =
    "[Словарь данных]\n"
    "  [Системные]\n"
    "  [Справочники]\n"
    "  [Документы]\n"
    "  [Регистры]\n"
    "  [Расчет]\n"
    "  [Бухгалтерия]\n";

TEST(TreeFrame, EmptyFileGivesTheRootAndSixEmptyGroupsWithTheRootExpanded) {
    const auto target = LoadBytes("");
    const DictTree& tree = target->Tree();
    ASSERT_EQ(tree.ChildCount(kNoNode), 1u);
    const NodeId root = Root(tree);
    EXPECT_EQ(Outline(tree, root), kFrame);
    EXPECT_EQ(tree.Image(root), kImageRoot);
    EXPECT_FALSE(tree.Entry(root));
    const std::vector<int> images = {kImageSystem,    kImageCatalogs,    kImageDocuments,
                                     kImageRegisters, kImageCalculation, kImageAccounting};
    const std::vector<NodeId> groups = Children(tree, root);
    ASSERT_EQ(groups.size(), images.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(tree.Image(groups[i]), images[i]) << i;
        EXPECT_FALSE(tree.Entry(groups[i])) << i;
        EXPECT_EQ(tree.Parent(groups[i]), root);
        EXPECT_EQ(tree.Row(groups[i]), i);
    }
    EXPECT_EQ(target->Expanded(), std::vector<NodeId>{root});
}

TEST(TreeFrame, EveryLoadReplacesTheTreeAndBuildsTheWholeFrame) {
    test::TempDir dir;
    const std::string full = dir.Write("full.dd", Cp("D=V|x|\r\nT=SC1|Справочник|A|SC1|1\r\n"
                                                     "F=A|b|c|1|0\r\nT=SC2|Прочее|A|SC2|1\r\n"));
    const std::string empty = dir.Write("empty.dd", "");
    test::RecordingTarget target;
    LoadDD(target, full);
    LoadDD(target, empty);
    EXPECT_EQ(Outline(target.Tree(), Root(target.Tree())), kFrame);
    EXPECT_EQ(target.Tree().NodeCount(), 7u);
    EXPECT_FALSE(target.Tree().Entry(Root(target.Tree())));
    EXPECT_EQ(target.Expanded().size(), 1u);
    EXPECT_EQ(target.Text()->FileBytes(), "");
}

TEST(TreeFrame, HeaderGoesOntoTheRootAndALaterHeaderReplacesIt) {
    const auto target = LoadBytes("D=V1|first|\r\nT=X|y|a|b|c\r\nD=V2|second|\r\n");
    const DictTree& tree = target->Tree();
    const std::optional<TDDEntry> entry = tree.Entry(Root(tree));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Kind, dkHeader);
    EXPECT_EQ(entry->DictVersion(), "v2");
    EXPECT_EQ(entry->Descr(), "second");
    EXPECT_EQ(entry->TextPos, 26);
    EXPECT_EQ(Utf(tree.Caption(Root(tree))), "Словарь данных");
    EXPECT_EQ(tree.Image(Root(tree)), kImageRoot);
}

TEST(TreeFrame, TablesFieldsAndIndexesHaveTheirImagesAndEntries) {
    const auto target =
        LoadBytes(Cp("T=SC1|Справочник|A|SC1|1\r\nF=CODE|Код|C|8|0\r\nI=IDX|Индекс|1|CODE|IDX\r\n"
                     "T=1SJOURN|Журналы|A|1SJOURN|1\r\nT=ZZ|Прочее|A|ZZ|1\r\n"));
    const DictTree& tree = target->Tree();
    const NodeId root = Root(tree);
    const NodeId table = tree.Child(tree.Child(root, 1), 0);
    ASSERT_NE(table, kNoNode);
    EXPECT_EQ(tree.Image(table), kImageTable);
    EXPECT_EQ(tree.Entry(table)->Name(), "sc1");
    const NodeId field = tree.Child(table, 0);
    const NodeId index = tree.Child(table, 1);
    EXPECT_EQ(tree.Image(field), kImageField);
    EXPECT_EQ(tree.Entry(field)->FieldLen(), "8");
    EXPECT_EQ(tree.Image(index), kImageIndex);
    EXPECT_EQ(tree.Entry(index)->DBName(), "idx");
    EXPECT_EQ(tree.Image(tree.Child(tree.Child(root, 0), 0)), kImageTable);
    EXPECT_EQ(tree.Image(tree.Child(root, 6)), kImageTable);
    EXPECT_EQ(tree.Entry(tree.Child(root, 6))->Name(), "zz");
}

// The tree storage alone, as the window's model uses it.
TEST(DictTreeStorage, KeepsChildrenInTheOrderTheyWereAdded) {
    DictTree tree;
    const NodeId a = tree.AddTopLevel(NodeCaption::Fixed("a"));
    const NodeId first = tree.AddFirstChild(a, NodeCaption::Fixed("first"));  // parent empty
    const NodeId last = tree.AddLastChild(a, NodeCaption::Fixed("last"), nullptr);
    const NodeId front = tree.AddFirstChild(a, NodeCaption::Fixed("front"));
    const NodeId b = tree.AddTopLevel(NodeCaption::Fixed("b"));
    tree.Complete();
    EXPECT_EQ(Outline(tree, a), "[a]\n  [front]\n  [first]\n  [last]\n");
    EXPECT_EQ(tree.NodeCount(), 5u);
    EXPECT_EQ(tree.ChildCount(kNoNode), 2u);
    EXPECT_EQ(tree.Child(kNoNode, 1), b);
    EXPECT_EQ(tree.Parent(a), kNoNode);
    EXPECT_EQ(tree.Parent(last), a);
    EXPECT_EQ(tree.FirstChild(a), front);
    EXPECT_EQ(tree.Child(a, 3), kNoNode);
    EXPECT_EQ(tree.Row(front), 0u);
    EXPECT_EQ(tree.Row(first), 1u);
    EXPECT_EQ(tree.Row(last), 2u);
    EXPECT_EQ(tree.Row(b), 1u);
    // Adding after the tree was complete: completing it again brings the queries up to date.
    const NodeId deep = tree.AddLastChild(first, NodeCaption::Fixed("deep"), nullptr);
    const NodeId early = tree.AddFirstChild(a, NodeCaption::Fixed("early"));
    EXPECT_EQ(tree.FirstChild(first), kNoNode);  // not yet
    tree.Complete();
    EXPECT_EQ(tree.Child(first, 0), deep);
    EXPECT_EQ(tree.Row(first), 2u);
    EXPECT_EQ(tree.Child(a, 0), early);
    EXPECT_EQ(tree.FirstChild(deep), kNoNode);
    tree.Clear();
    EXPECT_EQ(tree.NodeCount(), 0u);
    EXPECT_EQ(tree.ChildCount(kNoNode), 0u);
}

// The walk in tree order against the tree's own queries, on a tree with first children and
// deep nodes and on the real dictionaries (groups added as first children, tables moved into
// groups, procedures placed last); a visit that answers false leaves out what is below.
void QueriedOrder(const DictTree& tree, NodeId node, NodeId skipped, std::vector<NodeId>& out) {
    for (std::size_t row = 0; row < tree.ChildCount(node); ++row) {
        const NodeId child = tree.Child(node, row);
        out.push_back(child);
        if (child != skipped) QueriedOrder(tree, child, skipped, out);
    }
}

void ExpectWalkedAsQueried(const DictTree& tree, const std::string& name) {
    SCOPED_TRACE(name);
    std::vector<NodeId> queried;
    QueriedOrder(tree, kNoNode, kNoNode, queried);
    ASSERT_EQ(queried.size(), tree.NodeCount());
    std::vector<NodeId> walked;
    ForEachInTreeOrder(tree, [&](NodeId node) { walked.push_back(node); });
    EXPECT_EQ(walked, queried);
    // Each node with children in turn left out, as far as the first few hundred.
    std::size_t tried = 0;
    for (const NodeId skipped : queried) {
        if (tree.ChildCount(skipped) == 0 || ++tried > 300) continue;
        std::vector<NodeId> expected;
        QueriedOrder(tree, kNoNode, skipped, expected);
        std::vector<NodeId> pruned;
        ForEachInTreeOrder(tree, [&](NodeId node) {
            pruned.push_back(node);
            return node != skipped;
        });
        ASSERT_EQ(pruned, expected) << "skipping " << skipped;
    }
}

TEST(DictTreeStorage, WalksInTreeOrder) {
    DictTree tree;
    std::size_t visits = 0;
    ForEachInTreeOrder(tree, [&](NodeId) { ++visits; });
    EXPECT_EQ(visits, 0u);
    const NodeId a = tree.AddTopLevel(NodeCaption::Fixed("a"));
    const NodeId last = tree.AddLastChild(a, NodeCaption::Fixed("last"), nullptr);
    tree.AddFirstChild(a, NodeCaption::Fixed("front"));
    tree.AddLastChild(last, NodeCaption::Fixed("deep"), nullptr);
    tree.AddTopLevel(NodeCaption::Fixed("b"));
    tree.AddFirstChild(a, NodeCaption::Fixed("earlier"));
    tree.Complete();
    ExpectWalkedAsQueried(tree, "fixture");
    for (const char* name : {"medium.dd", "small-crlf.dd", "sql-excerpt.dds"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty()) ExpectWalkedAsQueried(test::LoadPath(path)->Tree(), name);
    }
}

// Random trees built by hand, in rounds of adding and completing, against a model of plain
// lists: nodes added in runs under the latest nodes (as a table's fields are), under random
// parents, as first children and on the top level, and completed again after more are added.
struct ModelTree {
    std::vector<NodeId> parents;
    std::vector<std::vector<NodeId>> children;  // of the node; the last is the top level
    std::vector<NodeId>& Of(NodeId node) {
        return node == kNoNode ? children.back() : children[node];
    }
};

void ExpectAnswersAsModel(const DictTree& tree, const ModelTree& done, const ModelTree& now) {
    ASSERT_EQ(tree.NodeCount(), now.parents.size());
    const std::vector<NodeId>& top = now.children.back();
    EXPECT_EQ(tree.FirstChild(kNoNode), top.empty() ? kNoNode : top.front());
    std::vector<std::size_t> rows(now.parents.size(), 0);
    const auto expectChildren = [&](NodeId node, const std::vector<NodeId>& kids) {
        SCOPED_TRACE(node);
        ASSERT_EQ(tree.ChildCount(node), kids.size());
        for (std::size_t row = 0; row < kids.size(); ++row) {
            EXPECT_EQ(tree.Child(node, row), kids[row]);
            rows[kids[row]] = row;
        }
        EXPECT_EQ(tree.Child(node, kids.size()), kNoNode);
        std::vector<NodeId> visited;
        tree.ForEachChild(node, [&](NodeId child) { visited.push_back(child); });
        EXPECT_EQ(visited, kids);
        if (node != kNoNode) {
            EXPECT_EQ(tree.FirstChild(node), kids.empty() ? kNoNode : kids[0]);
        }
    };
    expectChildren(kNoNode, done.children.back());
    for (NodeId node = 0; node < now.parents.size(); ++node) {
        EXPECT_EQ(tree.Parent(node), now.parents[node]) << node;
        expectChildren(node,
                       node < done.parents.size() ? done.children[node] : std::vector<NodeId>{});
    }
    for (NodeId node = 0; node < now.parents.size(); ++node)
        EXPECT_EQ(tree.Row(node), rows[node]) << node;
    std::vector<NodeId> preorder;
    std::vector<std::pair<const std::vector<NodeId>*, std::size_t>> stack{
        {&done.children.back(), 0}};
    while (!stack.empty()) {
        auto& [kids, next] = stack.back();
        if (next == kids->size()) {
            stack.pop_back();
            continue;
        }
        const NodeId node = (*kids)[next++];
        preorder.push_back(node);
        stack.push_back({&done.children[node], 0});
    }
    std::vector<NodeId> walked;
    ForEachInTreeOrder(tree, [&](NodeId node) { walked.push_back(node); });
    EXPECT_EQ(walked, preorder);

    // Lists of their own for every third node: its children backwards, and one node past the
    // tree's, which has none, at their end.
    const NodeId count = static_cast<NodeId>(now.parents.size());
    std::vector<std::vector<NodeId>> lists(count);
    for (NodeId node = 0; node < count; node += 3) {
        if (node < done.parents.size())
            lists[node].assign(done.children[node].rbegin(), done.children[node].rend());
        lists[node].push_back(count + node);
    }
    const auto listOf = [&](NodeId node) -> const std::vector<NodeId>* {
        return node < count && node % 3 == 0 ? &lists[node] : nullptr;
    };
    std::vector<NodeId> expected;
    std::vector<std::pair<const std::vector<NodeId>*, std::size_t>> own{{&done.children.back(), 0}};
    while (!own.empty() && !done.children.back().empty()) {
        auto& [kids, next] = own.back();
        if (next == kids->size()) {
            own.pop_back();
            continue;
        }
        const NodeId node = (*kids)[next++];
        expected.push_back(node);
        if (const std::vector<NodeId>* list = listOf(node))
            own.push_back({list, 0});
        else if (node < done.parents.size())
            own.push_back({&done.children[node], 0});
    }
    std::vector<NodeId> withLists;
    ForEachInTreeOrderWithLists(tree, listOf, [&](NodeId node) { withLists.push_back(node); });
    EXPECT_EQ(withLists, expected);
}

TEST(DictTreeStorage, AnswersForAnyTreeAsPlainListsDo) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        DictTree tree;
        ModelTree now;
        now.children.emplace_back();
        ModelTree done = now;
        for (int round = 0; round < 3; ++round) {
            const std::size_t adds = pick(40);
            for (std::size_t i = 0; i < adds; ++i) {
                const std::size_t count = now.parents.size();
                NodeId parent = kNoNode;
                const std::size_t way = pick(10);
                if (count > 0 && way < 4) {
                    parent = static_cast<NodeId>(count - 1);  // under the latest, begins a run
                } else if (count > 0 && way < 7) {
                    parent = now.parents[count - 1];  // beside the latest, goes on with its run
                } else if (count > 0 && way < 9) {
                    parent = static_cast<NodeId>(pick(count));
                }
                const bool first = pick(6) == 0;
                const NodeCaption caption = NodeCaption::Fixed("n");
                const NodeId id = parent == kNoNode && !first ? tree.AddTopLevel(caption)
                                  : first                     ? tree.AddFirstChild(parent, caption)
                                          : tree.AddLastChild(parent, caption, nullptr);
                ASSERT_EQ(id, count);
                now.parents.push_back(parent);
                now.children.insert(now.children.end() - 1, std::vector<NodeId>{});
                std::vector<NodeId>& kids = now.Of(parent);
                kids.insert(first ? kids.begin() : kids.end(), id);
                ExpectAnswersAsModel(tree, done, now);
                if (HasFatalFailure()) return;
            }
            if (pick(4) == 0) {
                tree.ReleaseLists();
                ModelTree none = now;
                for (auto& kids : none.children) kids.clear();
                none.parents.clear();
                none.children.resize(1);
                ExpectAnswersAsModel(tree, none, now);
            }
            tree.Complete();
            done = now;
            ExpectAnswersAsModel(tree, done, now);
            if (HasFatalFailure()) return;
        }
    }
}

// What a node's entry is, told without making it: its kind and rules, and the bytes of the
// line it is made from, which hold its values; none for an entry kept whole, whose line
// the reader changed (a lone CR dropped) or which goes on over further lines.
void ExpectEntryWithoutMakingIt(const DictTree& tree, const std::string& what,
                                std::size_t& keptWhole) {
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> entry = tree.Entry(node);
        ASSERT_EQ(tree.HasEntry(node), entry.has_value()) << what << ", node " << node;
        if (!entry) return;
        EXPECT_EQ(tree.EntryKind(node), entry->Kind) << what << ", node " << node;
        EXPECT_EQ(&tree.EntryInfo(node), &entry->Info()) << what << ", node " << node;
        const std::string_view line = tree.EntryLine(node);
        if (line.empty()) {
            ++keptWhole;
            return;
        }
        const std::string_view values = entry->ValueText();
        EXPECT_EQ(line.find('\n'), std::string_view::npos) << what << ", node " << node;
        EXPECT_TRUE(values.data() >= line.data() &&
                    values.data() + values.size() <= line.data() + line.size())
            << what << ", node " << node;
        EXPECT_EQ(TDDEntry::OfLine(
                      *tree.Text(),
                      static_cast<std::uint32_t>(line.data() - tree.Text()->FileBytes().data()),
                      entry->Kind, entry->sqlDictionary, entry->TextPos)
                      .ValueText(),
                  values)
            << what << ", node " << node;
    });
}

TEST(DictTreeStorage, TellsANodesEntryWithoutMakingIt) {
    std::size_t keptWhole = 0;
    ExpectEntryWithoutMakingIt(LoadBytes(Cp("D=DDV7120|Торговля|\n"
                                            "T=SC14|Справочник Товары|A|SC14|1\r\n"
                                            "F=SP1|Цена\rс НДС|N|12|2\n"
                                            "F=SP2|Код|C|8|0"))
                                   ->Tree(),
                               "fixture", keptWhole);
    EXPECT_EQ(keptWhole, 1u);  // the field with a lone CR
    keptWhole = 0;
    ExpectEntryWithoutMakingIt(
        LoadBytes("D=ddSQLV7120|x\r\nT=a|b|c|d\r\nP=_1sp_c_n|d|p|{\\\r\n  SELECT 1\r\n\\}\r\n")
            ->Tree(),
        "sql fixture", keptWhole);
    EXPECT_EQ(keptWhole, 1u);  // the procedure over several lines
    for (const char* name : {"medium.dd", "small-crlf.dd", "sql-excerpt.dds"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty())
            ExpectEntryWithoutMakingIt(test::LoadPath(path)->Tree(), name, keptWhole);
    }
}

// The pieces a view measures a caption by, lowered where they say so, are the caption shown:
// a fixed caption keeps its capitals, an entry's name and description lose them, a table's
// name is trimmed before its description is added.
void ExpectPiecesMakeTheCaptions(const DictTree& tree, const std::string& what) {
    ForEachInTreeOrder(tree, [&](NodeId node) {
        std::string joined;
        tree.ForEachCaptionPiece(node, [&](std::string_view bytes, bool lowered) {
            joined += lowered ? LowerAscii(bytes) : std::string(bytes);
        });
        ASSERT_EQ(joined, tree.Caption(node)) << what << ", node " << node;
    });
}

TEST(Captions, PiecesMakeTheCaptionOfEveryKindOfNode) {
    const auto fixture =
        test::LoadBytes(Cp("D=DDV7120|Словарь SQL|\r\n"
                           "T=SC12 |Справочник Staff ABC|SC12|A|1\r\n"
                           "F=SP3|Name Of It|C|8|0\r\n"
                           "I=IDX Code|Index BY code|0|CODE,ID\r\n"
                           "T=  XY  |Odd TABLE|XY|A|1\r\n"));
    ExpectPiecesMakeTheCaptions(fixture->Tree(), "fixture");
    for (const char* name : {"medium.dd", "small-crlf.dd", "sql-excerpt.dds"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty()) ExpectPiecesMakeTheCaptions(test::LoadPath(path)->Tree(), name);
    }
}

// ---- where each table goes and how nodes are captioned ----

struct PlaceCase {
    const char* name;
    const char* file;      // UTF-8; CR LF breaks are added
    const char* expected;  // Placement(): the root's children, empty groups left out
};

std::string WithBreaks(const char* lines) {
    std::string out;
    for (const char* p = lines; *p != '\0'; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return Cp(out);
}

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class Placing : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placing, PutsEveryNodeWhereItBelongs) {
    const PlaceCase& c = GetParam();
    const auto target = LoadBytes(WithBreaks(c.file));
    EXPECT_EQ(Placement(target->Tree()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Placing,
    ::testing::Values(
        PlaceCase{"Rule1Catalog", "T=SC1|Справочник Товары|A|SC1|1\n",
                  "[Справочники]\n  [sc1 Справочник Товары]\n"},
        PlaceCase{"Rule1InsideLongerWord", "T=SC1|Справочники и Документы|A|SC1|1\n",
                  "[Справочники]\n  [sc1 Справочники и Документы]\n"},
        PlaceCase{"Rule2BeforeRule8", "T=DH1|Документ Счет|A|DH1|1\n",
                  "[Документы]\n  [dh1 Документ Счет]\n"},
        PlaceCase{"RuleOrderNotTextPlace", "T=RA1|Журнал расчетов Регистр|A|RA1|1\n",
                  "[Регистры]\n  [ra1 Журнал расчетов Регистр]\n"},
        PlaceCase{"Rule2BeforeRule3", "T=X|Регистр Документ|A|X|1\n",
                  "[Документы]\n  [x Регистр Документ]\n"},
        PlaceCase{"Rule3BeforeRule7", "T=X|Операции Регистр|A|X|1\n",
                  "[Регистры]\n  [x Операции Регистр]\n"},
        PlaceCase{"Rule6BeforeRule7", "T=X|Операции Календари|A|X|1\n",
                  "[Расчет]\n  [x Операции Календари]\n"},
        PlaceCase{"Rule1BeforeRule9", "T=X|Проводки Справочник|A|X|1\n",
                  "[Справочники]\n  [x Проводки Справочник]\n"},
        PlaceCase{"Rule1BeforeRule2InTheSameText", "T=X|Документ Справочник|A|X|1\n",
                  "[Справочники]\n  [x Документ Справочник]\n"},
        PlaceCase{"Rule4", "T=CJ1|Журнал расчетов Зарплата|A|CJ1|1\n",
                  "[Расчет]\n  [cj1 Журнал расчетов Зарплата]\n"},
        PlaceCase{"Rule5", "T=CP1|Параметры ЖР Основной|A|CP1|1\n",
                  "[Расчет]\n  [cp1 Параметры ЖР Основной]\n"},
        PlaceCase{"Rule6", "T=CL1|Календари|A|CL1|1\n", "[Расчет]\n  [cl1 Календари]\n"},
        PlaceCase{"Rule7BothCases", "T=O1|Операции|A|O1|1\nT=O2|операции|A|O2|1\n",
                  "[Бухгалтерия]\n  [o1 Операции]\n  [o2 операции]\n"},
        PlaceCase{"Rule8", "T=AC1|Счета|A|AC1|1\n", "[Бухгалтерия]\n  [ac1 Счета]\n"},
        PlaceCase{"Rule9BothCases", "T=P1|Проводки|A|P1|1\nT=P2|проводки|A|P2|1\n",
                  "[Бухгалтерия]\n  [p1 Проводки]\n  [p2 проводки]\n"},
        // Cyrillic case counts: small letters match no capitalised rule text.
        PlaceCase{"SmallLettersMissRule1", "T=SC9|справочник товаров|A|SC9|1\n",
                  "[справочник товаров]\n"},
        PlaceCase{"SmallLettersGoOnToLaterRules", "T=SC9|справочник Документ|A|SC9|1\n",
                  "[Документы]\n  [sc9 справочник Документ]\n"},
        PlaceCase{"SmallLettersMissRule8", "T=AC2|План счетов|A|AC2|1\n", "[План счетов]\n"},
        PlaceCase{"LatinLookAlikeIsNoMatch", "T=SC9|Cправочник|A|SC9|1\n", "[cправочник]\n"},
        // Without a rule, a name holding 1s puts the table under Системные.
        PlaceCase{"OneSName", "T=1SJOURN|Журналы|A|1SJOURN|1\n", "[Системные]\n  [Журналы]\n"},
        PlaceCase{"OneSInsideTheName", "T=AB1sCD|Прочее|A|X|1\nT=X1S|Ещё|A|X|1\n",
                  "[Системные]\n  [Прочее]\n  [Ещё]\n"},
        PlaceCase{"RuleBeforeOneS", "T=1SOPER|Операции|A|1SOPER|1\nT=1SDOC|Документ|A|D|1\n",
                  "[Документы]\n  [1sdoc Документ]\n[Бухгалтерия]\n  [1soper Операции]\n"},
        PlaceCase{"OneSOnlyInTheDescription", "T=ZZ|Таблица 1S|A|ZZ|1\n", "[Таблица 1s]\n"},
        PlaceCase{"OneSBeyondTheNameCut", "T=ABCDEFGHIJKLMNOPQRS1S|Прочее|A|X|1\n", "[Прочее]\n"},
        PlaceCase{"OneSAtTheNameCut", "T=ABCDEFGHIJKLMNOPQR1S|Прочее|A|X|1\n",
                  "[Системные]\n  [Прочее]\n"},
        PlaceCase{"OneAndSApart", "T=1 S|Прочее|A|X|1\n", "[Прочее]\n"},
        // Captions: the name trimmed, a blank, the description untrimmed; or the description.
        PlaceCase{"CaptionTrimsTheName", "T=  SC1   |Справочник А  |A|SC1|1\n",
                  "[Справочники]\n  [sc1 Справочник А  ]\n"},
        PlaceCase{"CaptionWithEmptyName", "T=|Справочник Пусто|A|X|1\n",
                  "[Справочники]\n  [ Справочник Пусто]\n"},
        PlaceCase{"CaptionWithoutRuleIsTheUntrimmedDescription", "T=SC9  | Прочее  |A|SC9|1\n",
                  "[ Прочее  ]\n"},
        PlaceCase{"CaptionsAreLowered", "T=SC1|Справочник ABC|A|SC1|1\nF=CoDe|x|c|1|0\n",
                  "[Справочники]\n  [sc1 Справочник abc]\n    [code]\n"},
        PlaceCase{"FieldAndIndexCaptionsKeepTheirBlanks",
                  "T=SC1|Справочник|A|SC1|1\nF=CODE   |Код|C|8|0\nI=IDX  |Индекс|1|CODE|IDX\n",
                  "[Справочники]\n  [sc1 Справочник]\n    [code   ]\n    [idx  ]\n"},
        // Owners.
        PlaceCase{"FieldsBeforeAnyTableOrHeaderMakeNoNodes",
                  "F=A|x|c|1|0\nI=B|x|1|a|b\nT=SC1|Справочник|A|SC1|1\nF=C|x|c|1|0\n",
                  "[Справочники]\n  [sc1 Справочник]\n    [c]\n"},
        PlaceCase{"FieldsAfterTheHeaderGoUnderTheRoot",
                  "D=V|d|\nF=A|x|c|1|0\nI=B|x|1|a|b\nT=SC1|Справочник|A|SC1|1\n",
                  "[Справочники]\n  [sc1 Справочник]\n[a]\n[b]\n"},
        PlaceCase{"HeaderBetweenTables",
                  "T=SC1|Справочник А|A|SC1|1\nF=A|x|c|1|0\nD=V|d|\nF=B|x|c|1|0\n"
                  "T=SC2|Справочник Б|A|SC2|1\nF=C|x|c|1|0\n",
                  "[Справочники]\n  [sc1 Справочник А]\n    [a]\n  [sc2 Справочник Б]\n"
                  "    [c]\n[b]\n"},
        PlaceCase{"IdenticalTablesAreTwoNodes",
                  "T=SC1|Справочник|A|SC1|1\nF=A|x|c|1|0\nT=SC1|Справочник|A|SC1|1\nF=B|x|c|1|0\n",
                  "[Справочники]\n  [sc1 Справочник]\n    [a]\n  [sc1 Справочник]\n    [b]\n"},
        PlaceCase{"FieldsFollowTheirTableAcrossGroups",
                  "T=SC1|Справочник|A|SC1|1\nT=ZZ|Прочее|A|ZZ|1\nF=A|x|c|1|0\n"
                  "T=1SX|Системная|A|1SX|1\nI=B|x|1|a|b\n",
                  "[Системные]\n  [Системная]\n    [b]\n[Справочники]\n  [sc1 Справочник]\n"
                  "[Прочее]\n  [a]\n"},
        PlaceCase{"CommentsDoNotChangeTheOwner",
                  "T=SC1|Справочник|A|SC1|1\n#T=SC2|Справочник|A|SC2|1\n\nF=A|x|c|1|0\n",
                  "[Справочники]\n  [sc1 Справочник]\n    [a]\n"}),
    [](const auto& tc) { return tc.param.name; });

TEST(Placing, TablesWithoutRuleHangOnTheRootAfterEverythingThere) {
    const auto target = LoadBytes(WithBreaks(
        "D=V|d|\nF=HF|x|c|1|0\nT=X1|Прочее|A|X1|1\nF=XF|x|c|1|0\nT=SC1|Справочник|A|SC1|1\n"
        "T=X2|Ещё|A|X2|1\n"));
    EXPECT_EQ(Outline(target->Tree(), Root(target->Tree())),
              "[Словарь данных]\n"
              "  [Системные]\n"
              "  [Справочники]\n"
              "    [sc1 Справочник]\n"
              "  [Документы]\n"
              "  [Регистры]\n"
              "  [Расчет]\n"
              "  [Бухгалтерия]\n"
              "  [hf]\n"
              "  [Прочее]\n"
              "    [xf]\n"
              "  [Ещё]\n");
    EXPECT_EQ(target->Expanded(), std::vector<NodeId>{Root(target->Tree())});
}

// Only the 64 characters kept of the description are searched for the rule texts.
TEST(Placing, RuleTextMustLieWithinTheSixtyFourCharactersKept) {
    for (const std::size_t filler : {54u, 55u, 58u}) {
        SCOPED_TRACE(filler);
        std::string descr;
        for (std::size_t i = 0; i < filler; ++i) descr += "я";
        descr += "Справочник";
        const auto target = LoadBytes(Cp("T=SC9|" + descr + "|A|SC9|1"));
        std::string kept;
        for (std::size_t i = 0; i < filler; ++i) kept += "я";
        kept += std::string("Справочник").substr(0, 2 * (64 - filler));  // two bytes a letter
        EXPECT_EQ(Placement(target->Tree()),
                  filler == 54 ? "[Справочники]\n  [sc9 " + kept + "]\n" : "[" + kept + "]\n");
    }
}

TEST(Placing, FileWithoutHeaderLeavesTheRootWithoutEntry) {
    const auto target = LoadBytes("T=X|y|a|b|c\r\n");
    EXPECT_FALSE(target->Tree().Entry(Root(target->Tree())));
}

}  // namespace
}  // namespace orvalen
