#pragma once
// Stepping through the matches of a find: the matches of the query, best first; which one a
// step from the current node goes to; and which nodes a step must open to show its match and
// close again at the next step, over the tree's expansion state as the view reports it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "find/dd_find.h"

namespace orvalen {

class FindSteps {
  public:
    // A new tree: no matches, no query, nothing opened by a step.
    void Clear();
    // The matches of text (Windows-1251, trimmed) in finder's index. A text that extends the
    // last one refines its matches, unless fresh says that finder is not the index they came
    // from.
    void SetQuery(const DictFinder& finder, const std::string& text, bool fresh);
    // Nodes that match beside the finder's, after them (what a configuration's names match):
    // those among the finder's matches are left out. A new query drops them.
    void SetMoreMatches(const DictFinder& finder, const std::vector<NodeId>& nodes);
    std::size_t Count() const { return matches_.size() + more_.size(); }
    // The place of node among the matches, Count() when it is none.
    std::size_t IndexOf(const DictFinder& finder, NodeId node) const;
    // The match a step (+1 next, -1 previous) from current goes to, wrapping around; from a
    // node that is no match, the first or the last. kNoNode when there are no matches.
    NodeId Target(const DictFinder& finder, NodeId current, int step) const;

    // What a step to target does to the tree: the nodes to open, top down, before it is
    // selected, and those to close after, deepest first: the ones the step before opened and
    // this one does not need. What is open already stays open.
    struct Reveal {
        std::vector<NodeId> open;
        std::vector<NodeId> close;
    };
    Reveal PlanReveal(const DictTree& tree, NodeId target,
                      const std::function<bool(NodeId)>& isExpanded);
    // The same over the parents parentOf gives, for a view that shows nodes beyond the tree's.
    Reveal PlanReveal(const std::function<NodeId(NodeId)>& parentOf, NodeId target,
                      const std::function<bool(NodeId)>& isExpanded);
    // A node the user opened or closed (with all beneath it when subtree is set) is the user's
    // from then on: no step closes it.
    void UserChanged(const DictTree& tree, NodeId node, bool subtree);
    void UserChanged(const std::function<NodeId(NodeId)>& parentOf, NodeId node, bool subtree);
    const std::vector<NodeId>& Opened() const { return opened_; }

  private:
    NodeId At(const DictFinder& finder, std::size_t at) const {
        return at < matches_.size() ? finder.Node(matches_[at]) : more_[at - matches_.size()];
    }
    std::vector<DictFinder::Match> matches_;  // best first
    std::vector<NodeId> more_;
    std::string text_;            // the query they answer; empty when it matches nothing
    std::vector<NodeId> opened_;  // by the last step, top down
};

}  // namespace orvalen
