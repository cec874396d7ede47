#pragma once

// Memory for the syntax tree of one compile. A module map owns one arena;
// while a parse context of that map exists, the tree's nodes (classes that
// derive from CCompileArenaNode) are cut from the arena's chunks instead of
// being allocated one by one: no allocator search per node, and the chunks,
// once large, are asked for as transparent huge pages, so that a large
// module takes one page fault per 2 MB instead of one per 4 KB.
//
// A node freed goes back to nowhere (the arena only grows); the chunks are
// released when the arena's owner has let it go and the last node cut from
// it is freed, so nodes may outlive the map (standalone expressions) and be
// freed on any thread. Outside a parse context nodes come from the heap.
// Up to 64 MB of huge-page chunks given back are kept for the next compiles.
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CCompileArena {
public:
    // A new arena, held by the caller until Release.
    static CCompileArena* Create();
    // The owner lets go; the arena goes when its last node is freed.
    void Release() { Drop(); }

    // Bytes cut from the arena, aligned to 16; the arena stays until the
    // matching Free.
    void* Allocate(std::size_t size);
    // size bytes (a multiple of grain, which divides 16) whose first header
    // bytes come before a 16-aligned address; for the nodes' headers.
    void* AllocateAligned(std::size_t header, std::size_t size, std::size_t grain);
    void Free(void* block, std::size_t size);

    // The arena that nodes are cut from on this thread (null: the heap).
    static CCompileArena* Current();
    // Gives the system the large chunks kept for later compiles (a few
    // compiles' worth of the largest chunk size, see CompileArena.cpp).
    static void ReleaseCachedChunks();

    CCompileArena(CCompileArena const&) = delete;
    CCompileArena& operator=(CCompileArena const&) = delete;

private:
    friend class CCompileArenaScope;
    struct Chunk;

    CCompileArena() = default;
    ~CCompileArena();
    void Drop();
    void NewChunk(std::size_t atLeast);

    std::atomic<std::size_t> m_References{1};
    Chunk* m_pChunks = nullptr;
    char* m_pNext = nullptr;
    char* m_pEnd = nullptr;
    std::size_t m_NextChunkSize = 0;
};

// Makes arena the current one of this thread for the scope's lifetime (null
// arena: the heap); scopes nest.
class LOGIC_COMPILER_API CCompileArenaScope {
public:
    explicit CCompileArenaScope(CCompileArena* arena);
    ~CCompileArenaScope();
    CCompileArenaScope(CCompileArenaScope const&) = delete;
    CCompileArenaScope& operator=(CCompileArenaScope const&) = delete;

private:
    CCompileArena* m_pPrevious;
};

// Base of the syntax tree's node classes: their new takes from the current
// arena, their delete gives back to whichever arena (or the heap) the node
// came from.
class LOGIC_COMPILER_API CCompileArenaNode {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* node) noexcept;
};

// A container allocator on the arena that is current where the container is
// made (the heap when none is): for the containers that a compile fills
// element by element and keeps to its end (instructions, debug sections).
// Blocks freed are not reused; the arena lives while any block is held.
template <class T>
class CompileArenaAllocator {
public:
    using value_type = T;

    // A container moved into another takes its blocks with it, arena and all.
    using propagate_on_container_move_assignment = std::true_type;

    CompileArenaAllocator() noexcept : m_pArena(CCompileArena::Current()) {}
    // Blocks from arena (null: the heap), whichever arena is current.
    explicit CompileArenaAllocator(CCompileArena* arena) noexcept : m_pArena(arena) {}
    template <class U>
    CompileArenaAllocator(CompileArenaAllocator<U> const& other) noexcept : m_pArena(other.Arena())
    {
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= 16, "the arena aligns to 16 bytes");
        if (m_pArena == nullptr)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(m_pArena->Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (m_pArena == nullptr)
            ::operator delete(p);
        else
            m_pArena->Free(p, n * sizeof(T));
    }

    CCompileArena* Arena() const noexcept { return m_pArena; }
    template <class U>
    bool operator==(CompileArenaAllocator<U> const& other) const noexcept
    {
        return m_pArena == other.Arena();
    }

private:
    CCompileArena* m_pArena;
};
