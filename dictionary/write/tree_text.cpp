#include "write/tree_text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace orvalen {
namespace {

void AddSteps(const DictTree& tree, NodeId node, int depth, int wholeDepth,
              std::vector<TreeTextStep>& steps) {
    bool first = true;
    tree.ForEachChild(node, [&](NodeId child) {
        if (depth == wholeDepth) {
            steps.push_back({child, depth, TreeTextStep::kSubtree, first});
        } else {
            steps.push_back({child, depth, TreeTextStep::kEnter, first});
            AddSteps(tree, child, depth + 1, wholeDepth, steps);
            steps.push_back({child, depth, TreeTextStep::kLeave, first});
        }
        first = false;
    });
}

// A part of one stretch's text kept until its turn: a sink's whole block, or a piece larger
// than a block.
struct Kept {
    std::unique_ptr<char[]> block;
    std::size_t used = 0;
    std::string text;
    std::string_view View() const {
        return block ? std::string_view(block.get(), used) : std::string_view(text);
    }
};

// What the threads of one WriteInOrder share.
struct Shared {
    explicit Shared(std::size_t count) : texts(count), done(count) {}
    std::mutex mutex;
    // Two, so that a text done wakes only the output, and a text handed on only the writers:
    // a wake-up of every thread for each would cost more than the writing.
    std::condition_variable handedOn;      // for the writers: handed moved on, or stop
    std::condition_variable turn;          // for a text gone straight: its turn came, or stop
    std::condition_variable written;       // for the output: the text it waits for is done, or stop
    std::size_t waiting = 0;               // writers waiting on handedOn
    std::size_t waitingTurn = 0;           // writers waiting on turn
    std::vector<std::vector<Kept>> texts;  // done, not yet handed on
    std::vector<bool> done;
    // Blocks handed on, kept for reuse: their pages are in memory already.
    std::vector<std::unique_ptr<char[]>> spare;
    std::size_t taken = 0;   // the next to write
    std::size_t handed = 0;  // the next to hand on
    bool stop = false;
    std::exception_ptr failure;

    std::unique_ptr<char[]> SpareBlock() {
        {
            const std::lock_guard lock(mutex);
            if (!spare.empty()) {
                std::unique_ptr<char[]> block = std::move(spare.back());
                spare.pop_back();
                return block;
            }
        }
        return std::make_unique_for_overwrite<char[]>(TextSink::kBlock);
    }
    // Under the mutex.
    void GiveBack(std::vector<Kept>& kept) {
        constexpr std::size_t kSpareAtMost = 64;
        for (Kept& part : kept)
            if (part.block && spare.size() < kSpareAtMost) spare.push_back(std::move(part.block));
        kept.clear();
    }
};

// A stop that ends the threads still writing: no failure of theirs.
struct Stopped {};

// One stretch's text, its blocks kept whole until its turn; a text that grows past kKept waits
// for its turn and then goes straight to the output, so that a huge value costs no copy of it.
class OrderedSink final : public TextSink {
  public:
    static constexpr std::size_t kKept = std::size_t{4} << 20;

    OrderedSink(Shared& shared, std::size_t k, TextSink& out) : shared_(shared), k_(k), out_(out) {}
    std::vector<Kept>& KeptText() { return kept_; }

  protected:
    void Hand(std::unique_ptr<char[]>& block, std::size_t used) override {
        if (straight_ || size_ + used > kKept) {
            Write({block.get(), used});
            return;
        }
        kept_.push_back({std::move(block), used, {}});
        size_ += used;
        block = shared_.SpareBlock();
    }
    void Write(std::string_view piece) override {
        if (!straight_ && size_ + piece.size() <= kKept) {
            kept_.push_back({nullptr, 0, std::string(piece)});
            size_ += piece.size();
            return;
        }
        if (!straight_) {
            std::unique_lock lock(shared_.mutex);
            ++shared_.waitingTurn;
            shared_.turn.wait(lock, [&] { return shared_.stop || shared_.handed == k_; });
            --shared_.waitingTurn;
            if (shared_.stop) throw Stopped{};
            // Every text before this one is out, and the output waits for this one: it is
            // this thread's until it says it is done.
            straight_ = true;
            lock.unlock();
            std::vector<std::string_view> views;
            for (const Kept& part : kept_) views.push_back(part.View());
            out_.WriteThrough(views.data(), views.size());
            const std::lock_guard relock(shared_.mutex);
            shared_.GiveBack(kept_);
        }
        out_.WriteThrough(piece);
    }

  private:
    Shared& shared_;
    std::size_t k_;
    TextSink& out_;
    std::vector<Kept> kept_;
    std::size_t size_ = 0;
    bool straight_ = false;
};

}  // namespace

std::vector<TreeTextStep> TreeTextSteps(const DictTree& tree, int wholeDepth) {
    std::vector<TreeTextStep> steps;
    AddSteps(tree, kNoNode, 0, wholeDepth, steps);
    return steps;
}

namespace {

// A writer's turns: the next text not yet taken, while no more than ahead are done and not
// yet handed on, written into a sink of its own; until none is left or the writing stops.
void WriteTexts(Shared& shared, std::size_t count, std::size_t ahead,
                const std::function<void(std::size_t, TextSink&)>& write, TextSink& out) {
    for (;;) {
        std::size_t k = 0;
        {
            std::unique_lock lock(shared.mutex);
            ++shared.waiting;
            shared.handedOn.wait(lock, [&] {
                return shared.stop || shared.taken == count || shared.taken < shared.handed + ahead;
            });
            --shared.waiting;
            if (shared.stop || shared.taken == count) return;
            k = shared.taken++;
        }
        OrderedSink sink(shared, k, out);
        try {
            write(k, sink);
            sink.Flush();
        } catch (const Stopped&) {
            return;
        } catch (...) {
            const std::lock_guard lock(shared.mutex);
            if (!shared.failure) shared.failure = std::current_exception();
            shared.stop = true;
            shared.handedOn.notify_all();
            shared.turn.notify_all();
            shared.written.notify_one();
            return;
        }
        const std::lock_guard lock(shared.mutex);
        shared.texts[k] = std::move(sink.KeptText());
        shared.done[k] = true;
        if (k == shared.handed) shared.written.notify_one();
    }
}

// The texts handed on to out in their order, each as soon as it is done, until all are or the
// writing stops.
void HandOn(Shared& shared, std::size_t count, TextSink& out) {
    std::vector<std::string_view> views;
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<Kept> text;
        {
            std::unique_lock lock(shared.mutex);
            shared.written.wait(lock, [&] { return shared.stop || shared.done[k]; });
            if (!shared.done[k]) break;
            text = std::move(shared.texts[k]);
        }
        views.clear();
        for (const Kept& part : text) views.push_back(part.View());
        out.WriteThrough(views.data(), views.size());
        // One more text may be written; the one whose turn it is may go straight out.
        const std::lock_guard lock(shared.mutex);
        shared.handed = k + 1;
        shared.GiveBack(text);
        if (shared.waiting > 0) shared.handedOn.notify_one();
        if (shared.waitingTurn > 0) shared.turn.notify_all();
    }
}

}  // namespace

void WriteInOrder(std::size_t count, const std::function<void(std::size_t, TextSink&)>& write,
                  TextSink& out) {
    const std::size_t workers =
        std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    if (workers <= 1) {
        for (std::size_t k = 0; k < count; ++k) write(k, out);
        return;
    }
    Shared shared(count);
    // Texts done but not yet handed on are held: a few for each thread, however long the tree.
    const std::size_t ahead = workers + 2;
    const auto work = [&] { WriteTexts(shared, count, ahead, write, out); };
    std::vector<std::jthread> threads;
    // However the handing on ends (a write to out that fails), the threads stop and are joined.
    struct Stopper {
        Shared& shared;
        std::vector<std::jthread>& threads;
        ~Stopper() {
            {
                const std::lock_guard lock(shared.mutex);
                shared.stop = true;
                shared.handedOn.notify_all();
                shared.turn.notify_all();
            }
            threads.clear();
        }
    } stopper{shared, threads};
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: those there are do the rest
        }
    }
    if (threads.empty()) {
        // None to be had: this one writes them all.
        for (std::size_t k = 0; k < count; ++k) write(k, out);
        return;
    }
    HandOn(shared, count, out);
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.failure) std::rethrow_exception(shared.failure);
    }
}

}  // namespace orvalen
