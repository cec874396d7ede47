// A program compiled from source, loaded into the virtual machine and run.
#include <gtest/gtest.h>

#include "CompilerFixture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// With two DINT variables of four bytes each, i lies at global offset 0 and sum at offset 4.
TEST(CompilerMainRoad, ForLoopSumsOneToTen)
{
    TestCompilation c;
    c.Module("Main", "PROGRAM MAIN\n"
                     "VAR i, sum : DINT; END_VAR\n"
                     "sum := 0;\n"
                     "FOR i := 1 TO 10 DO sum := sum + i; END_FOR;\n"
                     "END_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    EXPECT_EQ(run.RunProgram("MAIN"), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_EQ(run.GlobalDINT(4), 55);
    // The loop increments i before it tests it again, so i leaves at 11, one past the limit, while
    // sum holds 1 + 2 + ... + 10 = 55.
    EXPECT_EQ(run.GlobalDINT(0), 11);
}

TEST(CompilerMainRoad, ProgramDataPersistsBetweenRuns)
{
    TestCompilation c;
    c.Module("Counter", "PROGRAM Count VAR n : DINT; END_VAR n := n + 1; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    // All three runs use one loaded image, so n goes 0, 1, 2, 3. The lower-case name also finds
    // the program declared as Count.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(run.RunProgram("count"), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_EQ(run.GlobalDINT(0), 3);
}

}  // namespace ZV_TEST_FILE_ID
