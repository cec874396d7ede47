// The complete listing: module headings, numbered source lines, section
// titles and disassembly under the lines with code, headings alone when the
// text is missing, disassembly failures, and line ends of source and output.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "TextOutputString.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

char const* const Program = "PROGRAM P\nVAR x : INT; END_VAR\nx := x + 1;\nIF x > 3 THEN\n  x := 0;\nEND_IF;\nEND_PROGRAM\n";

// The listing with LF line ends; ok receives the result.
std::string Listing(TestCompilation const& c, SourceCodeLocator const* locator, bool& ok)
{
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    ok = c.m_pMap->GenerateCompleteListing(locator, text);
    return text.GetString();
}

std::string Converted(std::string const& text, std::string const& lineEnd)
{
    std::string out;
    for (char ch : text)
        out += ch == '\n' ? lineEnd : std::string(1, ch);
    return out;
}

char const* const Expected =
    "; Main\n"
    "; ----\n"
    "; 1    : PROGRAM P\n"
    "\n"
    "; 'P' Initialize PROGRAM data\n"
    "0000 02 01 00 00 00 00        : LD ADDR Global: 0\n"
    "0006 17 02 00 00 00           : INIT_LOCAL_DATA Length 2\n"
    "\n"
    "; 2    : VAR x : INT; END_VAR\n"
    "; 3    : x := x + 1;\n"
    "\n"
    "; Evaluate RHS\n"
    "000B 02 02 00 00 00 00        : LD ADDR Local: Frame 0 Offset 0\n"
    "0011 04 05 02 00              : PTR LD INT (2)\n"
    "0015 0A                       : PUSH\n"
    "0016 01 08 01 00 00 00        : LD DINT#1\n"
    "001C 0F 01                    : ADD\n"
    "\n"
    "; Assign to LHS\n"
    "001E 0A                       : PUSH\n"
    "001F 02 02 00 00 00 00        : LD ADDR Local: Frame 0 Offset 0\n"
    "0025 05 05 02 00              : PTR ST INT (2)\n"
    "\n"
    "; 4    : IF x > 3 THEN\n"
    "\n"
    "; IF/ELSEIF Clause\n"
    "0029 02 02 00 00 00 00        : LD ADDR Local: Frame 0 Offset 0\n"
    "002F 04 05 02 00              : PTR LD INT (2)\n"
    "0033 0A                       : PUSH\n"
    "0034 01 08 03 00 00 00        : LD DINT#3\n"
    "003A 0F 09                    : GT\n"
    "003C 11 0F 00 00 00           : JMPZ +15 (0050)\n"
    "\n"
    "; 5    :   x := 0;\n"
    "\n"
    "; Evaluate RHS\n"
    "0041 01 05 00 00              : LD INT#0\n"
    "\n"
    "; Assign to LHS\n"
    "0045 0A                       : PUSH\n"
    "0046 02 02 00 00 00 00        : LD ADDR Local: Frame 0 Offset 0\n"
    "004C 05 05 02 00              : PTR ST INT (2)\n"
    "\n"
    "; 6    : END_IF;\n"
    "; 7    : END_PROGRAM\n"
    "\n"
    "; 'P' final return\n"
    "0050 0C                       : RET\n"
    "\n";

} // namespace

TEST(CompleteListing, SourceLinesWithTheirCode)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    EXPECT_EQ(Listing(c, &c.m_Sources, ok), Expected);
    EXPECT_TRUE(ok);
    // The output's own line ends are CR LF unless the caller chooses.
    CTextOutputString crlf;
    ASSERT_TRUE(c.m_pMap->GenerateCompleteListing(&c.m_Sources, crlf));
    EXPECT_EQ(crlf.GetString(), Converted(Expected, "\r\n"));
}

TEST(CompleteListing, SourceLineEndsDoNotMatter)
{
    for (char const* lineEnd : {"\r", "\r\n"}) {
        TestCompilation c;
        c.Module("Main", Converted(Program, lineEnd));
        ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
        bool ok = false;
        EXPECT_EQ(Listing(c, &c.m_Sources, ok), Expected) << (lineEnd[1] != 0 ? "CR LF" : "CR");
    }
}

TEST(CompleteListing, WithoutSourceTextOnlyLinesWithCode)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    std::string const listing = Listing(c, nullptr, ok);
    EXPECT_TRUE(ok);
    std::string const head = "; Main\n; ----\n; Line 1\n; 'P' Initialize PROGRAM data\n";
    EXPECT_EQ(listing.substr(0, head.size()), head);
    for (char const* heading : {"; Line 3\n", "; Line 4\n", "; Line 5\n", "; Line 7\n"})
        EXPECT_NE(listing.find(heading), std::string::npos) << heading;
    EXPECT_EQ(listing.find("; Line 2\n"), std::string::npos);
    EXPECT_EQ(listing.find("; Line 6\n"), std::string::npos);
    EXPECT_EQ(listing.find(":   x := 0;"), std::string::npos);
}

TEST(CompleteListing, DamagedInstructionsAreReported)
{
    struct Case {
        std::vector<unsigned char> bytes;   // replaces the RET at the end
        char const* report;
    };
    Case const cases[] = {
        {{0xEE}, "*** Disassembler failure: "},
        {{0x02, 0x01}, "*** Disassembler failure: Too few bytes available\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("Main", Program);
        ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
        CVMInstructionList const* list = c.m_pMap->GetInstructionList();
        // The listing reads the instructions as the list holds them.
        const_cast<CVMInstruction*>(list->GetInstruction(list->GetInstructionCount() - 1))->m_OpCodes = k.bytes;
        bool ok = true;
        std::string const listing = Listing(c, &c.m_Sources, ok);
        EXPECT_FALSE(ok);
        std::size_t const at = listing.find("; 'P' final return\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(listing.substr(at + 19, std::string(k.report).size()), k.report) << listing.substr(at);
    }
}

TEST(CompleteListing, StatementSectionTitles)
{
    TestCompilation c;
    c.Module("Main", "PROGRAM P VAR i, s : INT; END_VAR\n"
                     "FOR i := 1 TO 3 DO\n s := s + i;\nEND_FOR;\n"
                     "WHILE s > 0 DO\n s := s - 1;\nEND_WHILE;\n"
                     "REPEAT\n s := s + 1;\nUNTIL s > 2\nEND_REPEAT;\n"
                     "IF s = 1 THEN s := 2; ELSEIF s = 2 THEN s := 3; ELSE s := 4; END_IF;\n"
                     "CASE s OF 1: s := 0; ELSE s := 1; END_CASE;\n"
                     "RETURN;\nEND_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    std::string const listing = Listing(c, &c.m_Sources, ok);
    EXPECT_TRUE(ok);
    for (char const* title : {"; Initialize FOR loop variable\n", "; Test FOR loop variable\n",
                              "; Increment FOR loop variable and repeat\n", "; Test While loop condition\n",
                              "; Jump to start of While loop\n", "; Test repeat loop condition\n",
                              "; IF/ELSEIF Clause\n", "; JMP to END_IF\n", "; CASE Selection\n",
                              "; RETURN Statement\n", "; Evaluate RHS\n", "; Assign to LHS\n",
                              "; 'P' Initialize PROGRAM data\n", "; 'P' final return\n"})
        EXPECT_NE(listing.find(title), std::string::npos) << title;
}

}  // namespace ZV_TEST_FILE_ID
