// Debug sections of a chart with an Instruction List action: their titles in
// code order and the lines they are placed on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(SFCDebugSections, TitlesAndLines)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\nVAR x, Lamp : BOOL; n : DINT; END_VAR\n"   // 1, 2
                  "INITIAL_STEP S1: A(); Lamp(L, T#1s); END_STEP\n"     // 3
                  "TRANSITION T1 FROM S1 TO S1 := x; END_TRANSITION\n"  // 4
                  "ACTION A:\nLD n\nADD 1\nST n\nEND_ACTION\n"          // 5-9
                  "END_PROGRAM\n");                                     // 10
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    c.m_pMap->DumpDebugInfo(text);

    std::vector<std::string> titles, lines;
    std::istringstream in(text.GetString());
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "\tLine ") == 0)
            lines.push_back(line.substr(6, line.find(',') - 6));
        else if (std::size_t const at = line.find(": "); line.compare(0, 2, "\t\t") == 0 && at != std::string::npos &&
                                                         line.find("Exit Points") == std::string::npos)
            titles.push_back(line.substr(at + 2));
    }
    std::vector<std::string> const expectedTitles = {
        "'P' Initialize PROGRAM data",
        "Transition group 'S1' test previous steps",
        "Test Transition 'T1'",
        "Transition 'T1' activate following steps",
        "Transition group 'S1' clear previous steps",
        "Execute SCB for 'S1'",
        "Test SCB 'S1'",
        "SCB 'S1', set actions active",
        "SCB 'S1', set actions inactive",
        "Execute ACB for 'A'",
        "Test ACB for 'A'",
        "LD Instruction",
        "Binary Operation",
        "ST Instruction",
        "Execute ACB for 'Lamp$ACB'",
        "Copy ACB 'Lamp$ACB' Q output to variable",
        "'P' final return",
    };
    EXPECT_EQ(titles, expectedTitles) << text.GetString();
    // Transitions at the program's name, steps at their names, the code
    // action at its name and its instructions on their lines, the boolean
    // action at the end of the chart.
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "3", "5", "6", "7", "8", "10"})) << text.GetString();
}

TEST(SFCDebugSections, UnnamedTransitionsAreNumbered)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P\nVAR x : BOOL; END_VAR\nINITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\n"
                  "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                  "TRANSITION Back FROM S2 TO S1 := x; END_TRANSITION\n"
                  "TRANSITION FROM S2 TO S2 := x; END_TRANSITION\nEND_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    c.m_pMap->DumpDebugInfo(text);
    std::string const dump = text.GetString();
    // Group S1 holds "1"; group S2 holds Back and "2", tested "Back" first.
    std::size_t const one = dump.find("Test Transition '1'");
    std::size_t const back = dump.find("Test Transition 'Back'");
    std::size_t const two = dump.find("Test Transition '2'");
    ASSERT_NE(one, std::string::npos) << dump;
    ASSERT_NE(back, std::string::npos) << dump;
    ASSERT_NE(two, std::string::npos) << dump;
    EXPECT_LT(one, back);
    EXPECT_LT(back, two);
}

}  // namespace ZV_TEST_FILE_ID
