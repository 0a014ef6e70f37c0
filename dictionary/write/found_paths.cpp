#include "write/found_paths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/free_memory.h"
#include "base/in_parallel.h"
#include "find/dd_find.h"
#include "write/terminal_text.h"
#include "write/tree_text.h"

namespace orvalen {
namespace {

// The lists a match goes to, in the order they are written: a copy of a table or member named
// exactly, a member whose name begins with what follows the dot, then the ranks of the bar.
enum List { kCopyNamed, kCopyBegun, kNameIs, kNameBegins, kTableDescr, kOther, kLists };
using Lists = std::array<std::vector<NodeId>, kLists>;

// The query as the bar matches it: trimmed and folded, and the ways a copy (table.member)
// splits it at its dots.
struct Query {
    std::string folded;
    struct Split {
        std::string_view owner;
        std::string_view member;
    };
    std::vector<Split> splits;
};

// FoldCp1251 of each byte, looked up: every name and description of the dictionary is folded.
void Fold(std::string_view text, std::string& out) {
    static const auto folded = [] {
        std::array<char, 256> made{};
        for (unsigned b = 0; b < 256; ++b)
            made[b] = static_cast<char>(FoldCp1251(static_cast<unsigned char>(b)));
        return made;
    }();
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = folded[static_cast<unsigned char>(text[i])];
}

// Sorts one stretch of the tree's entries into the lists, as the bar's index takes them: the
// tree's entries but the header with a name or a description, a table's own members those
// right after it whose parent it is.
class Sorter {
  public:
    Sorter(const DictTree& tree, const Query& query, Lists& lists)
        : tree_(tree), query_(query), lists_(lists) {}

    void Visit(NodeId node) {
        if (!tree_.HasEntry(node) || tree_.EntryKind(node) == dkHeader) return;
        const std::optional<TDDEntry> e = tree_.Entry(node);
        const std::string_view rawName = TrimControls(e->Raw(TDDField::Name));
        // A table's full name, where the file gives one, holds its description and more.
        fullName_ = e->Kind == dkTable ? e->FullName() : std::string();
        const std::string_view rawDescr =
            fullName_.empty() ? TrimControls(e->Raw(TDDField::Descr)) : std::string_view(fullName_);
        if (rawName.empty() && rawDescr.empty()) return;
        Fold(rawName, name_);
        Fold(rawDescr, descr_);
        const std::string& q = query_.folded;
        bool copied = false;  // in a copy's lists: no rank of its own
        if (e->Kind == dkTable) {
            lastTable_ = node;
            inRun_ = true;
            const std::string_view sqlName = e->sqlDictionary
                                                 ? TrimControls(e->Raw(TDDField::SQLTableName))
                                                 : std::string_view();
            // The bar keeps at most 255 bytes of the name a copy gives.
            Fold((sqlName.empty() ? rawName : sqlName).substr(0, 255), copy_);
            if (!sqlName.empty() && copy_ == q) {
                lists_[kCopyNamed].push_back(node);
                copied = true;
            }
        } else if (inRun_ && lastTable_ != kNoNode && tree_.Parent(node) == lastTable_) {
            if (KindInfo(e->Kind).keyedByTable) copied = Member(node);
        } else {
            inRun_ = false;
        }
        if (copied) return;
        const bool inName = name_.find(q) != std::string::npos;
        if (!inName && descr_.find(q) == std::string::npos) return;
        List list = kOther;
        if (name_.starts_with(q))
            list = name_.size() == q.size() ? kNameIs : kNameBegins;
        else if (e->Kind == dkTable && descr_.find(q) != std::string::npos)
            list = kTableDescr;
        lists_[list].push_back(node);
    }

  private:
    // A member of the table just taken: named or begun by a split of the query whose owner is
    // the table's copy.
    bool Member(NodeId node) {
        bool named = false;
        bool begun = false;
        for (const Query::Split& split : query_.splits) {
            if (split.owner != copy_) continue;
            if (!split.member.empty() && name_ == split.member)
                named = true;
            else if (!name_.empty() && name_.starts_with(split.member))
                begun = true;
        }
        if (named)
            lists_[kCopyNamed].push_back(node);
        else if (begun)
            lists_[kCopyBegun].push_back(node);
        return named || begun;
    }

    const DictTree& tree_;
    const Query& query_;
    Lists& lists_;
    NodeId lastTable_ = kNoNode;
    bool inRun_ = false;  // the entries since the last table are all its children
    std::string name_;
    std::string descr_;
    std::string fullName_;
    std::string copy_;  // the last table's, folded
};

// NodePath(tree, node) into path, from a buffer kept from one to the next.
void MakePath(const DictTree& tree, NodeId node, std::vector<NodeId>& chain, std::string& caption,
              std::string& path) {
    chain.clear();
    for (NodeId n = node; n != kNoNode; n = tree.Parent(n)) chain.push_back(n);
    path.clear();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += " / ";
        caption.clear();
        tree.ForEachCaptionPiece(*it, [&](std::string_view bytes, bool lowered) {
            const std::size_t from = caption.size();
            caption.append(bytes);
            if (lowered)
                for (std::size_t i = from; i < caption.size(); ++i)
                    caption[i] = LowerAscii(caption[i]);
        });
        path += TrimControls(caption);
    }
}

}  // namespace

void WriteFoundPaths(const DictTree& tree, std::string_view queryCp1251, TextSink& out) {
    Query query;
    const std::string_view trimmed = TrimControls(queryCp1251);
    if (trimmed.empty() || trimmed.find('\n') != std::string_view::npos) return;
    Fold(trimmed, query.folded);
    const std::string_view q = query.folded;
    for (std::size_t dot = q.find('.'); dot != std::string_view::npos; dot = q.find('.', dot + 1))
        if (dot > 0 && q.size() - dot - 1 <= limits::kName)
            query.splits.push_back({q.substr(0, dot), q.substr(dot + 1)});

    // The tables' stretches sorted on several threads, each into lists of its own, joined in
    // order after: tree order within each list, as one walk would have them.
    // A stretch begins with what has no table before it in the stretch: unless a table stands
    // above the tables' level, which no load makes, where the tree is then walked as one.
    const std::vector<TreeTextStep> steps = TreeTextSteps(tree, 2);
    const bool tableAbove = std::any_of(steps.begin(), steps.end(), [&](const TreeTextStep& s) {
        return s.what == TreeTextStep::kEnter && tree.HasEntry(s.node) &&
               tree.EntryKind(s.node) == dkTable;
    });
    const std::size_t kStretch = tableAbove ? std::max<std::size_t>(steps.size(), 1) : 256;
    const std::size_t stretches = (steps.size() + kStretch - 1) / kStretch;
    std::vector<Lists> sorted(stretches);
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::max<std::size_t>(stretches, 1));
    InParallel(workers, [&](std::size_t) {
        SubtreeWalker walker(tree);
        for (std::size_t k = next++; k < stretches; k = next++) {
            Sorter sorter(tree, query, sorted[k]);
            const std::size_t end = std::min(steps.size(), (k + 1) * kStretch);
            for (std::size_t s = k * kStretch; s < end; ++s) {
                const TreeTextStep& step = steps[s];
                if (step.what == TreeTextStep::kEnter) sorter.Visit(step.node);
                if (step.what != TreeTextStep::kSubtree) continue;
                walker.Walk(
                    step.node, step.depth, step.first,
                    [&](NodeId node, int, bool) { sorter.Visit(node); }, [](NodeId, int) {});
            }
        }
    });
    std::vector<NodeId> found;
    for (int list = 0; list < kLists; ++list)
        for (const Lists& lists : sorted)
            found.insert(found.end(), lists[list].begin(), lists[list].end());
    FreeMemory(sorted);

    constexpr std::size_t kPaths = 4096;
    WriteInOrder((found.size() + kPaths - 1) / kPaths,
                 [&](std::size_t k, TextSink& sink) {
                     std::vector<NodeId> chain;
                     std::string caption;
                     std::string path;
                     const std::size_t end = std::min(found.size(), (k + 1) * kPaths);
                     for (std::size_t i = k * kPaths; i < end; ++i) {
                         MakePath(tree, found[i], chain, caption, path);
                         // A last caption that is empty leaves the path ending in its separator's
                         // blank.
                         AppendTerminalText(WithoutTrailingBlanks(path), sink);
                         sink += '\n';
                     }
                 },
                 out);
    out.Flush();
}

}  // namespace orvalen
