// The complete listing: module headings, numbered source lines, section
// titles and disassembly under the lines with code, headings alone when the
// text is missing, disassembly failures, and line ends of source and output.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CompilerFixture.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "UseModuleList.h"
#include "VariablesAndCodeBlock.h"
#include "TextOutputString.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Seven lines, of which 2 and 6 generate no code. The tests below name these line numbers and
// compare against Expected, so a change here must be carried through to all of them.
char const* const Program = "PROGRAM P\nVAR x : INT; END_VAR\nx := x + 1;\nIF x > 3 THEN\n  x := 0;\nEND_IF;\nEND_PROGRAM\n";

// The listing with LF line ends; ok receives the result.
std::string Listing(TestCompilation const& c, SourceCodeLocator const* locator, bool& ok)
{
    // The line end is set before anything is written, because the output would otherwise use CR LF
    // and match neither Expected nor the LF-based searches below.
    CTextOutputString text;
    text.SetLineTermination(TextLineTerminationLF);
    // The text is returned whatever the result is, so a test can still inspect a listing that
    // reported a failure through ok.
    ok = c.m_pMap->GenerateCompleteListing(locator, text);
    return text.GetString();
}

// Replaces each LF by lineEnd and copies every other character. The input must use bare LF: a text
// that already has CR LF would come out with CR CR LF.
std::string Converted(std::string const& text, std::string const& lineEnd)
{
    std::string out;
    for (char ch : text)
        out += ch == '\n' ? lineEnd : std::string(1, ch);
    return out;
}

// Offsets are hexadecimal and advance by the length of each instruction: the six bytes at 0000 put
// the next one at 0006. Multi-byte operands are stored low byte first. A jump distance counts from
// the following instruction, so JMPZ at 003C with five bytes and +15 lands at 0041 + 000F = 0050,
// the final RET. A source line with code is followed by a blank line, each section ends with one,
// and lines without code run straight on to the next.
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
    // A second listing from the same linked compilation, this time without choosing a line end. It
    // must differ from the first in nothing but the terminators.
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
        // Listing fixes the output to LF, so the same Expected serves both source forms. In the
        // message, lineEnd[1] is the terminating zero for a lone CR and the LF for CR LF.
        EXPECT_EQ(Listing(c, &c.m_Sources, ok), Expected) << (lineEnd[1] != 0 ? "CR LF" : "CR");
    }
}

TEST(CompleteListing, WithoutSourceTextOnlyLinesWithCode)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    // A null locator means that no source text can be fetched. That is not an error: the result
    // stays true and the headings fall back to bare line numbers.
    std::string const listing = Listing(c, nullptr, ok);
    EXPECT_TRUE(ok);
    std::string const head = "; Main\n; ----\n; Line 1\n; 'P' Initialize PROGRAM data\n";
    EXPECT_EQ(listing.substr(0, head.size()), head);
    for (char const* heading : {"; Line 3\n", "; Line 4\n", "; Line 5\n", "; Line 7\n"})
        EXPECT_NE(listing.find(heading), std::string::npos) << heading;
    // The VAR line and END_IF own no instructions, so without text they get no heading at all,
    // although the full listing prints both.
    EXPECT_EQ(listing.find("; Line 2\n"), std::string::npos);
    EXPECT_EQ(listing.find("; Line 6\n"), std::string::npos);
    EXPECT_EQ(listing.find(":   x := 0;"), std::string::npos);
}

TEST(CompleteListing, DamagedInstructionsAreReported)
{
    // One damaged ending and the start of the line the listing must print in place of the
    // instruction.
    struct Case {
        std::vector<unsigned char> bytes;   // replaces the RET at the end
        char const* report;
    };
    // The first case pins only the beginning of the report, not its details. In the second, 02 01
    // opens a six-byte LD ADDR Global, as at offset 0000 of Expected, but the four bytes of its
    // offset are absent.
    Case const cases[] = {
        {{0xEE}, "*** Disassembler failure: "},
        {{0x02, 0x01}, "*** Disassembler failure: Too few bytes available\n"},
    };
    for (Case const& k : cases) {
        // Each case compiles anew, since the damage is written into the compilation's own
        // instruction list and would otherwise carry over to the next case.
        TestCompilation c;
        c.Module("Main", Program);
        ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
        // The list is taken after linking, when the RET is its last instruction. It is reached
        // through a const pointer, hence the cast in the assignment below.
        CVMInstructionList const* list = c.m_pMap->GetInstructionList();
        // The listing reads the instructions as the list holds them.
        const_cast<CVMInstruction*>(list->GetInstruction(list->GetInstructionCount() - 1))->m_OpCodes = k.bytes;
        // Starts as true so that the check for false proves that the listing itself reported the
        // failure.
        bool ok = true;
        std::string const listing = Listing(c, &c.m_Sources, ok);
        EXPECT_FALSE(ok);
        std::size_t const at = listing.find("; 'P' final return\n");
        ASSERT_NE(at, std::string::npos);
        // The title line with its LF is 19 characters long, so the comparison starts at the line
        // right after it. The report must stand there with nothing in between.
        EXPECT_EQ(listing.substr(at + 19, std::string(k.report).size()), k.report) << listing.substr(at);
    }
}

namespace {

// The section titles of a listing by module and source line, in the order
// they are printed under that line.
using TitlesByLine = std::map<std::pair<std::string, int>, std::vector<std::string>>;

TitlesByLine SectionTitles(std::string const& listing)
{
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    TitlesByLine titles;
    std::string module;
    int number = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string const& line = lines[k];
        // Skips blank lines and disassembly, which starts with an offset instead of a semicolon.
        // The length check also guarantees at least one character after the prefix.
        if (line.size() < 3 || line.compare(0, 2, "; ") != 0)
            continue;
        // A module heading is recognised by the line below it, which has one dash for each
        // character of the name: "; Main" has six characters, less two for the prefix, so "; ----"
        // must follow.
        if (k + 1 < lines.size() && lines[k + 1] == "; " + std::string(line.size() - 2, '-')) {
            module = line.substr(2);
            // Line numbers start again in each module. A title printed before the first source
            // line would be filed under 0 and show up as a difference.
            number = 0;
            // Steps over the underline, which would otherwise be recorded as a title itself.
            ++k;
            continue;
        }
        int read = 0, used = 0;
        // The conversion count does not include %n, so it is 1 as soon as a number is read, even
        // when no colon follows. A nonzero used shows that the colon matched too. For "; 3    : x
        // := x + 1;" read becomes 3, since a space in the format accepts any run of blanks.
        if (std::sscanf(line.c_str(), "; %d : %n", &read, &used) == 1 && used > 0) {
            number = read;
            continue;
        }
        // What remains is a title; appending keeps the printed order, which the tests compare as
        // well.
        titles[{module, number}].push_back(line.substr(2));
    }
    return titles;
}

using Titles = std::vector<std::string>;

} // namespace

// Every statement's sections stand under the line of the token they belong
// to, in the order the code runs through them.
TEST(CompleteListing, StatementSectionTitles)
{
    TestCompilation c;
    // Each literal is one source line, and the numbers at the right are the keys used in expected.
    // Inserting a line shifts all keys after it.
    c.Module("Main", "PROGRAM P VAR i, s : INT; END_VAR\n"                                        // 1
                     "FOR i := 1 TO 3 DO\n"                                                      // 2
                     " s := s + i;\n"                                                            // 3
                     "END_FOR;\n"                                                                // 4
                     "WHILE s > 0 DO\n"                                                          // 5
                     " IF s = 7 THEN\n"                                                          // 6
                     "  EXIT;\n"                                                                 // 7
                     " END_IF;\n"                                                                // 8
                     " s := s - 1;\n"                                                            // 9
                     "END_WHILE;\n"                                                              // 10
                     "REPEAT\n"                                                                  // 11
                     " s := s + 1;\n"                                                            // 12
                     "UNTIL s > 2\n"                                                             // 13
                     "END_REPEAT;\n"                                                             // 14
                     "IF s = 1 THEN s := 2; ELSEIF s = 2 THEN s := 3; ELSE s := 4; END_IF;\n"    // 15
                     "CASE s OF\n"                                                               // 16
                     "1: s := 0;\n"                                                              // 17
                     "2..3: s := 5;\n"                                                           // 18
                     "ELSE s := 1;\n"                                                            // 19
                     "END_CASE;\n"                                                               // 20
                     "RETURN;\n"                                                                 // 21
                     "END_PROGRAM\n");                                                           // 22
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    std::string const listing = Listing(c, &c.m_Sources, ok);
    EXPECT_TRUE(ok);
    Titles const assignment = {"Evaluate RHS", "Assign to LHS"};
    Titles const caseClause = {"Evaluate RHS", "Assign to LHS", "Jump to end of CASE statement"};
    TitlesByLine const expected = {
        {{"Main", 1}, {"'P' Initialize PROGRAM data"}},
        {{"Main", 2}, {"Initialize FOR loop variable", "Test FOR loop variable"}},
        {{"Main", 3}, assignment},
        {{"Main", 4}, {"Increment FOR loop variable and repeat"}},
        {{"Main", 5}, {"Test While loop condition"}},
        {{"Main", 6}, {"IF/ELSEIF Clause"}},
        {{"Main", 7}, {"EXIT Statement"}},
        {{"Main", 9}, assignment},
        {{"Main", 10}, {"Jump to start of While loop"}},
        {{"Main", 12}, assignment},
        {{"Main", 13}, {"Test repeat loop condition"}},
        {{"Main", 15},
         {"IF/ELSEIF Clause", "Evaluate RHS", "Assign to LHS", "JMP to END_IF", "IF/ELSEIF Clause", "Evaluate RHS",
          "Assign to LHS", "JMP to END_IF", "Evaluate RHS", "Assign to LHS"}},
        {{"Main", 16}, {"CASE Selection"}},
        {{"Main", 17}, caseClause},
        {{"Main", 18}, caseClause},
        {{"Main", 19}, assignment},
        {{"Main", 21}, {"RETURN Statement"}},
        {{"Main", 22}, {"'P' final return"}},
    };
    EXPECT_EQ(SectionTitles(listing), expected) << listing;
}

// The sections a unit adds around its statements: instance data, EN and
// ENO, temporary data, outputs handed back, and the return.
TEST(CompleteListing, UnitSectionTitles)
{
    TestCompilation c;
    // The three kinds of unit sit in one module so that their sections can be told apart. Both FB
    // and F have a temporary t, but only FB has instance data and an output to hand back.
    c.Module("Main", "FUNCTION_BLOCK FB\n"                           // 1
                     "VAR_OUTPUT q : INT; END_VAR\n"                 // 2
                     "VAR_TEMP t : INT; END_VAR\n"                   // 3
                     "t := 2; q := t;\n"                             // 4
                     "END_FUNCTION_BLOCK\n"                          // 5
                     "FUNCTION F : INT\n"                            // 6
                     "VAR_INPUT a : INT; END_VAR\n"                  // 7
                     "VAR_TEMP t : INT; END_VAR\n"                   // 8
                     "t := a; F := t;\n"                             // 9
                     "END_FUNCTION\n"                                // 10
                     "PROGRAM P VAR fb : FB; r : INT; END_VAR\n"     // 11
                     "fb(); r := F(3) + fb.q;\n"                     // 12
                     "END_PROGRAM\n");                               // 13
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    bool ok = false;
    std::string const listing = Listing(c, &c.m_Sources, ok);
    EXPECT_TRUE(ok);
    Titles const assignments = {"Evaluate RHS", "Assign to LHS", "Evaluate RHS", "Assign to LHS"};
    TitlesByLine const expected = {
        {{"Main", 1},
         {"'FB' Initialize FUNCTION_BLOCK data", "'FB' Propagate EN to ENO and Test EN",
          "'FB' Initialize temporary data"}},
        {{"Main", 4}, assignments},
        // A block called with EN FALSE returns its ENO alone.
        {{"Main", 5},
         {"Return VAR_OUTPUT 'ENO'", "Return VAR_OUTPUT 'q'", "'FB' Skip EN FALSE return", "Return VAR_OUTPUT 'ENO'",
          "'FB' final return"}},
        {{"Main", 6}, {"'F' Propagate EN to ENO and Test EN", "'F' Initialize temporary data"}},
        {{"Main", 9}, assignments},
        {{"Main", 10}, {"'F' final return"}},
        {{"Main", 11}, {"'P' Initialize PROGRAM data"}},
        {{"Main", 12}, {"Call 'fb'", "Evaluate RHS", "Assign to LHS"}},
        {{"Main", 13}, {"'P' final return"}},
    };
    EXPECT_EQ(SectionTitles(listing), expected) << listing;
}

// A standalone block of variables and code: its temporary data at its start
// and its return at its end, under the block's own source name.
TEST(CompleteListing, StandaloneCodeBlockSectionTitles)
{
    struct Case {
        char const* text;
        TitlesByLine expected;
    };
    Case const cases[] = {
        {"VAR t : INT; END_VAR\nt := 2;\ng := t;",
         {{{"B", 1}, {"Initialize temporary data"}},
          {{"B", 2}, {"Evaluate RHS", "Assign to LHS"}},
          {{"B", 3}, {"Evaluate RHS", "Assign to LHS", "Final Return"}}}},
        // Without temporaries there is no section for them.
        {"g := 2;", {{{"B", 1}, {"Evaluate RHS", "Assign to LHS", "Final Return"}}}},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("Main", "VAR_GLOBAL g : DINT; END_VAR");
        // Compiles without linking, because the block has to be added between the two steps for
        // its code to be in the linked image.
        ASSERT_TRUE(c.Compile()) << c.Messages();
        TextInputZVString input(k.text, "B");
        COutputLogToString log;
        CUseModuleList uses;
        CLogicParseContextEx context(c.m_pMap.get(), nullptr, &uses, &input, &log);
        // Parsing and checking use separate contexts with a scope stack each, so the modules are
        // entered in both for g to be found.
        c.m_pMap->AddAllModulesToScopeStack(context.ScopeStack());
        CVariablesAndCodeBlock* parsed = nullptr;
        ASSERT_TRUE(CVariablesAndCodeBlock::ParseNewVariablesAndCodeBlock(context, parsed)) << log.GetOutputLog();
        // Takes over the raw pointer that the parser returned. The compilation is later given only
        // block.get(), so the block must stay alive through linking and listing; it is destroyed
        // before c, which was declared earlier.
        std::unique_ptr<CVariablesAndCodeBlock> block(parsed);
        ASSERT_NE(block, nullptr);
        CLogicSemanticContext semantic(&log);
        c.m_pMap->AddAllModulesToScopeStack(semantic.ScopeStack());
        ASSERT_TRUE(block->SemanticCheck(semantic)) << log.GetOutputLog();
        ASSERT_TRUE(c.m_pMap->AddStandaloneCodeBlock("Binding", block.get(), 7));
        ASSERT_TRUE(c.Link()) << c.Messages();
        // Only the locator learns this text. Module() would also add B to the map as a module of
        // its own. The listing is headed B, from the parsed input, and not Binding.
        c.m_Sources.m_Texts["B"] = k.text;   // the listing reads the block's text by its source name
        bool ok = false;
        std::string const listing = Listing(c, &c.m_Sources, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(SectionTitles(listing), k.expected) << listing;
    }
}

}  // namespace ZV_TEST_FILE_ID
