#pragma once
// Memory for a whole file's bytes. A large block is mapped on its own, aligned to 2 MiB and
// offered to the system's huge pages, and its pages can be made present before the file is read
// into them: a read into fresh 4 KiB pages otherwise spends more time taking page faults than
// copying the bytes. A small block, or one where the system offers no such mapping, is plain
// heap memory. A large file may instead be mapped read-only: the system's cached pages of it,
// which a process that has just started need not take in fresh.

#include <cstddef>
#include <memory>
#include <stop_token>

namespace orvalen {

class ByteBlock {
  public:
    ByteBlock() = default;
    // Takes over memory from new char[].
    explicit ByteBlock(std::unique_ptr<char[]> heap) : data_(heap.release()) {}
    // At least size bytes, uninitialised; throws std::bad_alloc when there is no memory for them.
    static ByteBlock Allocate(std::size_t size);
    // At least size bytes mapped on their own however few, in plain pages, where the system
    // maps memory (else from the heap): for a thread that must take no heap memory, which would
    // give it a heap of its own, tens of megabytes of address space. Throws std::bad_alloc.
    static ByteBlock Map(std::size_t size);
    // size bytes (more than 0) of the open regular file fd mapped read-only, private, where the
    // system maps files (else an empty block). Should the file be cut short while mapped, a read
    // past its new end gets zeros instead of ending the process, and Cut() tells so from then
    // on. The file may be closed at once.
    static ByteBlock MapFile(int fd, std::size_t size);

    ByteBlock(ByteBlock&& other) noexcept
        : data_(other.data_),
          mapping_(other.mapping_),
          mappingSize_(other.mappingSize_),
          guard_(other.guard_) {
        other.data_ = nullptr;
        other.mapping_ = nullptr;
        other.mappingSize_ = 0;
        other.guard_ = -1;
    }
    ByteBlock& operator=(ByteBlock&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = other.data_;
            mapping_ = other.mapping_;
            mappingSize_ = other.mappingSize_;
            guard_ = other.guard_;
            other.data_ = nullptr;
            other.mapping_ = nullptr;
            other.mappingSize_ = 0;
            other.guard_ = -1;
        }
        return *this;
    }
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    ~ByteBlock() { Release(); }

    char* get() const { return data_; }
    // Makes the pages of [from, from + length) present at once, in the system rather than one
    // fault at a time; throws std::bad_alloc when there is no memory for them. Nothing where
    // the system cannot (heap memory, an older system).
    void Populate(char* from, std::size_t length) const;
    // For a mapped file: makes the pages of [from, from + length) present, read; false when
    // part of them is no longer in the file.
    bool PopulateRead(std::size_t from, std::size_t length) const;
    // For a mapped file: whether a read found part of it cut off since it was mapped.
    bool Cut() const;
    // For a mapped file: its pages made copies of this process's own, the bytes as they read
    // now, which no later change of the file reaches; safe while other threads read them. True
    // for a block that is no mapped file; false where the system cannot, or part of the file
    // was cut off before its copy was made, or it was stopped first.
    bool KeepPrivate(const std::stop_token& stop = {}) const;
    // Whether it is a mapped file.
    bool Mapped() const { return guard_ >= 0; }

  private:
    void Release() noexcept;

    char* data_ = nullptr;
    void* mapping_ = nullptr;  // null: data_ came from new char[]
    std::size_t mappingSize_ = 0;
    int guard_ = -1;  // a mapped file's place among the guarded mappings
};

}  // namespace orvalen
