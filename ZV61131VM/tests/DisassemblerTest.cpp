// The disassembler: the listing line (address, bytes 8 to a line, padding,
// text), the text of every opcode, incremental feeding, the instructions
// that cannot be listed, and the listing of a loaded image's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltInFunctions.h"
#include "ClientAccessContext.h"
#include "Disassembler.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "TextOutputString.h"
#include "VMFunc.h"
#include "VMFunctionBlock.h"
#include "VMImageBuilder.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// A function group and a function-block group that name a few members.
class NamedFunctions : public CVMFunc {
public:
    // The tests only list code and never run it, so this body has nothing to do.
    unsigned ExecuteFunction(CErrorLog&, CBuiltInFunctionContext&, unsigned char, CValue*, CValue&) override
    {
        return 0;
    }
    // A null name marks an id the group does not have; the disassembler then reports the call as
    // invalid, as for group 13, id 8.
    char const* GetFunctionName(unsigned char id) const override { return id == 7 ? "HOST_FN" : nullptr; }
};

class NamedBlocks : public CVMFunctionBlock {
public:
    unsigned ExecuteFunctionBlock(CVirtualMachineExec&, CBuiltInFunctionContext&, CMemoryRef&, unsigned,
                                  unsigned char, CValue*, CErrorLog&) override
    {
        return 0;
    }
    // The listing does not depend on this 0: the DataSize it prints comes from the instruction's
    // own bytes.
    unsigned GetDataSize(unsigned char) const override { return 0; }
    // As with functions, null makes the instruction impossible to list; id 4 of group 4 is the
    // tested case.
    char const* GetName(unsigned char id) const override { return id == 3 ? "HOST_FB" : nullptr; }
};

// The tables are given the addresses of these two objects, and HostTable returns its table by
// value, so the objects must outlive every table; static storage ensures that.
NamedFunctions s_HostFunctions;
NamedBlocks s_HostBlocks;

// A table with the standard groups, a host function group 13 and a host
// function-block group 4.
CBuiltInFunctions HostTable()
{
    CBuiltInFunctions table;
    table.RegisterFunctionGroup(13, &s_HostFunctions);
    table.RegisterFunctionBlockGroup(4, &s_HostBlocks);
    return table;
}

// Splits at LF. A final LF adds no empty entry, so "a\nb\n" gives two lines, and empty text gives
// none.
std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t const end = text.find('\n', start);
        // Without a further LF, end is npos and the count becomes huge; substr then stops at the
        // end of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Feeds an instruction as a reader of code does: the opcode, then exactly
// as many bytes as asked for while the bytes last.
struct Fed {
    // The disassembler's last reply: 0 when the instruction is complete, a positive number of
    // bytes still needed, or -1 for an error.
    int m_Answer;
    size_t m_Count;   // bytes handed over
};

Fed Feed(CDisassembler& d, Bytes const& bytes)
{
    size_t at = 0;
    int answer = d.FirstByte(bytes.at(at++));
    // Stops on completion, on an error, or when fewer bytes are left than were asked for. In the
    // last case the answer stays positive, which tells a cut-off instruction from an invalid one.
    while (answer > 0 && at + static_cast<size_t>(answer) <= bytes.size()) {
        unsigned const n = static_cast<unsigned>(answer);
        // The answer can grow as lengths become known. For 01 14 03 00 'a' 'b' 'c' the replies are
        // 1, 2, 3 and 0: the type byte, the length word, then three characters.
        answer = d.MoreBytes(bytes.data() + at, n);
        at += n;
    }
    return {answer, at};
}

// The listing of one instruction at address.
std::string List(Bytes const& bytes, unsigned address = 0)
{
    CBuiltInFunctions const table = HostTable();
    CTextOutputString out;
    // The expected listings use a bare LF, so the line end is set here rather than left to the
    // default.
    out.SetLineTermination(TextLineTerminationLF);
    CDisassembler d(table, address, &out);
    Fed const fed = Feed(d, bytes);
    EXPECT_EQ(fed.m_Answer, 0) << d.GetDisassemblerError();
    // A complete answer alone is not enough: bytes left over would mean that the instruction was
    // taken to be shorter than the case says.
    EXPECT_EQ(fed.m_Count, bytes.size());
    // The address moves on by the full instruction length, ready for the next one.
    EXPECT_EQ(d.GetAddress(), address + bytes.size());
    return out.GetString();
}

// The instruction text: what follows " : " on the listing's last line.
std::string Text(Bytes const& bytes, unsigned address = 0)
{
    // Only the last line of a long instruction carries the text, so the earlier lines hold nothing
    // but bytes.
    std::vector<std::string> const lines = Lines(List(bytes, address));
    if (lines.empty())
        return "<nothing listed>";
    // The first match is the separator, since the address and byte columns hold no colon. Texts
    // such as "Global: 12" have no space before theirs.
    size_t const colon = lines.back().find(" : ");
    return colon == std::string::npos ? "<no text>" : lines.back().substr(colon + 3);
}

} // namespace

TEST(DisassemblerTest, ListingLines)
{
    struct Case {
        char const* m_pLabel;
        unsigned m_Address;
        Bytes m_Bytes;
        char const* m_pListing;
    };
    // A line is the address in at least four hex digits, a space, eight byte columns of three
    // characters each, and the separator. Further lines start with five spaces in place of the
    // address. With 5 leading bytes, 11 data bytes make 16 and fill two lines exactly, with no
    // blank third line; 12 spill one byte onto a third.
    Case const cases[] = {
        {"one byte padded to eight", 0, {0x0C},
         "0000 0C                       : RET\n"},
        {"address in four hex digits", 0xABC, {0x06, 0x03},
         "0ABC 06 03                    : LD STACK[3]\n"},
        {"address beyond four digits", 0x12345, {0x0A},
         "12345 0A                       : PUSH\n"},
        {"exactly eight bytes on one line", 0x20, {0x18, 0x04, 0x03, 0x05, 0x1D, 0x00, 0x00, 0x00},
         "0020 18 04 03 05 1D 00 00 00  : HOST_FB ArgCount 5, DataSize 29\n"},
        {"nine bytes on two lines", 0, {0x16, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04},
         "0000 16 04 00 00 00 01 02 03 \n"
         "     04                       : INIT_TEMP_DATA Length 4\n"},
        {"sixteen bytes fill two lines", 0,
         {0x16, 0x0B, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "0000 16 0B 00 00 00 01 02 03 \n"
         "     04 05 06 07 08 09 0A 0B  : INIT_TEMP_DATA Length 11\n"},
        {"seventeen bytes on three lines", 0,
         {0x16, 0x0C, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         "0000 16 0C 00 00 00 01 02 03 \n"
         "     04 05 06 07 08 09 0A 0B \n"
         "     0C                       : INIT_TEMP_DATA Length 12\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        // The whole string is compared, so padding and line ends count as well as the text.
        EXPECT_EQ(List(c.m_Bytes, c.m_Address), c.m_pListing);
    }
}

TEST(DisassemblerTest, InstructionTexts)
{
    struct Case {
        Bytes m_Bytes;
        char const* m_pText;
        // Only the jump cases set this, because their text shows an absolute target that depends
        // on where the instruction stands.
        unsigned m_Address = 0;
    };
    Case const cases[] = {
        {{0x01, 0x01, 0x01}, "LD BOOL#TRUE"},
        {{0x01, 0x08, 0xFB, 0xFF, 0xFF, 0xFF}, "LD DINT#-5"},
        {{0x01, 0x0D, 0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0x00, 0x00, 0x00}, "LD LWORD#16#DEADBEEF"},
        {{0x01, 0x0E, 0x00, 0x00, 0xC0, 0x3F}, "LD REAL#1.5"},
        {{0x01, 0x10, 0xDC, 0x05, 0, 0, 0, 0, 0, 0}, "LD T#1s500ms"},
        {{0x01, 0x14, 0x03, 0x00, 'a', 'b', 'c'}, "LD STRING#'abc'"},
        {{0x01, 0x14, 0x00, 0x00}, "LD STRING#''"},
        {{0x01, 0x15, 0x02, 0x00, 'h', 0x00, 'i', 0x00}, "LD WSTRING#\"hi\""},
        {{0x01, 0x16, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00}, "LD POINTER#Global: 12"},
        {{0x02, 0x01, 0x0C, 0x00, 0x00, 0x00}, "LD ADDR Global: 12"},
        {{0x02, 0x05, 0x00, 0x01, 0x00, 0x00}, "LD ADDR GlobalConstant: 256"},
        {{0x03, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00}, "LD TAG ADDR Tag: Id 5 Offset 2"},
        {{0x04, 0x08, 0x04, 0x00}, "PTR LD DINT (4)"},
        {{0x05, 0x11, 0x04, 0x00}, "PTR ST TIME_OF_DAY (4)"},
        {{0x05, 0x14, 0x52, 0x00}, "PTR ST STRING (82)"},
        {{0x06, 0xFF}, "LD STACK[255]"},
        {{0x07, 0x00}, "ST STACK[0]"},
        {{0x08, 0x01}, "LD STATUS 1"},
        {{0x09, 0x0E, 0x0A, 0x00, 0x00, 0x00}, "PTR LD ARRAY REAL[10]"},
        {{0x0A}, "PUSH"},
        {{0x0B}, "POP"},
        {{0x0C}, "RET"},
        {{0x0D, 0x13}, "CONVERT DATE_AND_TIME"},
        {{0x1B, 0x08}, "TRUNCATE DINT"},
        {{0x0E, 0x01}, "NEGATE"},
        {{0x0E, 0x02}, "NOT"},
        {{0x0E, 0x03}, "???"},
        {{0x0F, 0x01}, "ADD"},
        {{0x0F, 0x06}, "POW"},
        {{0x0F, 0x0B}, "LT"},
        {{0x0F, 0x0C}, "LE"},
        {{0x0F, 0x0F}, "XOR"},
        {{0x0F, 0x00}, "???"},
        {{0x0F, 0x10}, "???"},
        {{0x10, 0xFB, 0xFF, 0xFF, 0xFF}, "JMP -5 (0010)", 0x10},
        {{0x11, 0x0A, 0x00, 0x00, 0x00}, "JMPZ +10 (001F)", 0x10},
        {{0x12, 0x00, 0x00, 0x00, 0x00}, "JMPNZ +0 (0015)", 0x10},
        {{0x13, 0xF0, 0xFF, 0xFF, 0xFF}, "JMPU -16 (0005)", 0x10},
        {{0x14, 0x02, 0x01, 0x03}, "ADD ArgCount 3"},
        {{0x14, 0x0D, 0x07, 0x01}, "HOST_FN ArgCount 1"},
        {{0x1A, 0x03, 0x01, 0x03}, "SHL ArgCount 3, ENO"},
        {{0x15, 0x02, 0x34, 0x12, 0x00, 0x00}, "CALL 1234, ArgCount 2"},
        {{0x16, 0x00, 0x00, 0x00, 0x00}, "INIT_TEMP_DATA Length 0"},
        {{0x17, 0x10, 0x00, 0x00, 0x00}, "INIT_LOCAL_DATA Length 16"},
        {{0x18, 0x04, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}, "HOST_FB ArgCount 2, DataSize 256"},
        {{0x19, 0x01}, "PTR ST R_EDGE"},
        {{0x19, 0x07}, "PTR ST R_EDGE"},
        {{0x19, 0x00}, "PTR ST F_EDGE"},
        {{0x1C, 0x02, 0x20, 0x00}, "SFC Type 2, DataSize 32"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pText);
        EXPECT_EQ(Text(c.m_Bytes, c.m_Address), c.m_pText);
    }
}

// The answers while an instruction arrives piece by piece: nothing is
// listed until the last byte.
TEST(DisassemblerTest, AnswersHowManyBytesAreMissing)
{
    struct Case {
        char const* m_pLabel;
        std::vector<Bytes> m_Pieces;   // the first piece starts with the opcode
        // One answer for each piece, the opcode included.
        std::vector<int> m_Answers;
    };
    // A piece may be smaller than the number asked for, and the answer then counts down: the jump
    // asks for 4, gets 1 and asks for 3, gets 2 and asks for 1. Where a length is part of the
    // instruction, the first answers cover only the bytes up to and including that length;
    // temporary data asks for 4 bytes, then for the 3 they announce.
    Case const cases[] = {
        {"STRING immediate", {{0x01}, {0x14}, {0x03, 0x00}, {'a', 'b', 'c'}}, {1, 2, 3, 0}},
        {"WSTRING immediate", {{0x01}, {0x15}, {0x02, 0x00}, {'h', 0, 'i', 0}}, {1, 2, 4, 0}},
        {"LREAL immediate", {{0x01}, {0x0F}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}}, {1, 8, 0}},
        {"TYPE immediate", {{0x01}, {0x1B}, {0x08, 0x00, 0x00}}, {1, 3, 0}},
        {"undefined immediate", {{0x01}, {0x00}}, {1, 0}},
        {"jump in small pieces", {{0x10}, {0x01}, {0x00, 0x00}, {0x00}}, {4, 3, 1, 0}},
        {"temporary data", {{0x16}, {0x03, 0x00, 0x00, 0x00}, {1, 2}, {3}}, {4, 3, 1, 0}},
        {"function-block call", {{0x18}, {0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}}, {7, 0}},
        {"SFC", {{0x1C}, {0x01, 0x04, 0x00}}, {3, 0}},
        {"one-byte instruction", {{0x0B}}, {0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        CBuiltInFunctions const table = HostTable();
        CTextOutputString out;
        out.SetLineTermination(TextLineTerminationLF);
        CDisassembler d(table, 0x40, &out);
        std::vector<int> answers;
        // The opcode goes in through FirstByte, which starts an instruction; the remaining pieces
        // go through MoreBytes.
        answers.push_back(d.FirstByte(c.m_Pieces[0][0]));
        for (size_t i = 1; i < c.m_Pieces.size(); ++i) {
            EXPECT_EQ(out.GetString(), "");
            // The address stays at the start of the instruction until its last byte is in.
            EXPECT_EQ(d.GetAddress(), 0x40u);
            answers.push_back(d.MoreBytes(c.m_Pieces[i].data(), static_cast<unsigned>(c.m_Pieces[i].size())));
        }
        EXPECT_EQ(answers, c.m_Answers);
        size_t total = 0;
        for (Bytes const& piece : c.m_Pieces)
            total += piece.size();
        EXPECT_EQ(d.GetAddress(), 0x40u + total);
        // A search limited to position 0 is a test for a prefix. The line must show where the
        // instruction starts, not the advanced address.
        EXPECT_EQ(out.GetString().rfind("0040 ", 0), 0u) << out.GetString();
    }
}

TEST(DisassemblerTest, InstructionsThatCannotBeListed)
{
    struct Case {
        Bytes m_Bytes;
        char const* m_pError;
    };
    // A call fails in two ways: the group is not in the table, such as group 10, or the group
    // exists but has no such id, such as group 3 with id 9. Function-block groups are looked up
    // separately: group 4 is registered for blocks, and only its id 3 has a name.
    Case const cases[] = {
        {{0x00}, "Invalid OP Code 0"},
        {{0x1D}, "Invalid OP Code 29"},
        {{0xFF}, "Invalid OP Code 255"},
        {{0x14, 0x0A, 0x01, 0x02}, "Invalid built in function (group 10, id 1)"},
        {{0x1A, 0x00, 0x01, 0x02}, "Invalid built in function (group 0, id 1)"},
        {{0x14, 0x11, 0x01, 0x02}, "Invalid built in function (group 17, id 1)"},
        {{0x14, 0x03, 0x09, 0x02}, "Invalid built in function (group 3, id 9)"},
        {{0x14, 0x0D, 0x08, 0x02}, "Invalid built in function (group 13, id 8)"},
        {{0x18, 0x02, 0x01, 0x03, 0x10, 0x00, 0x00, 0x00}, "Invalid built in function block (group 2, id 1)"},
        {{0x18, 0x05, 0x01, 0x03, 0x10, 0x00, 0x00, 0x00}, "Invalid built in function block (group 5, id 1)"},
        {{0x18, 0x04, 0x04, 0x03, 0x10, 0x00, 0x00, 0x00}, "Invalid built in function block (group 4, id 4)"},
        // An immediate without a logic-memory form has no known length.
        {{0x01, 0x17}, "Invalid immediate value type 23"},
        {{0x01, 0x18}, "Invalid immediate value type 24"},
        {{0x01, 0x1C}, "Invalid immediate value type 28"},
        // A length the answer cannot express.
        {{0x16, 0xFF, 0xFF, 0xFF, 0xFF}, "Invalid INIT_TEMP_DATA Length 4294967295"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pError);
        CBuiltInFunctions const table = HostTable();
        CTextOutputString out;
        CDisassembler d(table, 0, &out);
        // The answer is an int with -1 kept for errors, so a length of 4294967295 cannot be passed
        // on as a request for bytes.
        EXPECT_EQ(Feed(d, c.m_Bytes).m_Answer, -1);
        EXPECT_EQ(d.GetDisassemblerError(), c.m_pError);
        EXPECT_EQ(out.GetString(), "");
        // After an error nothing has been written and the address still points at the failing
        // instruction.
        EXPECT_EQ(d.GetAddress(), 0u);
    }
}

// Consecutive instructions: each line carries its own address, and a new
// FirstByte discards an unfinished instruction.
TEST(DisassemblerTest, AddressesFollowTheInstructions)
{
    CBuiltInFunctions const table = HostTable();
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    CDisassembler d(table, 0x100, &out);
    EXPECT_EQ(Feed(d, {0x0A}).m_Answer, 0);
    EXPECT_EQ(Feed(d, {0x06, 0x01}).m_Answer, 0);
    // The jump opcode asks for 4 bytes that never come. The next FirstByte must drop it without a
    // line and without moving the address.
    EXPECT_EQ(d.FirstByte(0x10), 4);              // abandoned
    // It stands at 0x103, after one byte of PUSH and two of LD STACK, so its target is 0x103 + 5 -
    // 5 = 0x103.
    EXPECT_EQ(Feed(d, {0x10, 0xFB, 0xFF, 0xFF, 0xFF}).m_Answer, 0);
    EXPECT_EQ(out.GetString(),
              "0100 0A                       : PUSH\n"
              "0101 06 01                    : LD STACK[1]\n"
              "0103 10 FB FF FF FF           : JMP -5 (0103)\n");
    EXPECT_EQ(d.GetAddress(), 0x108u);
}

namespace {

// An interpreter over an image with the given code.
class ImageListing {
public:
    // Builds an image around the code and loads it, so the listing goes through the interpreter
    // instead of a CDisassembler made by the test.
    explicit ImageListing(Bytes const& code)
    {
        VMImageBuilder builder;
        builder.m_Code = code;
        CErrorLogToString log;
        EXPECT_TRUE(builder.LoadInto(m_Image, log)) << log.GetErrorLog();
        // The interpreter is given a pointer to this block, so it is a member and outlives each
        // interpreter made in List.
        m_GlobalData = m_Image.GetInitialGlobalData();
        m_Out.SetLineTermination(TextLineTerminationLF);
    }

    bool List(unsigned start)
    {
        CVirtualMachineExec vm(m_Who, "", &m_Image, &m_GlobalData, nullptr);
        // Only function group 13 is added here. A case that lists HOST_FB would need block group 4
        // registered as well.
        vm.GetBuiltInFn().RegisterFunctionGroup(13, &s_HostFunctions);
        return vm.DisassembleCode(start, m_Out);
    }
    std::string Text() const { return m_Out.GetString(); }

private:
    CVirtualMachine m_Image;
    CMemoryBlock m_GlobalData;
    CClientAccessContext m_Who{"test", 0};
    // Output gathers here across calls to List, so each case uses its own ImageListing.
    CTextOutputString m_Out;
};

} // namespace

TEST(DisassemblerTest, ListsTheCodeOfAnImage)
{
    struct Case {
        char const* m_pLabel;
        Bytes m_Code;
        // An offset into the code, which must fall on the first byte of an instruction for the
        // listing to make sense.
        unsigned m_Start;
        // False when the listing stopped at an instruction that could not be listed; the lines
        // before it remain in the output.
        bool m_Listed;
        char const* m_pListing;
    };
    // Starting at or past the end is a success with no output. On failure, the remaining bytes are
    // counted from the failing instruction's opcode, not from the missing part: in 0A 10 FB FF the
    // PUSH takes one byte, the jump has 3 of its 5, so 2 are needed and 3 remain. The cut-off
    // string announces 5 characters and has 1, so 4 are needed and all 5 code bytes remain.
    Case const cases[] = {
        {"whole code, host group named by the interpreter's table", {0x0A, 0x14, 0x0D, 0x07, 0x02, 0x0C}, 0, true,
         "0000 0A                       : PUSH\n"
         "0001 14 0D 07 02              : HOST_FN ArgCount 2\n"
         "0005 0C                       : RET\n"},
        {"addresses are code offsets", {0x0A, 0x0B, 0x0C}, 1, true,
         "0001 0B                       : POP\n"
         "0002 0C                       : RET\n"},
        {"start at the end", {0x0C}, 1, true, ""},
        {"start beyond the end", {0x0C}, 9, true, ""},
        {"no code", {}, 0, true, ""},
        {"a call of a group without executor", {0x0A, 0x14, 0x0A, 0x01, 0x02, 0x0C}, 0, false,
         "0000 0A                       : PUSH\n"
         "*** Disassembler failure: Invalid built in function (group 10, id 1)\n"
         "5 bytes remaining\n"},
        {"an invalid opcode", {0x0C, 0x00, 0x0C}, 0, false,
         "0000 0C                       : RET\n"
         "*** Disassembler failure: Invalid OP Code 0\n"
         "2 bytes remaining\n"},
        {"last instruction cut off", {0x0A, 0x10, 0xFB, 0xFF}, 0, false,
         "0000 0A                       : PUSH\n"
         "*** Disassembler failure: Instruction needs 2 more byte(s) than the code holds\n"
         "3 bytes remaining\n"},
        {"string immediate cut off", {0x01, 0x14, 0x05, 0x00, 'a'}, 0, false,
         "*** Disassembler failure: Instruction needs 4 more byte(s) than the code holds\n"
         "5 bytes remaining\n"},
        {"opcode alone at the end", {0x0C, 0x01}, 0, false,
         "0000 0C                       : RET\n"
         "*** Disassembler failure: Instruction needs 1 more byte(s) than the code holds\n"
         "1 bytes remaining\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        // A fresh image and output for each case keep one listing from running into the next.
        ImageListing listing(c.m_Code);
        EXPECT_EQ(listing.List(c.m_Start), c.m_Listed);
        EXPECT_EQ(listing.Text(), c.m_pListing);
    }
}

// Without an image there is nothing to list.
TEST(DisassemblerTest, InterpreterWithoutImageListsNothing)
{
    CClientAccessContext who("test", 0);
    CMemoryBlock globalData;
    CVirtualMachineExec vm(who, "", nullptr, &globalData, nullptr);
    CTextOutputString out;
    // A missing image counts as success, just like an image with no code.
    EXPECT_TRUE(vm.DisassembleCode(0, out));
    EXPECT_EQ(out.GetString(), "");
}

}  // namespace ZV_TEST_FILE_ID
