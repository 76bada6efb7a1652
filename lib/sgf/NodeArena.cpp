#include "sgf/NodeArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace sgf::detail {

namespace {

// Chunks are aligned to their size, so the chunk of any allocation is found from
// its address alone.
constexpr std::size_t kChunkSize = std::size_t{2} << 20;  // one large page
constexpr std::size_t kAlignment = 8;                     // what every object kept here needs

}  // namespace

struct NodeArena::Chunk {
    // The allocations still held, plus one while the arena fills the chunk.
    std::atomic<std::size_t> live{1};
};

namespace {

// A few chunks whose last allocation went are kept for the next read, which then
// finds their pages in place (a program that opens one file after another); the
// rest go back to the system. Slots, not a list, so that any thread can give and
// take without a lock and nothing needs destroying at exit.
constexpr std::size_t kKeptChunks = 8;
std::atomic<void*> keptChunks[kKeptChunks]{};

void* takeKeptChunk() noexcept {
    for (auto& slot : keptChunks) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        if (void* chunk = slot.exchange(nullptr, std::memory_order_acquire)) return chunk;
    }
    return nullptr;
}

bool keepChunk(void* chunk) noexcept {
    for (auto& slot : keptChunks) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, chunk, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    return false;
}

std::atomic<std::size_t> chunksHeld{0};

constexpr std::size_t kHeader = (sizeof(std::atomic<std::size_t>) + kAlignment - 1) / kAlignment * kAlignment;

void* mapAligned(std::size_t bytes) {
    // Twice the size, then the ends that do not fit the alignment are given back.
    void* raw = mmap(nullptr, bytes + kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kChunkSize - 1) & ~(kChunkSize - 1);
    if (aligned > start) munmap(raw, aligned - start);
    std::uintptr_t tail = aligned + bytes;
    std::uintptr_t end = start + bytes + kChunkSize;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(aligned);
}

void* mapChunk(bool populate) {
    auto aligned = reinterpret_cast<std::uintptr_t>(mapAligned(kChunkSize));
    auto* chunk = reinterpret_cast<void*>(aligned);
    if (populate) {
        // A large read fills chunk after chunk: one large page, or else one call
        // that maps the small ones, costs far less than a fault per small page.
        // Older kernels refuse either, which does no harm.
        adviseLargePages(chunk, kChunkSize);
#ifdef MADV_POPULATE_WRITE
        madvise(chunk, kChunkSize, MADV_POPULATE_WRITE);
#endif
    }
    return chunk;
}

}  // namespace

void adviseLargePages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    auto start = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void* mapLarge(std::size_t bytes) {
    void* p = mapAligned(bytes);
    adviseLargePages(p, bytes);
    return p;
}

void unmapLarge(void* p, std::size_t bytes) noexcept {
    munmap(p, bytes);
}

NodeArena*& NodeArena::current() noexcept {
    thread_local NodeArena* arena = nullptr;
    return arena;
}

NodeArena::~NodeArena() {
    if (chunk_ != nullptr) release(reinterpret_cast<char*>(chunk_) + kHeader);
}

void NodeArena::startChunk() {
    // A small file's chunk is left to fault page by page, so that it costs only
    // the pages it uses.
    bool populate = large_ || chunks_ > 0;
    if (populate && chunks_ > 0 && consumed_ != nullptr && *consumed_ > 0 && *consumed_ < expected_) {
        // What the rest of the text will take, at the rate so far.
        double used = static_cast<double>(chunks_ * kChunkSize);
        double rest = used * static_cast<double>(expected_ - *consumed_) / static_cast<double>(*consumed_);
        if (rest < static_cast<double>(kChunkSize)) populate = false;
    }
    void* memory = takeKeptChunk();
    if (memory == nullptr) memory = mapChunk(populate);
    if (chunk_ != nullptr) release(reinterpret_cast<char*>(chunk_) + kHeader);
    chunk_ = new (memory) Chunk();
    chunksHeld.fetch_add(1, std::memory_order_relaxed);
    next_ = static_cast<char*>(memory) + kHeader;
    end_ = static_cast<char*>(memory) + kChunkSize;
    ++chunks_;
}

void* NodeArena::allocate(std::size_t bytes) {
    if (bytes > kLargest) throw std::bad_alloc();
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (chunk_ == nullptr || static_cast<std::size_t>(end_ - next_) < bytes) startChunk();
    void* p = next_;
    next_ += bytes;
    chunk_->live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* NodeArena::tryAllocate(std::size_t bytes) {
    NodeArena* arena = current();
    if (arena == nullptr || bytes > kLargest) return nullptr;
    return arena->allocate(bytes);
}

std::size_t NodeArena::chunksInUse() noexcept {
    return chunksHeld.load(std::memory_order_relaxed);
}

void NodeArena::release(void* p) noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(p) & ~(kChunkSize - 1);
    auto* chunk = reinterpret_cast<Chunk*>(address);
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        chunksHeld.fetch_sub(1, std::memory_order_relaxed);
        if (!keepChunk(chunk)) munmap(chunk, kChunkSize);
    }
}

}  // namespace sgf::detail
