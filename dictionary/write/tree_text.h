#pragma once
// A tree written as text in tree order, the tables' subtrees on several threads: each thread
// writes a stretch of tables into a text of its own, and the texts go out in order as they are
// done, a few stretches ahead at most, so that the output flows at once and costs a few blocks.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/text_sink.h"
#include "model/dd_tree.h"

namespace orvalen {

// One step of the walk: a node above the tables, entered or left, or a subtree walked whole.
struct TreeTextStep {
    enum What : std::uint8_t { kEnter, kLeave, kSubtree };
    NodeId node;
    int depth;
    What what;
    bool first;  // the first of its parent's children
};

// The steps of a walk in tree order: the nodes above wholeDepth entered and left, those at it
// walked whole.
std::vector<TreeTextStep> TreeTextSteps(const DictTree& tree, int wholeDepth);

// write(k, sink) for k from 0 to count - 1, on several threads, what each writes handed to
// out in the order of k. The first failure is thrown once all threads have ended.
void WriteInOrder(std::size_t count, const std::function<void(std::size_t, TextSink&)>& write,
                  TextSink& out);

// The tree written by writers made by make(), one for each stretch: writer.Enter(node, depth,
// first, sink) for each node in tree order, writer.Leave(node, depth, sink) once its children
// are written.
template <typename MakeWriter>
void WriteTreeText(const DictTree& tree, MakeWriter&& make, TextSink& out) {
    // The tables are two below the top; the root and the groups above them are few.
    const std::vector<TreeTextStep> steps = TreeTextSteps(tree, 2);
    constexpr std::size_t kStretch = 128;  // steps, each mostly a table with its members
    const std::size_t count = (steps.size() + kStretch - 1) / kStretch;
    WriteInOrder(
        count,
        [&](std::size_t k, TextSink& sink) {
            auto writer = make();
            SubtreeWalker walker(tree);
            const std::size_t end = std::min(steps.size(), (k + 1) * kStretch);
            for (std::size_t s = k * kStretch; s < end; ++s) {
                const TreeTextStep& step = steps[s];
                switch (step.what) {
                    case TreeTextStep::kEnter:
                        writer.Enter(step.node, step.depth, step.first, sink);
                        break;
                    case TreeTextStep::kLeave:
                        writer.Leave(step.node, step.depth, sink);
                        break;
                    case TreeTextStep::kSubtree:
                        walker.Walk(
                            step.node, step.depth, step.first,
                            [&](NodeId node, int depth, bool first) {
                                writer.Enter(node, depth, first, sink);
                            },
                            [&](NodeId node, int depth) { writer.Leave(node, depth, sink); });
                        break;
                }
            }
        },
        out);
}

}  // namespace orvalen
