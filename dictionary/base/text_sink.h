#pragma once
// Where the writers put their text: gathered in one block and handed on whenever the block
// fills, so that an output of any size costs one block of memory and starts to flow at once.

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalen {

class TextSink {
  public:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    TextSink() : block_(std::make_unique_for_overwrite<char[]>(kBlock)) {}
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    // Hands nothing on: a destructor could not report a failing write. Writers end with Flush.
    virtual ~TextSink() = default;

    TextSink& operator+=(std::string_view text) {
        if (text.empty()) return *this;
        if (text.size() <= kBlock - used_) {
            std::memcpy(block_.get() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            Spill(text);
        }
        return *this;
    }
    TextSink& operator+=(char c) {
        if (used_ == kBlock) Drain();
        block_[used_++] = c;
        return *this;
    }
    void append(std::size_t count, char c) {
        for (std::size_t i = 0; i < count; ++i) *this += c;
    }
    // Room for n bytes (at most kBlock) right after what is gathered, for a writer that fills
    // it directly; Commit then takes the bytes it wrote there.
    char* Room(std::size_t n) {
        if (kBlock - used_ < n) Drain();
        return block_.get() + used_;
    }
    void Commit(std::size_t n) { used_ += n; }
    // Hands on everything gathered so far.
    void Flush() { Drain(); }
    // Hands on what is gathered, then text, without copying text into the block.
    void WriteThrough(std::string_view text) {
        Drain();
        if (!text.empty()) Write(text);
    }
    // The same for count pieces, in order, in as few writes as the sink can.
    void WriteThrough(const std::string_view* pieces, std::size_t count) {
        Drain();
        WriteAll(pieces, count);
    }

  protected:
    // Gathers into block, of kBlock bytes, made before: a sink made for each piece of a larger
    // text reuses the blocks of those before it, whose pages are in memory already.
    explicit TextSink(std::unique_ptr<char[]> block) : block_(std::move(block)) {}
    // The block, once everything gathered is handed on (Flush), for such reuse; the sink then
    // takes no more text.
    std::unique_ptr<char[]> ReleaseBlock() { return std::move(block_); }

    // Takes one piece of the text, in order; throws when it cannot.
    virtual void Write(std::string_view piece) = 0;
    // Takes the gathered block, used bytes of it: hands them to Write and keeps the block, unless
    // a sink that keeps what it is given takes the block itself and leaves a fresh one of kBlock
    // bytes in its place.
    virtual void Hand(std::unique_ptr<char[]>& block, std::size_t used) {
        Write({block.get(), used});
    }
    // Takes pieces in order: one Write each, unless the sink can take several at once.
    virtual void WriteAll(const std::string_view* pieces, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            if (!pieces[k].empty()) Write(pieces[k]);
    }

  private:
    // The block is full: hands it on, then the text, whole when it is larger than a block.
    void Spill(std::string_view text);
    void Drain() {
        if (used_ == 0) return;
        // Emptied first: a write that throws must not leave the block to be written again.
        const std::size_t used = used_;
        used_ = 0;
        Hand(block_, used);
    }

    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};

// Appends to a string: for callers that want the whole text at once.
class StringSink final : public TextSink {
  public:
    explicit StringSink(std::string& out) : out_(out) {}

  protected:
    void Write(std::string_view piece) override { out_ += piece; }

  private:
    std::string& out_;
};

// A write to the output that failed; what() is the system's text for the error.
class EOutputError : public std::runtime_error {
  public:
    explicit EOutputError(int err);
    int ErrorCode;
};

// Writes to an open file descriptor (standard output), each piece as it comes.
class FileSink final : public TextSink {
  public:
    explicit FileSink(int fd) : fd_(fd) {}

  protected:
    void Write(std::string_view piece) override;
#ifndef _WIN32
    // In one system call for many pieces: a writer's stretches come as blocks of their own.
    void WriteAll(const std::string_view* pieces, std::size_t count) override;
#endif

  private:
    int fd_;
};

}  // namespace orvalen
