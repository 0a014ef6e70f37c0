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
    // Apart, so that a text handed on wakes only the writers, and only the last the caller: a
    // wake-up of every thread for each would cost more than the writing.
    std::condition_variable handedOn;      // for the writers: handed moved on, or stop
    std::condition_variable turn;          // for a text gone straight: its turn came, or stop
    std::condition_variable finished;      // for the caller: every text handed on, or stop
    std::size_t waiting = 0;               // writers waiting on handedOn
    std::size_t waitingTurn = 0;           // writers waiting on turn
    std::vector<std::vector<Kept>> texts;  // done, not yet handed on
    std::vector<bool> done;
    // Blocks handed on, kept for reuse: their pages are in memory already.
    std::vector<std::unique_ptr<char[]>> spare;
    std::size_t taken = 0;   // the next to write
    std::size_t handed = 0;  // the next to hand on
    bool writing = false;    // a thread hands texts on to the output
    bool stop = false;
    std::exception_ptr failure;

    // Up to n spare blocks moved to a writer's own, under the mutex.
    void TakeSpares(std::vector<std::unique_ptr<char[]>>& to, std::size_t n) {
        const std::lock_guard lock(mutex);
        while (n-- > 0 && !spare.empty()) {
            to.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
    // Under the mutex. Every block is kept until the writing ends: no more are ever made than
    // the texts held at once fill, and a block freed would be a block faulted in again.
    void GiveBack(std::vector<Kept>& kept) {
        for (Kept& part : kept)
            if (part.block) spare.push_back(std::move(part.block));
        kept.clear();
    }
};

// A writer's blocks to gather into, taken from the spares a few at a time, so that a block
// costs no lock of its own.
class Blocks {
  public:
    explicit Blocks(Shared& shared) : shared_(shared) {}
    std::unique_ptr<char[]> Take() {
        constexpr std::size_t kAtOnce = 8;
        if (own_.empty()) shared_.TakeSpares(own_, kAtOnce);
        if (own_.empty()) return std::make_unique_for_overwrite<char[]>(TextSink::kBlock);
        std::unique_ptr<char[]> block = std::move(own_.back());
        own_.pop_back();
        return block;
    }
    void Give(std::unique_ptr<char[]> block) {
        if (block) own_.push_back(std::move(block));
    }

  private:
    Shared& shared_;
    std::vector<std::unique_ptr<char[]>> own_;
};

// A stop that ends the threads still writing: no failure of theirs.
struct Stopped {};

// One stretch's text, its blocks kept whole until its turn; a text that grows past kKept waits
// for its turn and then goes straight to the output, so that a huge value costs no copy of it.
class OrderedSink final : public TextSink {
  public:
    static constexpr std::size_t kKept = std::size_t{4} << 20;

    OrderedSink(Shared& shared, Blocks& blocks, std::size_t k, TextSink& out)
        : TextSink(blocks.Take()), shared_(shared), blocks_(blocks), k_(k), out_(out) {}
    std::vector<Kept>& KeptText() { return kept_; }
    // Once flushed: the block it gathered into, for the next sink of this writer.
    void GiveBlock() { blocks_.Give(ReleaseBlock()); }

  protected:
    void Hand(std::unique_ptr<char[]>& block, std::size_t used) override {
        if (straight_ || size_ + used > kKept) {
            Write({block.get(), used});
            return;
        }
        kept_.push_back({std::move(block), used, {}});
        size_ += used;
        block = blocks_.Take();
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
    Blocks& blocks_;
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

// Hands on to out, in order, the texts done from the one whose turn it is, by the thread that
// finished that one: no thread waits to be woken for it. Under the mutex (lock), which it lets go
// while it writes; out is this thread's alone meanwhile (writing).
void HandOnDone(Shared& shared, std::size_t count, std::unique_lock<std::mutex>& lock,
                TextSink& out) {
    shared.writing = true;
    std::vector<std::string_view> views;
    while (!shared.stop && shared.handed < count && shared.done[shared.handed]) {
        std::vector<Kept> text = std::move(shared.texts[shared.handed]);
        lock.unlock();
        views.clear();
        for (const Kept& part : text) views.push_back(part.View());
        try {
            out.WriteThrough(views.data(), views.size());
        } catch (...) {
            lock.lock();
            shared.writing = false;
            throw;
        }
        lock.lock();
        // One more text may be written; the one whose turn it is may go straight out.
        ++shared.handed;
        shared.GiveBack(text);
        if (shared.waiting > 0) shared.handedOn.notify_one();
        if (shared.waitingTurn > 0) shared.turn.notify_all();
    }
    shared.writing = false;
    if (shared.handed == count) shared.finished.notify_all();
}

// Under the mutex: the writing stops with this failure, unless one came first.
void Fail(Shared& shared) {
    if (!shared.failure) shared.failure = std::current_exception();
    shared.stop = true;
    shared.handedOn.notify_all();
    shared.turn.notify_all();
    shared.finished.notify_all();
}

// A writer's turns: the next text not yet taken, while no more than ahead are done and not
// yet handed on, written into a sink of its own, and handed on with those done after it when its
// turn has come; until none is left or the writing stops.
void WriteTexts(Shared& shared, std::size_t count, std::size_t ahead,
                const std::function<void(std::size_t, TextSink&)>& write, TextSink& out) {
    Blocks blocks(shared);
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
        OrderedSink sink(shared, blocks, k, out);
        try {
            write(k, sink);
            sink.Flush();
            sink.GiveBlock();
        } catch (const Stopped&) {
            return;
        } catch (...) {
            const std::lock_guard lock(shared.mutex);
            Fail(shared);
            return;
        }
        std::unique_lock lock(shared.mutex);
        shared.texts[k] = std::move(sink.KeptText());
        shared.done[k] = true;
        if (k != shared.handed || shared.writing) continue;
        try {
            HandOnDone(shared, count, lock, out);
        } catch (...) {
            Fail(shared);
            return;
        }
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
    // This thread is one of the writers.
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: those there are do the rest
        }
    }
    work();
    std::unique_lock lock(shared.mutex);
    shared.finished.wait(lock, [&] { return shared.stop || shared.handed == count; });
    if (shared.failure) std::rethrow_exception(shared.failure);
}

}  // namespace orvalen
