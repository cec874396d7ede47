// A scope stack's index of the names of its many declaration blocks: after
// any mix of pushes, pops and items coming and going, a name finds the item
// of the innermost map that holds it, and nothing of a map that left.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorLocation.h"
#include "LogicScopeStack.h"
#include "NamedItemMap.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Maps of `names` items each ("m<map>_<i>", and "Shared" in every map, in
// another letter case in each), marked as a module's blocks are; the stack
// is checked against a plain search of the maps it holds, innermost first.
class IndexFixture {
public:
    IndexFixture(int maps, int names, bool indexed = true)
    {
        for (int m = 0; m < maps; ++m) {
            auto map = std::make_unique<CNamedItemMap>();
            if (indexed)
                map->IndexInScopeStacks();
            for (int i = 0; i < names; ++i)
                Add(*map, "m" + std::to_string(m) + "_" + std::to_string(i));
            Add(*map, m % 2 == 0 ? "Shared" : "sHARED");
            m_Maps.push_back(std::move(map));
        }
    }

    static void Add(CNamedItemMap& map, std::string const& name)
    {
        ASSERT_TRUE(map.AddItemToNameMap(
            new CNamedItem(name, 0, CErrorLocationTextRange(), nullptr, NamedItemGlobalVariable)));
    }

    CNamedItemMap& Map(int m) { return *m_Maps[static_cast<size_t>(m)]; }

    // Every name of every map, and one nobody has, resolves on stack as
    // a search of its maps from the top down does.
    void ExpectStackResolvesAsItsMaps(CLogicScopeStack const& stack, std::string const& when) const
    {
        auto expected = [&](std::string const& name) -> CNamedItem* {
            auto const& scopes = stack.GetScopes();
            for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
                if (CNamedItem* item = (*it)->FindNamedItem(name))
                    return item;
            return nullptr;
        };
        int wrong = 0;
        for (auto const& map : m_Maps)
            for (CNamedItem const* item : map->GetItems())
                if (stack.FindNamedItem(item->GetName()) != expected(item->GetName()) && ++wrong <= 3)
                    ADD_FAILURE() << when << ": " << item->GetName();
        EXPECT_EQ(stack.FindNamedItem("SHARED"), expected("Shared")) << when;
        EXPECT_EQ(stack.FindNamedItem("nobody"), nullptr) << when;
        EXPECT_EQ(wrong, 0) << when;
    }

private:
    std::vector<std::unique_ptr<CNamedItemMap>> m_Maps;
};

} // namespace

TEST(ScopeStackIndex, NamesFollowPushesPopsAndItems)
{
    // 30 maps of 40 names: the index grows several times, and removing a
    // name from the middle of a run of colliding slots must keep the rest
    // of the run reachable.
    IndexFixture f(30, 40);
    CLogicScopeStack stack;
    for (int m = 0; m < 30; ++m)
        stack.PushScope(&f.Map(m));
    f.ExpectStackResolvesAsItsMaps(stack, "all pushed");

    for (int i = 0; i < 40; i += 3) {
        CNamedItem* item = f.Map(7).FindNamedItem("m7_" + std::to_string(i));
        f.Map(7).RemoveItemFromNameMap(item);
        delete item;
    }
    f.Map(7).RemoveItemFromNameMap(f.Map(29).FindNamedItem("Shared"));   // not its item: nothing happens
    CNamedItem* top = f.Map(29).FindNamedItem("Shared");
    f.Map(29).RemoveItemFromNameMap(top);
    delete top;
    IndexFixture::Add(f.Map(12), "m3_5");   // hides map 3's item
    f.ExpectStackResolvesAsItsMaps(stack, "items removed and added");

    for (int m = 29; m >= 15; --m) {
        stack.PopScope();
        f.ExpectStackResolvesAsItsMaps(stack, "popped down to " + std::to_string(m));
    }
    stack.PopScopesTo(5);
    f.ExpectStackResolvesAsItsMaps(stack, "popped to 5 at once");
    stack.PopScopesTo(0);
    f.ExpectStackResolvesAsItsMaps(stack, "all popped at once");
    EXPECT_EQ(stack.FindNamedItem("m0_0"), nullptr);

    // Pushed again (on the table of the index dropped), and a map added to
    // after its stack dropped that index still reaches the new one.
    for (int m = 0; m < 20; ++m)
        stack.PushScope(&f.Map(m));
    IndexFixture::Add(f.Map(4), "late");
    f.ExpectStackResolvesAsItsMaps(stack, "pushed again");
    EXPECT_NE(stack.FindNamedItem("LATE"), nullptr);
}

TEST(ScopeStackIndex, PopScopesToKeepsTheMapsBelow)
{
    // Below the depth lie an indexed map and maps asked directly: the maps
    // above leave one by one, those below keep their names.
    IndexFixture f(6, 10);
    IndexFixture plain(2, 10, false);
    CLogicScopeStack stack;
    stack.PushScope(&plain.Map(0));
    stack.PushScope(&f.Map(0));
    stack.PushScope(&plain.Map(1));
    for (int m = 1; m < 6; ++m)
        stack.PushScope(&f.Map(m));
    stack.PopScopesTo(3);
    ASSERT_EQ(stack.GetScopes().size(), 3u);
    f.ExpectStackResolvesAsItsMaps(stack, "indexed map below");
    plain.ExpectStackResolvesAsItsMaps(stack, "indexed map below");
    EXPECT_EQ(stack.FindNamedItem("Shared"), plain.Map(1).FindNamedItem("Shared"));
    stack.PopScopesTo(1);
    f.ExpectStackResolvesAsItsMaps(stack, "only a plain map left");
    EXPECT_EQ(stack.FindNamedItem("Shared"), plain.Map(0).FindNamedItem("Shared"));
}

}  // namespace ZV_TEST_FILE_ID
