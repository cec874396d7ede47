/*
 * Checks which links and tags make a navigation target move, and to where. NavigateToLink and
 * NavigateToTag both end in the virtual that RecordingTarget overrides, so the tests read the
 * resulting locations from its list.
 */
#include "NavigationTarget.h"

#include "SourceLocation.h"
#include "TagName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

class RecordingTarget : public CNavigationTarget {
public:
    void NavigateToSourceLocation(CSourceLocation const& location) override { m_Visited.push_back(location); }

    std::vector<CSourceLocation> m_Visited;
};

TEST(NavigationTarget, NavigateToLinkGoesOnlyToParsedLocations)
{
    struct Case {
        char const* link;
        bool navigates;
        char const* module;
        int line;
    };
    Case const cases[] = {
        {"Main(12,5): error 101: Syntax error near 'x'.", true, "Main", 12},
        {"Main?File=a.st(3): warning 7: unused", true, "Main", 3},
        {"Main<1>(3): error 1: x", false, "", 0},
        {"", false, "", 0},
    };
    for (Case const& c : cases) {
        RecordingTarget target;
        target.NavigateToLink(c.link);
        // Must stop on a wrong count, since m_Visited[0] is read below.
        ASSERT_EQ(target.m_Visited.size(), c.navigates ? 1u : 0u) << c.link;
        if (!c.navigates)
            continue;
        EXPECT_EQ(target.m_Visited[0].GetModuleName(), c.module) << c.link;
        EXPECT_TRUE(target.m_Visited[0].HasPosition()) << c.link;
        EXPECT_EQ(target.m_Visited[0].GetStartLine(), c.line) << c.link;
    }
}

TEST(NavigationTarget, NavigateToTagUsesTheWholeTagNameAsModule)
{
    RecordingTarget target;
    // The question mark stays in the module name here, whereas in a link it starts the query.
    target.NavigateToTag(CTagName(std::string("Plant.Pump?Speed")));
    ASSERT_EQ(target.m_Visited.size(), 1u);
    CSourceLocation const& at = target.m_Visited[0];
    EXPECT_EQ(at.GetFullModuleName(), "Plant.Pump?Speed");
    EXPECT_EQ(at.GetModuleName(), "Plant.Pump?Speed");
    EXPECT_EQ(at.GetQuery(), "");
    EXPECT_TRUE(at.GetQueryValues().empty());
    EXPECT_FALSE(at.HasPosition());
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
