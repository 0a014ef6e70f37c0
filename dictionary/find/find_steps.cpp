#include "find/find_steps.h"

#include <algorithm>

namespace orvalen {

namespace {

bool Contains(const std::vector<NodeId>& nodes, NodeId node) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

}  // namespace

void FindSteps::Clear() {
    matches_.clear();
    text_.clear();
    opened_.clear();
}

void FindSteps::SetQuery(const DictFinder& finder, const std::string& text, bool fresh) {
    // More letters typed: the new matches are among the old ones.
    const bool extends = !fresh && !text_.empty() && !text.empty() && text.starts_with(text_);
    if (extends)
        matches_ = finder.Refine(matches_, text);
    else if (text.empty())
        matches_.clear();
    else
        matches_ = finder.Find(text);
    text_ = text;
    more_.clear();
}

void FindSteps::SetMoreMatches(const DictFinder& finder, const std::vector<NodeId>& nodes) {
    std::vector<NodeId> found = finder.Nodes(matches_);
    std::sort(found.begin(), found.end());
    more_.clear();
    for (const NodeId node : nodes)
        if (!std::binary_search(found.begin(), found.end(), node)) more_.push_back(node);
}

std::size_t FindSteps::IndexOf(const DictFinder& finder, NodeId node) const {
    if (node == kNoNode) return matches_.size();
    std::size_t at = 0;
    while (at < Count() && At(finder, at) != node) ++at;
    return at;
}

NodeId FindSteps::Target(const DictFinder& finder, NodeId current, int step) const {
    const std::size_t count = Count();
    if (count == 0) return kNoNode;
    const std::size_t at = IndexOf(finder, current);
    std::size_t target = 0;
    if (at == count)
        target = step > 0 ? 0 : count - 1;
    else
        target = step > 0 ? (at + 1) % count : (at + count - 1) % count;
    return At(finder, target);
}

FindSteps::Reveal FindSteps::PlanReveal(const DictTree& tree, NodeId target,
                                        const std::function<bool(NodeId)>& isExpanded) {
    return PlanReveal([&tree](NodeId node) { return tree.Parent(node); }, target, isExpanded);
}

FindSteps::Reveal FindSteps::PlanReveal(const std::function<NodeId(NodeId)>& parentOf,
                                        NodeId target,
                                        const std::function<bool(NodeId)>& isExpanded) {
    std::vector<NodeId> ancestors;  // from the parent up
    for (NodeId n = parentOf(target); n != kNoNode; n = parentOf(n)) ancestors.push_back(n);
    std::vector<NodeId> previous = std::move(opened_);
    opened_.clear();
    Reveal plan;
    // From the top down, as a person opens them; what the step before opened stays this
    // step's to close.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        const bool ours = Contains(previous, *it);
        if (!ours && isExpanded(*it)) continue;
        if (!ours) plan.open.push_back(*it);
        opened_.push_back(*it);
    }
    for (auto it = previous.rbegin(); it != previous.rend(); ++it)
        if (!Contains(ancestors, *it)) plan.close.push_back(*it);
    return plan;
}

void FindSteps::UserChanged(const DictTree& tree, NodeId node, bool subtree) {
    UserChanged([&tree](NodeId n) { return tree.Parent(n); }, node, subtree);
}

void FindSteps::UserChanged(const std::function<NodeId(NodeId)>& parentOf, NodeId node,
                            bool subtree) {
    const auto within = [&](NodeId n) {
        if (n == node) return true;
        if (!subtree) return false;
        for (NodeId p = parentOf(n); p != kNoNode; p = parentOf(p))
            if (p == node) return true;
        return false;
    };
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(), within), opened_.end());
}

}  // namespace orvalen
