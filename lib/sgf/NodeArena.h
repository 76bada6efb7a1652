// Memory for the nodes a read builds (internal to the library).
//
// A large collection holds hundreds of thousands of nodes; taking each from the
// general heap costs most of the time of a read and a fifth of the memory. The
// reader takes them in order from big chunks instead (32 bytes a node, as a node
// counts its own holders: see Tree.h). Every node is still handed out as an
// ordinary NodePtr (makeNode takes it from the thread's current arena and marks it
// as the arena's), so it lives exactly as long as someone holds it, wherever it is
// moved: each chunk counts what it holds and goes back to the system when the last
// of it is gone, whoever lets go of it last and on whatever thread.
#pragma once

#include <cstddef>

namespace sgf::detail {

class NodeArena {
public:
    // `expectedBytes`: the size of the text to be read, so that a small file does
    // not take large pages.
    explicit NodeArena(std::size_t expectedBytes = 0)
        : expected_(expectedBytes), large_(expectedBytes >= kLargeText) {}
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    // Lets go of the chunk being filled; what was allocated from it stays.
    ~NodeArena();

    // How far the read is through the expected text, so that the chunk likely to
    // be the last is taken page by page: it is then resident only as far as it is
    // filled.
    void trackProgress(const std::size_t* consumed) { consumed_ = consumed; }

    // At most kLargest bytes, aligned to 8 (all the objects kept here need).
    void* allocate(std::size_t bytes);
    // One allocation of some arena is gone; its chunk goes when it held the last.
    static void release(void* p) noexcept;
    // From the thread's current arena; null when there is none or `bytes` is too
    // large (the caller then takes it from the heap and has to remember which).
    static void* tryAllocate(std::size_t bytes);

    // The chunks some allocation still holds, in every arena of the process: once
    // everything a read made is let go of, none of its chunks is left.
    static std::size_t chunksInUse() noexcept;

    static constexpr std::size_t kLargest = 1024;
    static constexpr std::size_t kLargeText = std::size_t{1} << 20;

    // The arena the allocator takes from on this thread; set for the time of a read.
    static NodeArena*& current() noexcept;

private:
    struct Chunk;
    void startChunk();

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t chunks_ = 0;
    std::size_t expected_;
    const std::size_t* consumed_ = nullptr;
    bool large_;
};

// Asks the system to back [p, p + bytes) with large pages where it can: a fault
// per 2 MB instead of one per 4 KB, which is most of the cost of filling fresh
// memory. Only advice; nothing changes when the system declines.
void adviseLargePages(void* p, std::size_t bytes) noexcept;

// Memory of `bytes` (a multiple of 2 MB) mapped on its own, aligned to 2 MB and
// advised to large pages, for buffers that grow large; given back with unmapLarge.
void* mapLarge(std::size_t bytes);
void unmapLarge(void* p, std::size_t bytes) noexcept;

// Makes `arena` the thread's current one while it lives.
class NodeArenaScope {
public:
    explicit NodeArenaScope(NodeArena& arena) : previous_(NodeArena::current()) {
        NodeArena::current() = &arena;
    }
    ~NodeArenaScope() { NodeArena::current() = previous_; }
    NodeArenaScope(const NodeArenaScope&) = delete;
    NodeArenaScope& operator=(const NodeArenaScope&) = delete;

private:
    NodeArena* previous_;
};

}  // namespace sgf::detail
