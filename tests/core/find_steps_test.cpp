// Stepping through find matches over a tree's expansion: the targets, wrapping, and which nodes a
// step opens and the next one closes again.

#include "find/find_steps.h"

#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace orvalen {
namespace {

using namespace orvalen::test;

class FindStepsTest : public ::testing::Test {
  protected:
    void SetUp() override { loaded = LoadPath(ORVALEN_SAMPLE); }
    const DictTree& Tree() const { return loaded->Tree(); }
    NodeId Group(const char* caption) const { return Child(Root(Tree()), caption); }
    // The child whose caption's first word is name (UTF-8).
    NodeId Child(NodeId parent, const std::string& name) const {
        for (NodeId n : Children(Tree(), parent)) {
            const std::string text = Utf(Tree().Caption(n)) + ' ';
            if (text.starts_with(name + ' ')) return n;
        }
        return kNoNode;
    }
    // Applies a step's plan as the view does, and gives what it opened.
    FindSteps::Reveal Step(NodeId target) {
        const FindSteps::Reveal plan =
            steps.PlanReveal(Tree(), target, [&](NodeId n) { return expanded.contains(n); });
        for (NodeId n : plan.open) expanded.insert(n);
        for (NodeId n : plan.close) expanded.erase(n);
        return plan;
    }

    std::unique_ptr<RecordingTarget> loaded;
    FindSteps steps;
    std::set<NodeId> expanded;
};

TEST_F(FindStepsTest, StepsWrapAroundTheRankedMatches) {
    const DictFinder finder(Tree());
    steps.SetQuery(finder, "sc14.", true);
    ASSERT_EQ(steps.Count(), 6u);
    const NodeId first = steps.Target(finder, kNoNode, +1);
    const NodeId last = steps.Target(finder, kNoNode, -1);
    EXPECT_EQ(steps.IndexOf(finder, first), 0u);
    EXPECT_EQ(steps.IndexOf(finder, last), 5u);
    EXPECT_EQ(steps.Target(finder, last, +1), first);
    EXPECT_EQ(steps.Target(finder, first, -1), last);
    EXPECT_EQ(steps.IndexOf(finder, Root(Tree())), steps.Count());  // no match
    // Typed on, the matches are refined; a fresh index finds them anew.
    steps.SetQuery(finder, "sc14.sp1", false);
    FindSteps found;
    found.SetQuery(finder, "sc14.sp1", true);
    EXPECT_EQ(steps.Count(), found.Count());
    EXPECT_EQ(steps.Target(finder, kNoNode, +1), found.Target(finder, kNoNode, +1));
    EXPECT_LT(steps.Count(), 6u);
    steps.SetQuery(finder, "", false);
    EXPECT_EQ(steps.Count(), 0u);
    EXPECT_EQ(steps.Target(finder, first, +1), kNoNode);
    steps.SetQuery(finder, "sc14.", true);
    EXPECT_EQ(steps.Count(), 6u);
}

TEST_F(FindStepsTest, AStepClosesWhatTheStepBeforeOpened) {
    expanded.insert(Root(Tree()));  // as after a load
    const NodeId catalogs = Group("Справочники");
    const NodeId sc14 = Child(catalogs, "sc14");
    const NodeId field = Children(Tree(), sc14).front();
    const NodeId documents = Group("Документы");
    const NodeId dh52 = Child(documents, "dh52");
    const NodeId other = Children(Tree(), dh52).front();

    EXPECT_EQ(Step(field).open, (std::vector<NodeId>{catalogs, sc14}));
    EXPECT_EQ(steps.Opened(), (std::vector<NodeId>{catalogs, sc14}));
    const FindSteps::Reveal second = Step(other);
    EXPECT_EQ(second.open, (std::vector<NodeId>{documents, dh52}));
    EXPECT_EQ(second.close, (std::vector<NodeId>{sc14, catalogs}));  // deepest first
    // Back to sc14's field: dh52 closes, its group the user then took stays.
    steps.UserChanged(Tree(), documents, false);
    const FindSteps::Reveal third = Step(field);
    EXPECT_EQ(third.close, (std::vector<NodeId>{dh52}));
    EXPECT_TRUE(expanded.contains(documents));
    // A subtree the user opened or closed as a whole is the user's.
    steps.UserChanged(Tree(), catalogs, true);
    EXPECT_TRUE(steps.Opened().empty());
    EXPECT_TRUE(Step(other).close.empty());
    steps.Clear();
    EXPECT_TRUE(steps.Opened().empty());
}

}  // namespace
}  // namespace orvalen
