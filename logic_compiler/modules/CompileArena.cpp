#include "CompileArena.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_COMPILE_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZV_COMPILE_ARENA_ASAN)
#define ZV_COMPILE_ARENA_ASAN 1
#endif
#if defined(ZV_COMPILE_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define ZV_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZV_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZV_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ZV_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

thread_local CCompileArena* t_pCurrentCompileArena = nullptr;

constexpr std::size_t CompileArenaAlign = 16;
// The first chunk is small, so that a short compile (a standalone
// expression, a program of a few lines) keeps little; each next chunk
// doubles up to the largest, which is a multiple of the huge page.
constexpr std::size_t CompileArenaFirstChunk = 64 * 1024;
constexpr std::size_t CompileArenaHugePage = 2 * 1024 * 1024;
constexpr std::size_t CompileArenaLargestChunk = 2 * CompileArenaHugePage;

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Largest chunks given back by arenas, kept for the next compiles: memory
// the process has touched once is far cheaper than fresh pages, which the
// kernel must clear (and a virtual machine's host first provide). At most
// CompileArenaCacheChunks are kept; the rest go back to the system.
constexpr std::size_t CompileArenaCacheChunks = 16;

struct CompileArenaChunkCache {
    std::mutex m_Lock;
    std::vector<void*> m_Chunks;
};

CompileArenaChunkCache& ChunkCache()
{
    static auto* cache = new CompileArenaChunkCache;   // never destroyed: arenas may go after static destruction
    return *cache;
}

void* TakeCachedChunk()
{
    CompileArenaChunkCache& cache = ChunkCache();
    std::lock_guard<std::mutex> lock(cache.m_Lock);
    if (cache.m_Chunks.empty())
        return nullptr;
    void* chunk = cache.m_Chunks.back();
    cache.m_Chunks.pop_back();
    return chunk;
}

bool KeepCachedChunk(void* chunk)
{
    CompileArenaChunkCache& cache = ChunkCache();
    std::lock_guard<std::mutex> lock(cache.m_Lock);
    if (cache.m_Chunks.size() >= CompileArenaCacheChunks)
        return false;
    cache.m_Chunks.push_back(chunk);
    return true;
}

// Before every node: the arena it was cut from (null: the heap) and the
// bytes taken, node and header together.
struct alignas(CompileArenaAlign) CompileArenaNodeHeader {
    CCompileArena* m_pArena;
    std::size_t m_Bytes;
};
static_assert(sizeof(CompileArenaNodeHeader) == CompileArenaAlign);

#if defined(ZV_COMPILE_ARENA_ASAN)
// Under the address sanitizer every node is followed by a poisoned gap, so
// that running past a node's end is reported as it is for the heap.
constexpr std::size_t CompileArenaRedZone = CompileArenaAlign;
#else
constexpr std::size_t CompileArenaRedZone = 0;
#endif

} // namespace

struct CCompileArena::Chunk {
    Chunk* m_pNext;
    std::size_t m_Bytes;
    bool m_Mapped;
};

CCompileArena* CCompileArena::Create() { return new CCompileArena; }

CCompileArena* CCompileArena::Current() { return t_pCurrentCompileArena; }

CCompileArena::~CCompileArena()
{
    while (m_pChunks != nullptr) {
        Chunk* chunk = m_pChunks;
        m_pChunks = chunk->m_pNext;
        std::size_t const bytes = chunk->m_Bytes;
        ZV_ARENA_UNPOISON(chunk, bytes);
#if defined(__linux__)
        if (chunk->m_Mapped) {
            if (bytes != CompileArenaLargestChunk || !KeepCachedChunk(chunk))
                munmap(chunk, bytes);
            continue;
        }
#endif
        ::operator delete(chunk);
    }
}

void CCompileArena::Drop()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CCompileArena::NewChunk(std::size_t atLeast)
{
    std::size_t const header = RoundUp(sizeof(Chunk), CompileArenaAlign);
    std::size_t bytes = m_NextChunkSize == 0 ? CompileArenaFirstChunk : m_NextChunkSize;
    if (bytes < CompileArenaLargestChunk)
        m_NextChunkSize = bytes * 2;
    if (bytes < atLeast + header)
        bytes = RoundUp(atLeast + header, CompileArenaFirstChunk);
    void* memory = nullptr;
    bool mapped = false;
#if defined(__linux__)
    if (bytes == CompileArenaLargestChunk) {
        memory = TakeCachedChunk();
        mapped = memory != nullptr;
    }
    if (memory == nullptr && bytes >= CompileArenaHugePage) {
        // Map a huge page more than needed and keep the aligned part, so
        // that the whole chunk can be backed by huge pages.
        bytes = RoundUp(bytes, CompileArenaHugePage);
        std::size_t const mapBytes = bytes + CompileArenaHugePage;
        void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            auto const start = reinterpret_cast<std::uintptr_t>(map);
            auto const aligned = RoundUp(start, CompileArenaHugePage);
            if (aligned > start)
                munmap(map, aligned - start);
            std::size_t const tail = mapBytes - (aligned - start) - bytes;
            if (tail > 0)
                munmap(reinterpret_cast<void*>(aligned + bytes), tail);
            memory = reinterpret_cast<void*>(aligned);
            madvise(memory, bytes, MADV_HUGEPAGE);
            mapped = true;
        }
    }
#endif
    if (memory == nullptr)
        memory = ::operator new(bytes);
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->m_pNext = m_pChunks;
    chunk->m_Bytes = bytes;
    chunk->m_Mapped = mapped;
    m_pChunks = chunk;
    m_pNext = static_cast<char*>(memory) + header;
    m_pEnd = static_cast<char*>(memory) + bytes;
    ZV_ARENA_POISON(m_pNext, static_cast<std::size_t>(m_pEnd - m_pNext));
}

void* CCompileArena::Allocate(std::size_t size)
{
    std::size_t const bytes = RoundUp(size, CompileArenaAlign);
    if (static_cast<std::size_t>(m_pEnd - m_pNext) < bytes)
        NewChunk(bytes);
    char* block = m_pNext;
    m_pNext += bytes;
    ZV_ARENA_UNPOISON(block, size);
    m_References.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void CCompileArena::Free(void* block, std::size_t size)
{
    ZV_ARENA_POISON(block, size);
    Drop();
}

void CCompileArena::ReleaseCachedChunks()
{
    CompileArenaChunkCache& cache = ChunkCache();
    std::lock_guard<std::mutex> lock(cache.m_Lock);
#if defined(__linux__)
    for (void* chunk : cache.m_Chunks)
        munmap(chunk, CompileArenaLargestChunk);
#endif
    cache.m_Chunks.clear();
}

CCompileArenaScope::CCompileArenaScope(CCompileArena* arena) : m_pPrevious(t_pCurrentCompileArena)
{
    t_pCurrentCompileArena = arena;
}

CCompileArenaScope::~CCompileArenaScope() { t_pCurrentCompileArena = m_pPrevious; }

void* CCompileArenaNode::operator new(std::size_t size)
{
    std::size_t const bytes = sizeof(CompileArenaNodeHeader) + size;
    CCompileArena* arena = t_pCurrentCompileArena;
    void* block = nullptr;
    if (arena != nullptr) {
        block = arena->Allocate(bytes + CompileArenaRedZone);
        ZV_ARENA_POISON(static_cast<char*>(block) + bytes, CompileArenaRedZone);
    } else {
        block = ::operator new(bytes);
    }
    auto* header = static_cast<CompileArenaNodeHeader*>(block);
    header->m_pArena = arena;
    header->m_Bytes = bytes;
    return header + 1;
}

void CCompileArenaNode::operator delete(void* node) noexcept
{
    if (node == nullptr)
        return;
    auto* header = static_cast<CompileArenaNodeHeader*>(node) - 1;
    if (CCompileArena* arena = header->m_pArena)
        arena->Free(header, header->m_Bytes);
    else
        ::operator delete(header);
}
