#include "write/tree_text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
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

// What the threads of one WriteInOrder share.
struct Shared {
    explicit Shared(std::size_t count) : texts(count), done(count) {}
    std::mutex mutex;
    // Two, so that a text done wakes only the output, and a text handed on only the writers:
    // a wake-up of every thread for each would cost more than the writing.
    std::condition_variable handedOn;  // for the writers: handed moved on, or stop
    std::condition_variable turn;      // for a text gone straight: its turn came, or stop
    std::condition_variable written;   // for the output: the text it waits for is done, or stop
    std::size_t waiting = 0;           // writers waiting on handedOn
    std::size_t waitingTurn = 0;       // writers waiting on turn
    std::vector<std::string> texts;    // done, not yet handed on
    std::vector<std::string> spare;    // handed on: emptied, kept with their memory for reuse
    std::vector<bool> done;
    std::size_t taken = 0;   // the next to write
    std::size_t handed = 0;  // the next to hand on
    bool stop = false;
    std::exception_ptr failure;
};

// A stop that ends the threads still writing: no failure of theirs.
struct Stopped {};

// One text, kept until its turn; a text that grows past a block of its own waits for its turn
// and then goes straight to the output, so that a huge value costs no copy of it.
class OrderedSink final : public TextSink {
  public:
    static constexpr std::size_t kKept = std::size_t{4} << 20;

    OrderedSink(Shared& shared, std::size_t k, std::string text, TextSink& out)
        : shared_(shared), k_(k), out_(out), text_(std::move(text)) {}
    std::string& Text() { return text_; }

  protected:
    void Write(std::string_view piece) override {
        if (!straight_ && text_.size() + piece.size() <= kKept) {
            text_ += piece;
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
        }
        out_ += text_;
        text_.clear();
        out_ += piece;
    }

  private:
    Shared& shared_;
    std::size_t k_;
    TextSink& out_;
    std::string text_;
    bool straight_ = false;
};

}  // namespace

std::vector<TreeTextStep> TreeTextSteps(const DictTree& tree, int wholeDepth) {
    std::vector<TreeTextStep> steps;
    AddSteps(tree, kNoNode, 0, wholeDepth, steps);
    return steps;
}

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
    const std::size_t ahead = 2 * workers;
    const auto work = [&] {
        for (;;) {
            std::size_t k = 0;
            std::string text;
            {
                std::unique_lock lock(shared.mutex);
                ++shared.waiting;
                shared.handedOn.wait(lock, [&] {
                    return shared.stop || shared.taken == count ||
                           shared.taken < shared.handed + ahead;
                });
                --shared.waiting;
                if (shared.stop || shared.taken == count) return;
                k = shared.taken++;
                if (!shared.spare.empty()) {
                    text = std::move(shared.spare.back());
                    shared.spare.pop_back();
                }
            }
            OrderedSink sink(shared, k, std::move(text), out);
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
            shared.texts[k] = std::move(sink.Text());
            shared.done[k] = true;
            if (k == shared.handed) shared.written.notify_one();
        }
    };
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
    for (std::size_t k = 0; k < count; ++k) {
        std::string text;
        {
            std::unique_lock lock(shared.mutex);
            shared.written.wait(lock, [&] { return shared.stop || shared.done[k]; });
            if (!shared.done[k]) break;
            text = std::move(shared.texts[k]);
        }
        out += text;
        text.clear();
        // One more text may be written; the one whose turn it is may go straight out.
        const std::lock_guard lock(shared.mutex);
        shared.handed = k + 1;
        shared.spare.push_back(std::move(text));
        if (shared.waiting > 0) shared.handedOn.notify_one();
        if (shared.waitingTurn > 0) shared.turn.notify_all();
    }
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.failure) std::rethrow_exception(shared.failure);
    }
}

}  // namespace orvalen
