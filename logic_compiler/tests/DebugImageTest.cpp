// The debug line information and the debug image: the image layout by build
// number, sections and their exit points and call targets, scopes, the text
// dump, and line numbers that do not depend on the source's line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BuildIdentity.h"
#include "CompositeTypeSupport.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "VMDebugLineInfo.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

char const* const Program = "PROGRAM P\nVAR x : INT; END_VAR\nx := x + 1;\nIF x > 3 THEN\n  x := 0;\nEND_IF;\nEND_PROGRAM\n";

Bytes DebugImage(TestCompilation const& c, unsigned build)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    EXPECT_TRUE(c.m_pMap->GenerateDebugImage(build, nullptr, out));
    return BufferBytes(out);
}

Bytes LineInformation(TestCompilation const& c, unsigned short version)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    c.m_pMap->GetInstructionList()->GetDebugLineInfo()->SaveLineInformation(version, out);
    return BufferBytes(out);
}

bool StartsWith(Bytes const& bytes, std::size_t at, Bytes const& part)
{
    return bytes.size() >= at + part.size() && std::equal(part.begin(), part.end(), bytes.begin() + at);
}

std::string Dump(TestCompilation const& c)
{
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    c.m_pMap->DumpDebugInfo(text);
    return text.GetString();
}

} // namespace

TEST(DebugImage, LayoutByBuild)
{
    TestCompilation c;
    c.Module("Main", std::string("VAR_GLOBAL g : DINT; END_VAR TYPE T : INT; END_TYPE\n") + Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    Bytes const lines6 = LineInformation(c, 6);
    Bytes const lines8 = LineInformation(c, 8);

    // Build 211: the build identity, version 4, the line information with sub-version 1.
    Bytes const v4 = DebugImage(c, 211);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, v4.data(), static_cast<unsigned>(v4.size()));
    CBuildIdentity identity;
    ASSERT_TRUE(identity.Load(in));
    unsigned short version = 0, sub = 0;
    in >> version >> sub;
    EXPECT_EQ(version, 4);
    EXPECT_EQ(sub, 1);
    // Builds 212 to 336: tag 44 49, version 5, sub-version 1, no byte counts.
    Bytes const v5 = DebugImage(c, 336);
    EXPECT_TRUE(StartsWith(v5, 0, {0x44, 0x49, 5, 0, 1, 0}));
    EXPECT_TRUE(StartsWith(v5, 4, LineInformation(c, 5)));
    EXPECT_EQ(DebugImage(c, 212), v5);
    EXPECT_LT(LineInformation(c, 5).size(), lines6.size());
    // Build 337: version 6, byte counts, exit points and call targets first.
    Bytes const v6 = DebugImage(c, 337);
    EXPECT_TRUE(StartsWith(v6, 0, {0x44, 0x49, 6, 0}));
    EXPECT_TRUE(StartsWith(v6, 4, lines6));
    // Build 338 and later: version 8, the line information last.
    Bytes const v8 = DebugImage(c, 378);
    EXPECT_EQ(DebugImage(c, 338), v8);
    // Two global types, in name order: the program's instance P, then T.
    EXPECT_TRUE(StartsWith(v8, 0, {0x44, 0x49, 8, 0, 2, 0, 0, 0, 1, 'P', 23}));
    Bytes const t = {1, 'T', 5, 2, 0, 0, 0};
    EXPECT_NE(std::search(v8.begin(), v8.end(), t.begin(), t.end()), v8.end());
    EXPECT_TRUE(StartsWith(v8, v8.size() - lines8.size(), lines8));
    // Types, variables and the two memory sizes between header and line
    // information: g and the program's instance take 6 bytes, no constants.
    Bytes const sizes = {6, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(StartsWith(v8, v8.size() - lines8.size() - sizes.size(), sizes));
    // Versions 4 and 5 carry a reserved byte before the sizes; 6 and 8 do not.
    EXPECT_EQ(v5[v5.size() - 9], 0);
    EXPECT_EQ(v6.size() + 1, v5.size() - LineInformation(c, 5).size() + lines6.size());
}

TEST(DebugImage, DumpOfAProgram)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    EXPECT_EQ(Dump(c), "DebugLineInfo:\n"
                       "Module: Main (1)\n"
                       "\tLine 1, Offset 00000, Length 11\n"
                       "\t\t00000, Length 11: 'P' Initialize PROGRAM data\n"
                       "\tLine 3, Offset 0000B, Length 30, LocalVars: 1\n"
                       "\t\t0000B, Length 19: Evaluate RHS\n"
                       "\t\t0001E, Length 11: Assign to LHS\n"
                       "\t\tExit Points: 00029\n"
                       "\tLine 4, Offset 00029, Length 24, LocalVars: 1\n"
                       "\t\t00029, Length 24: IF/ELSEIF Clause\n"
                       "\t\tExit Points: 00050 00041\n"
                       "\tLine 5, Offset 00041, Length 15, LocalVars: 1\n"
                       "\t\t00041, Length 4: Evaluate RHS\n"
                       "\t\t00045, Length 11: Assign to LHS\n"
                       "\t\tExit Points: 00050\n"
                       "\tLine 7, Offset 00050, Length 1, LocalVars: 1\n"
                       "\t\t00050, Length 1: 'P' final return\n");
}

TEST(DebugImage, SectionsExitPointsAndCallTargets)
{
    CVMDebugLineInfo info;
    // A section closed where it opened leaves no trace.
    info.StartOfSection(1, "M", 2, "nothing", 0, 0);
    info.EndOfSection(true, 0, 0);
    EXPECT_TRUE(info.GetModules().empty());
    // A line whose only jump stays inside it has no exit points.
    info.StartOfSection(1, "M", 3, "loop", 0, 0);
    info.AddExitPoint(4);
    info.EndOfSection(false, 3, 12);
    // A jump out of the line, a call, and the implicit close of the next start.
    info.StartOfSection(1, "M", 5, "call", 3, 12);
    info.AddExitPoint(40);
    info.AddCallTarget(14, 60, 2);
    info.StartOfSection(1, "M", 5, "after", 4, 20);
    info.EndOfSection(false, 5, 22);
    info.GenerateLineByLineSummary();
    auto const& lines = info.GetModules().at("m").m_Lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.at(3).m_ExitPoints.empty());
    EXPECT_EQ(lines.at(3).ByteCount, 12u);
    CVMDebugLineInfo::DebugLineInfo const& five = lines.at(5);
    EXPECT_EQ(five.ByteOffset, 12u);
    EXPECT_EQ(five.ByteCount, 10u);
    // 20 is the end of "call" but inside the line; 40 leaves it.
    EXPECT_EQ(five.m_ExitPoints, std::vector<unsigned>{40});
    ASSERT_EQ(five.m_CallTargets.size(), 1u);
    EXPECT_EQ(five.m_CallTargets[0].m_TargetOffset, 60u);
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    info.DumpDebugLineInfo(text);
    EXPECT_EQ(text.GetString(), "DebugLineInfo:\n"
                                "Module: M (1)\n"
                                "\tLine 3, Offset 00000, Length 12\n"
                                "\t\t00000, Length 12: loop\n"
                                "\tLine 5, Offset 0000C, Length 10\n"
                                "\t\t0000C, Length 8: call\n"
                                "\t\t00014, Length 2: after\n"
                                "\t\tExit Points: 00028\n"
                                "\t\tCall Targets: 0000E->0003C (2)\n");
}

TEST(DebugImage, CallsOfUserUnitsAreCallTargets)
{
    TestCompilation c;
    c.Module("Lib", "FUNCTION Twice : INT VAR_INPUT v : INT; END_VAR Twice := v * 2; END_FUNCTION");
    c.Module("Main", "{USE \"Lib\"} PROGRAM P VAR x : INT; END_VAR\nx := Twice(x);\nEND_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    CVMDebugLineInfo const* info = c.m_pMap->GetInstructionList()->GetDebugLineInfo();
    auto const& main = info->GetModules().at("Main");
    EXPECT_EQ(main.m_Module, 2);
    std::vector<CVMDebugLineInfo::CallTarget> const& calls = main.m_Lines.at(2).m_CallTargets;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].m_Module, 1);
    EXPECT_EQ(calls[0].m_TargetOffset, info->GetModules().at("Lib").m_Lines.begin()->second.ByteOffset);
}

TEST(DebugImage, DataBindingsBelongToModuleZero)
{
    TestCompilation c;
    c.Module("Main", "VAR_GLOBAL g : DINT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    ASSERT_TRUE(c.AddExpression("g + 1", 12, "X", "Binding"));
    ASSERT_TRUE(c.Link()) << c.Messages();
    EXPECT_EQ(Dump(c), "DebugLineInfo:\n"
                       "Module: Binding (0)\n"
                       "\tLine 1, Offset 00000, Length 20\n"
                       "\t\t00000, Length 20: Data Binding 12\n");
}

TEST(DebugImage, ALineSplitByAnotherLinesCodeKeepsItsFirstRun)
{
    // Standalone expressions of one source name: the second starts on line
    // 2, so line 1's code is split around it.
    TestCompilation c;
    c.Module("Main", "VAR_GLOBAL g : DINT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    ASSERT_TRUE(c.AddExpression("g + 1", 12, "X", "Binding"));
    ASSERT_TRUE(c.AddExpression("\ng + 2", 13, "X", "Binding"));
    ASSERT_TRUE(c.AddExpression("g + 3", 14, "X", "Binding"));
    ASSERT_TRUE(c.Link()) << c.Messages();
    EXPECT_EQ(Dump(c), "DebugLineInfo:\n"
                       "Module: Binding (0)\n"
                       "\tLine 1, Offset 00000, Length 20\n"
                       "\t\t00000, Length 20: Data Binding 12\n"
                       "\t\t00028, Length 20: Data Binding 14\n"
                       "\tLine 2, Offset 00014, Length 20\n"
                       "\t\t00014, Length 20: Data Binding 13\n");

    // Jumps inside any part of the line stay inside it; the line's range
    // does not reach over the other line's code in the gap.
    CVMDebugLineInfo info;
    info.StartOfSection(0, "S", 1, "first", 0, 0);
    info.AddExitPoint(30);
    info.EndOfSection(false, 2, 10);
    info.StartOfSection(0, "S", 2, "between", 2, 10);
    info.EndOfSection(false, 4, 20);
    info.StartOfSection(0, "S", 1, "later", 4, 20);
    info.AddExitPoint(24);
    info.AddExitPoint(12);
    info.EndOfSection(false, 6, 30);
    info.GenerateLineByLineSummary();
    CVMDebugLineInfo::DebugLineInfo const& one = info.GetModules().at("S").m_Lines.at(1);
    EXPECT_EQ(one.ByteOffset, 0u);
    EXPECT_EQ(one.ByteCount, 10u);
    EXPECT_EQ(one.m_ExitPoints, (std::vector<unsigned>{30, 12}));
}

TEST(DebugImage, LineEndsDoNotChangeLineNumbers)
{
    auto build = [](std::string const& lineEnd, Bytes& image, Bytes& debug, std::string& dump) {
        std::string text = Program;
        std::string converted;
        for (char ch : text)
            converted += ch == '\n' ? lineEnd : std::string(1, ch);
        TestCompilation c;
        c.Module("Main", converted);
        ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
        image = c.Image();
        debug = DebugImage(c, 378);
        dump = Dump(c);
    };
    Bytes image, debug, crImage, crDebug, crlfImage, crlfDebug;
    std::string dump, crDump, crlfDump;
    build("\n", image, debug, dump);
    build("\r", crImage, crDebug, crDump);
    build("\r\n", crlfImage, crlfDebug, crlfDump);
    EXPECT_EQ(crDump, dump);
    EXPECT_EQ(crlfDump, dump);
    EXPECT_EQ(crImage, image);
    EXPECT_EQ(crlfImage, image);
    EXPECT_EQ(crDebug, debug);
    EXPECT_EQ(crlfDebug, debug);
}

}  // namespace ZV_TEST_FILE_ID
