// The arena that a module map cuts its syntax trees from: nodes of every
// size stay apart and aligned across chunks, scopes nest, and a tree may
// outlive the map that parsed it (the arena's chunks go with the last node).
// Under the address sanitizer a freed node stays poisoned.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CompileArena.h"
#include "CompilerFixture.h"
#include "Expr.h"
#include "LogicModuleMap.h"
#include "TextOutputString.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ARENA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZV_ARENA_TEST_ASAN)
#define ZV_ARENA_TEST_ASAN 1
#endif
#if defined(ZV_ARENA_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A node of Size bytes that fills itself with its own mark.
struct ArenaTestNodeBase : CCompileArenaNode {
    virtual ~ArenaTestNodeBase() = default;
    virtual bool Holds(unsigned char mark) const = 0;
    virtual void* Bytes() = 0;
};

template <std::size_t Size>
struct ArenaTestNode : ArenaTestNodeBase {
    explicit ArenaTestNode(unsigned char mark) { std::memset(m_Bytes, mark, Size); }
    bool Holds(unsigned char mark) const override
    {
        for (unsigned char b : m_Bytes)
            if (b != mark)
                return false;
        return true;
    }
    void* Bytes() override { return m_Bytes; }
    unsigned char m_Bytes[Size];
};

ArenaTestNodeBase* NewArenaTestNode(unsigned i)
{
    auto const mark = static_cast<unsigned char>(i);
    switch (i % 5) {
    case 0: return new ArenaTestNode<1>(mark);
    case 1: return new ArenaTestNode<40>(mark);
    case 2: return new ArenaTestNode<200>(mark);
    case 3: return new ArenaTestNode<1000>(mark);
    default: return i % 50 == 4 ? static_cast<ArenaTestNodeBase*>(new ArenaTestNode<100000>(mark))
                                 : new ArenaTestNode<24>(mark);
    }
}

// Nodes cut while the arena is current, across many chunks and with nodes
// larger than a first chunk, neither overlap nor lose their alignment; the
// owner lets the arena go before the nodes are freed. The second round runs
// on the large chunks that the first one gave back.
TEST(CompileArenaTest, NodesStayApartAlignedAndOutliveTheOwner)
{
    for (int round = 0; round < 2; ++round) {
        CCompileArena* arena = CCompileArena::Create();
        std::vector<std::unique_ptr<ArenaTestNodeBase>> nodes;
        {
            CCompileArenaScope scope(arena);
            for (unsigned i = 0; i < 5000; ++i)
                nodes.emplace_back(NewArenaTestNode(i));
        }
        arena->Release();
        for (unsigned i = 0; i < nodes.size(); ++i) {
            ASSERT_TRUE(nodes[i]->Holds(static_cast<unsigned char>(i))) << "round " << round << ", node " << i;
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i].get()) % 16, 0u) << "round " << round << ", node " << i;
        }
        nodes.clear();   // the last node takes the arena with it
    }
}

// Node sizes that are odd multiples of 8 (most of the tree's) mixed with
// multiples of 16: each node stays 16-aligned and whole, and outside the
// sanitizer a run of odd-multiple nodes takes its size and an 8-byte header
// each, not a 16-byte header and a block rounded up to 16.
TEST(CompileArenaTest, OddEightSizedNodesStayAlignedAndPacked)
{
    CCompileArena* arena = CCompileArena::Create();
    std::vector<std::unique_ptr<ArenaTestNodeBase>> nodes;
    {
        CCompileArenaScope scope(arena);
        for (unsigned i = 0; i < 300; ++i) {
            auto const mark = static_cast<unsigned char>(i);
            switch (i % 3) {
            case 0: nodes.emplace_back(new ArenaTestNode<112>(mark)); break;   // 120 bytes
            case 1: nodes.emplace_back(new ArenaTestNode<64>(mark)); break;    // 72 bytes
            default: nodes.emplace_back(new ArenaTestNode<40>(mark)); break;   // 48 bytes
            }
        }
    }
    arena->Release();
    for (unsigned i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(nodes[i]->Holds(static_cast<unsigned char>(i))) << "node " << i;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i].get()) % 16, 0u) << "node " << i;
    }
#if !defined(ZV_ARENA_TEST_ASAN)
    {
        CCompileArena* packed = CCompileArena::Create();
        CCompileArenaScope scope(packed);
        std::vector<std::unique_ptr<ArenaTestNodeBase>> run;
        for (int i = 0; i < 8; ++i)
            run.emplace_back(new ArenaTestNode<112>(1));
        for (std::size_t i = 2; i < run.size(); ++i) {
            auto const gap = reinterpret_cast<std::uintptr_t>(run[i].get()) - reinterpret_cast<std::uintptr_t>(run[i - 1].get());
            EXPECT_EQ(gap, 128u) << "node " << i;
        }
        run.clear();
        packed->Release();
    }
#endif
    nodes.clear();
}

TEST(CompileArenaTest, ScopesNestAndRestore)
{
    CCompileArena* outer = CCompileArena::Create();
    CCompileArena* inner = CCompileArena::Create();
    EXPECT_EQ(CCompileArena::Current(), nullptr);
    {
        CCompileArenaScope a(outer);
        EXPECT_EQ(CCompileArena::Current(), outer);
        {
            CCompileArenaScope b(inner);
            EXPECT_EQ(CCompileArena::Current(), inner);
            CCompileArenaScope heap(nullptr);
            EXPECT_EQ(CCompileArena::Current(), nullptr);
            // Outside any arena a node comes from the heap and goes back there.
            delete NewArenaTestNode(3);
        }
        EXPECT_EQ(CCompileArena::Current(), outer);
    }
    EXPECT_EQ(CCompileArena::Current(), nullptr);
    outer->Release();
    inner->Release();
}

// A standalone expression belongs to its caller: it is still whole, and
// freed without fault, after the map that parsed it was cleared for another
// compile or destroyed.
TEST(CompileArenaTest, StandaloneExpressionOutlivesItsMap)
{
    struct Case {
        char const* name;
        bool destroyMap;
    };
    for (Case const& k : {Case{"map cleared", false}, Case{"map destroyed", true}}) {
        TestCompilation c;
        c.Module("F", "VAR_GLOBAL level, limit : DINT; END_VAR");
        ASSERT_TRUE(c.m_pMap->Compile("Root.Host", nullptr, false)) << c.m_Log.GetOutputLog();
        CErrorLogToString log;
        TextInputZVString input("level * 2 + limit / (3 - level)", "E");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, log, ET_UNDEFINED));
        ASSERT_NE(expr, nullptr) << k.name << ": " << log.GetErrorLog();
        if (k.destroyMap)
            c.m_pMap.reset();
        else
            c.m_pMap->ClearModuleMap();
        CTextOutputString written;
        expr->GetDeclaration(written, false);
        EXPECT_EQ(written.GetString(), "level * 2 + limit / (3 - level)") << k.name;
        expr.reset();
    }
}

#if defined(ZV_ARENA_TEST_ASAN)
// Reading a freed node is reported as it is for the heap.
TEST(CompileArenaTest, FreedNodeIsPoisoned)
{
    CCompileArena* arena = CCompileArena::Create();
    CCompileArenaScope scope(arena);
    auto* keep = new ArenaTestNode<64>(1);
    auto* node = new ArenaTestNode<64>(2);
    void* bytes = node->Bytes();
    EXPECT_FALSE(__asan_address_is_poisoned(bytes));
    delete node;
    EXPECT_TRUE(__asan_address_is_poisoned(bytes));
    // Running past a live node's end is caught too.
    EXPECT_TRUE(__asan_address_is_poisoned(static_cast<unsigned char*>(keep->Bytes()) + 64));
    delete keep;
    arena->Release();
}
#endif

} // namespace

} // namespace ZV_TEST_FILE_ID
