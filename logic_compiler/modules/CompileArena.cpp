#include "CompileArena.h"

#include <cstdint>
#include <iterator>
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

// Huge-page chunks (2 MB and the largest) given back by arenas, kept for
// the next compiles: memory the process has touched once is far cheaper
// than fresh pages, which the kernel must clear (and a virtual machine's
// host first provide). Up to CompileArenaCacheBytes are kept; the rest go
// back to the system.
constexpr std::size_t CompileArenaCacheBytes = 16 * CompileArenaLargestChunk;

struct CompileArenaCachedChunk {
    void* m_pMemory;
    std::size_t m_Bytes;
};

struct CompileArenaChunkCache {
    std::mutex m_Lock;
    std::vector<CompileArenaCachedChunk> m_Chunks;
    std::size_t m_Bytes = 0;
};

CompileArenaChunkCache& ChunkCache()
{
    static auto* cache = new CompileArenaChunkCache;   // never destroyed: arenas may go after static destruction
    return *cache;
}

bool IsCachedChunkSize(std::size_t bytes) { return bytes == CompileArenaHugePage || bytes == CompileArenaLargestChunk; }

// A kept chunk of exactly bytes, or null.
void* TakeCachedChunk(std::size_t bytes)
{
    CompileArenaChunkCache& cache = ChunkCache();
    std::lock_guard<std::mutex> lock(cache.m_Lock);
    for (auto chunk = cache.m_Chunks.rbegin(); chunk != cache.m_Chunks.rend(); ++chunk) {
        if (chunk->m_Bytes != bytes)
            continue;
        void* memory = chunk->m_pMemory;
        cache.m_Bytes -= bytes;
        cache.m_Chunks.erase(std::next(chunk).base());
        return memory;
    }
    return nullptr;
}

bool KeepCachedChunk(void* chunk, std::size_t bytes)
{
    if (!IsCachedChunkSize(bytes))
        return false;
    CompileArenaChunkCache& cache = ChunkCache();
    std::lock_guard<std::mutex> lock(cache.m_Lock);
    if (cache.m_Bytes + bytes > CompileArenaCacheBytes)
        return false;
    cache.m_Chunks.push_back({chunk, bytes});
    cache.m_Bytes += bytes;
    return true;
}

// Just before every node: the arena it was cut from (null: the heap) and,
// under the address sanitizer, the bytes taken (node, header and the gap
// after the node) to poison when the node is freed. The header takes the 8
// bytes that aligning the node to 16 would otherwise leave unused: a node
// whose size is an odd multiple of 8 (most of them) costs its size and 8.
struct CompileArenaNodeHeader {
    CCompileArena* m_pArena;
#if defined(ZV_COMPILE_ARENA_ASAN)
    std::size_t m_Bytes;
#endif
};

#if defined(ZV_COMPILE_ARENA_ASAN)
// Under the address sanitizer every node is followed by a poisoned gap, so
// that running past a node's end is reported as it is for the heap.
constexpr std::size_t CompileArenaRedZone = CompileArenaAlign;
#else
constexpr std::size_t CompileArenaRedZone = 0;
#endif

// Node sizes are kept to multiples of 8 (no node class is aligned to more).
constexpr std::size_t CompileArenaNodeGrain = 8;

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
            if (!KeepCachedChunk(chunk, bytes))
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
    if (IsCachedChunkSize(bytes)) {
        memory = TakeCachedChunk(bytes);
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
    return AllocateAligned(0, size, CompileArenaAlign);
}

void* CCompileArena::AllocateAligned(std::size_t header, std::size_t size, std::size_t grain)
{
    // The block starts header bytes before a 16-aligned address and ends at
    // a multiple of grain; a new chunk's start is 16-aligned.
    auto const next = reinterpret_cast<std::uintptr_t>(m_pNext);
    std::size_t skip = RoundUp(next + header, CompileArenaAlign) - header - next;
    std::size_t const bytes = RoundUp(header + size, grain);
    if (static_cast<std::size_t>(m_pEnd - m_pNext) < skip + bytes) {
        NewChunk(RoundUp(header, CompileArenaAlign) + bytes);
        skip = RoundUp(header, CompileArenaAlign) - header;
    }
    char* block = m_pNext + skip;
    m_pNext = block + bytes;
    ZV_ARENA_UNPOISON(block, header + size);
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
    for (CompileArenaCachedChunk const& chunk : cache.m_Chunks)
        munmap(chunk.m_pMemory, chunk.m_Bytes);
#endif
    cache.m_Chunks.clear();
    cache.m_Bytes = 0;
}

CCompileArenaScope::CCompileArenaScope(CCompileArena* arena) : m_pPrevious(t_pCurrentCompileArena)
{
    t_pCurrentCompileArena = arena;
}

CCompileArenaScope::~CCompileArenaScope() { t_pCurrentCompileArena = m_pPrevious; }

void* CCompileArenaNode::operator new(std::size_t size)
{
    std::size_t constexpr header = sizeof(CompileArenaNodeHeader);
    CCompileArena* arena = t_pCurrentCompileArena;
    char* node = nullptr;
    if (arena != nullptr) {
        std::size_t const bytes = RoundUp(size, CompileArenaNodeGrain) + CompileArenaRedZone;
        node = static_cast<char*>(arena->AllocateAligned(header, bytes, CompileArenaNodeGrain)) + header;
        ZV_ARENA_POISON(node + size, bytes - size);
    } else {
        // The heap's blocks are 16-aligned: the header takes a whole 16 bytes.
        node = static_cast<char*>(::operator new(CompileArenaAlign + size)) + CompileArenaAlign;
    }
    auto* h = reinterpret_cast<CompileArenaNodeHeader*>(node) - 1;
    h->m_pArena = arena;
#if defined(ZV_COMPILE_ARENA_ASAN)
    h->m_Bytes = header + RoundUp(size, CompileArenaNodeGrain) + CompileArenaRedZone;
#endif
    return node;
}

void CCompileArenaNode::operator delete(void* node) noexcept
{
    if (node == nullptr)
        return;
    auto* h = static_cast<CompileArenaNodeHeader*>(node) - 1;
    if (CCompileArena* arena = h->m_pArena) {
#if defined(ZV_COMPILE_ARENA_ASAN)
        arena->Free(h, h->m_Bytes);
#else
        arena->Free(h, 0);
#endif
    } else {
        ::operator delete(static_cast<char*>(node) - CompileArenaAlign);
    }
}
