// Line tables: byte counts, PC lookups across modules, stack walks and the
// listings of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebugCodeInfo.h"
#include "DebugCodeStackWalk.h"
#include "DebugImageBytes.h"
#include "DebugInfo.h"
#include "TextOutputString.h"
#include "VMImageRun.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using debugtest::Bytes;

namespace {

struct Line {
    int number;
    unsigned pc;
    unsigned bytes;   // version 8 only
};

struct Module {
    char const* name;
    std::vector<Line> lines;
};

// A version-5 (no byte counts) or version-8 line block of the modules.
std::vector<unsigned char> LineBlock(unsigned short version, std::vector<Module> const& modules)
{
    Bytes b;
    // The version-5 layout has a u16 ahead of the module count that the version-8 layout lacks.
    if (version < 6)
        b.U16(1);
    b.U32(static_cast<unsigned>(modules.size()));
    for (Module const& module : modules) {
        b.Str(module.name);
        if (version >= 8)
            b.I32(0);
        b.U32(static_cast<unsigned>(module.lines.size()));
        // A version-8 line carries its own byte count. The closing U8 is the number of LocalVars
        // entries that follow, here none; Listings writes 2 there, followed by 3 and -1.
        for (Line const& line : module.lines) {
            b.I32(line.number).U32(line.pc);
            if (version >= 8)
                b.U32(line.bytes).U32(0).U32(0).U8(0);
        }
    }
    if (version >= 8)
        b.U32(0);
    return b.Get();
}

struct Found {
    bool ok;
    std::string module;
    int line;
};

// Returns the outputs even when the lookup fails, because the tests also check what a failed
// lookup leaves in them.
Found Lookup(DebugCodeInfo const& info, unsigned pc)
{
    Found found{};
    found.ok = info.FindSourceFileAndLineFromPCLocation(pc, found.module, found.line);
    return found;
}

} // namespace

TEST(DebugCodeInfo, DerivedByteCountsAndLookups)
{
    // Without stored counts, a line extends to the PC of the next one: 10 - 0 = 10 and 25 - 10 =
    // 15. The last line has no successor and gets 0.
    std::vector<unsigned char> const bytes = LineBlock(5, {{"M", {{1, 0, 0}, {2, 10, 0}, {3, 25, 0}}}});
    DebugCodeInfo info;
    ASSERT_TRUE(info.LoadDebugCodeInfo(5, *debugtest::Input(bytes)));
    std::vector<unsigned> counts;
    for (DebugCodeInfoLine const& line : info.GetFiles().at("M")->GetLines())
        counts.push_back(line.GetByteCount());
    EXPECT_EQ(counts, (std::vector<unsigned>{10, 15, 0}));
    struct Case {
        unsigned pc;
        bool ok;
        char const* module;
        int line;
    };
    Case const cases[] = {
        {0, true, "M", 1},  {9, true, "M", 1},  {10, true, "M", 2},
        {24, true, "M", 2}, {25, false, "* Unknown *", 0}, {1000, false, "* Unknown *", 0},
    };
    for (Case const& c : cases) {
        Found const found = Lookup(info, c.pc);
        EXPECT_EQ(found.ok, c.ok) << c.pc;
        EXPECT_EQ(found.module, c.module) << c.pc;
        EXPECT_EQ(found.line, c.line) << c.pc;
    }
}

TEST(DebugCodeInfo, ModuleWhoseNameSortsFirstWins)
{
    // Byte order: upper case before lower case.
    std::vector<unsigned char> const bytes =
        LineBlock(8, {{"alpha", {{3, 0, 20}}}, {"Beta", {{7, 4, 8}}}, {"Gamma", {{9, 100, 4}}}});
    DebugCodeInfo info;
    ASSERT_TRUE(info.LoadDebugCodeInfo(8, *debugtest::Input(bytes)));
    // PC 5 lies both in alpha, which covers 0 to 19, and in Beta, which covers 4 to 11, so the
    // name order decides. PC 2 lies in alpha alone, and 103 is the last of Gamma's four bytes from
    // 100.
    Found found = Lookup(info, 5);
    EXPECT_EQ(found.module, "Beta");
    EXPECT_EQ(found.line, 7);
    found = Lookup(info, 2);
    EXPECT_EQ(found.module, "alpha");
    EXPECT_EQ(found.line, 3);
    EXPECT_EQ(Lookup(info, 103).module, "Gamma");
}

TEST(DebugCodeInfo, WithoutLineInformationEveryPCIsUnknown)
{
    CDebugInfo info;
    // Both outputs start with other values, which shows that a failed lookup overwrites them
    // instead of leaving them alone.
    std::string module = "x";
    int line = 5;
    EXPECT_FALSE(info.FindSourceFileAndLineFromPCLocation(0, module, line));
    EXPECT_EQ(module, "* Unknown *");
    EXPECT_EQ(line, 0);
}

TEST(DebugCodeInfo, Listings)
{
    // Written by hand because LineBlock gives no line any LocalVars entries. The first line has
    // two and the second none, so the listing must print the LocalVars part for the first only.
    Bytes scopes;
    scopes.U32(1).Str("M").I32(1).U32(2);
    scopes.I32(4).U32(0).U32(6).U32(0).U32(0).U8(2).I32(3).I32(-1);
    scopes.I32(5).U32(0x1F).U32(0x12).U32(0).U32(0).U8(0);
    scopes.U32(0);
    DebugCodeInfo info;
    ASSERT_TRUE(info.LoadDebugCodeInfo(8, *debugtest::Input(scopes.Get())));
    CTextOutputString out;
    info.PrintDebugLineInfo(out);
    EXPECT_EQ(out.GetString(), "Debug Line Information:\r\nM:\r\n"
                               "\tPC 00000, Length 6 -> Line 4, LocalVars 3 -1\r\n"
                               "\tPC 0001F, Length 18 -> Line 5\r\n");

    DebugCodeStackWalk walk;
    info.AddPCLocationToStackWalk(0x20, walk);
    info.AddPCLocationToStackWalk(0x123456, walk);
    CTextOutputString stack;
    stack.SetLineTermination(TextLineTerminationLF);
    walk.PrintStackWalk(stack);
    EXPECT_EQ(stack.GetString(), "PC 00020: M(5)\nPC 123456: * Unknown *(0)\n");
}

TEST(DebugCodeInfo, StackWalkOutsideAnyCall)
{
    CDebugInfo info;
    ASSERT_TRUE(info.Load(*debugtest::Input(debugtest::FixtureFile("CompositeTypes.debug"))));
    VMImageRun run;
    ASSERT_TRUE(debugtest::RunFixture(run, "CompositeTypes"));
    DebugCodeStackWalk walk;
    // With no call active the walk still yields one entry, the machine's current PC, resolved to
    // its module.
    info.WalkCodeStack(&run.Exec(), walk);
    ASSERT_EQ(walk.GetEntries().size(), 1u);
    EXPECT_EQ(walk.GetEntries()[0].m_PC, run.Exec().GetCurrentPC());
    EXPECT_EQ(walk.GetEntries()[0].m_Module, "CompositeTypes");
}

}  // namespace ZV_TEST_FILE_ID
