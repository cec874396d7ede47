// Tag references in Instruction List operands and in chart conditions and
// action bodies: collected, resolved through the host and run.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "VMImageRun.h"
#include "VMTagHost.h"
#include "VMTagMemory.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ILAndChartTags, ConditionAndInstructionListAction)
{
    VMTagMemory memory{8};
    VMTagHost host;
    DirectlyLocatedType integer;
    integer.m_Type = ET_INT;
    DirectlyLocatedType doubleInteger;
    doubleInteger.m_Type = ET_DINT;
    doubleInteger.m_Reference = false;   // writable: the action stores into it
    host.AddTag(5, &memory, 0, "Plant.Level", integer).AddTag(6, &memory, 2, "Plant.Out", doubleInteger);
    memory.m_Data[0] = 20;

    TestCompilation c;
    c.Module("M", "PROGRAM Main VAR out AT %'Plant.Out' : DINT; END_VAR\n"
                  "INITIAL_STEP S1: END_STEP\nSTEP S2: Copy(); END_STEP\n"
                  "TRANSITION FROM S1 TO S2 := %'.Level' > 10; END_TRANSITION\n"
                  "TRANSITION FROM S2 TO S1 := FALSE; END_TRANSITION\n"
                  "ACTION Copy:\n    LD %'.Level'\n    ADD 1\n    ST out\nEND_ACTION\nEND_PROGRAM");
    ASSERT_TRUE(c.m_pMap->Compile("Plant.Main", &host, false)) << c.Messages();
    ASSERT_TRUE(c.Link()) << c.Messages();
    VMImageRun run(&host);
    ASSERT_TRUE(run.Load(c.Image()));
    unsigned entry = 0;
    ASSERT_TRUE(run.VM().FindProgram("Main", entry));
    for (long long ms : {1000LL, 2000LL}) {
        ASSERT_EQ(run.Run(entry, &ms), 0u) << run.Log().GetErrorLog();
    }
    EXPECT_EQ(memory.m_Data[2], 21);
}

}  // namespace ZV_TEST_FILE_ID
