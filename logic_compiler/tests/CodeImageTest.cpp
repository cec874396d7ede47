// The code image as bytes: header by build number, guarded memory blocks,
// entry tables in id order, and code that the disassembler reads whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BuiltInFunctions.h"
#include "CompilerFixture.h"
#include "Disassembler.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "TextInputZVString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Walks the fields of an image.
struct ImageReader {
    // Held by reference, so the image must outlive the reader.
    Bytes const& m_Bytes;
    // Offset of the next unread byte; the layout tests compare it with the image size at the end,
    // to show that no bytes are left over.
    std::size_t m_At = 0;

    // Takes the low byte first: 0x56, 0x49 gives 0x4956. Reading past the end throws from at() and
    // so fails the test.
    uint16_t U16() { uint16_t v = static_cast<uint16_t>(m_Bytes.at(m_At) | m_Bytes.at(m_At + 1) << 8); m_At += 2; return v; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(m_Bytes.at(m_At + i)) << (8 * i);
        m_At += 4;
        return v;
    }
    Bytes Block(std::size_t size)
    {
        Bytes b(m_Bytes.begin() + static_cast<long>(m_At), m_Bytes.begin() + static_cast<long>(m_At + size));
        m_At += size;
        return b;
    }
    std::string String()
    {
        std::size_t const length = m_Bytes.at(m_At++);   // short names: one length byte
        std::string s(m_Bytes.begin() + static_cast<long>(m_At), m_Bytes.begin() + static_cast<long>(m_At + length));
        m_At += length;
        return s;
    }
};

Bytes const Guard = {0xEF, 0xBE, 0x0D, 0x60};

char const* const Program = "VAR_GLOBAL g : INT := 300; END_VAR\n"
                            "VAR_GLOBAL CONSTANT k : DINT := -2; END_VAR\n"
                            "PROGRAM MAIN VAR i, sum : DINT; END_VAR\n"
                            "sum := 0;\n"
                            "FOR i := 1 TO 10 DO IF i MOD 2 = 0 THEN sum := sum + i; ELSE sum := sum - k; END_IF; END_FOR;\n"
                            "WHILE sum > 100 DO sum := sum - 1; END_WHILE;\n"
                            "REPEAT sum := sum + 1; UNTIL sum >= 60 END_REPEAT;\n"
                            "g := TO_INT(sum);\n"
                            "END_PROGRAM\n";

// ASSERT macros return from this helper alone, so the calling test goes on after a failure here.
// The expression goes into keep at once, which then owns it until the test ends, past the link.
void AddExpression(TestCompilation& c, char const* text, unsigned id, std::vector<std::unique_ptr<CExpr>>& keep)
{
    TextInputZVString input(text, "Expr");
    CExpr* expr = c.m_pMap->ParseStandaloneExpression("Field", nullptr, &input, *c.m_pMap, ET_UNDEFINED);
    ASSERT_NE(expr, nullptr) << c.Messages();
    keep.emplace_back(expr);
    ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("Field", expr, id));
}

} // namespace

// Expressions are added after compilation and before the link. Their ids come in the order 5, 2,
// 9, so the expected table 2, 5, 9 cannot result from insertion order.
TEST(CodeImage, Version5Layout)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.Compile()) << c.Messages();
    std::vector<std::unique_ptr<CExpr>> keep;
    for (unsigned id : {5u, 2u, 9u})
        AddExpression(c, "k * 2", id, keep);
    ASSERT_TRUE(c.Link()) << c.Messages();
    Bytes const image = c.Image(378);
    ImageReader in{image};
    EXPECT_EQ(in.U16(), 0x4956);
    EXPECT_EQ(in.U16(), 5);
    uint32_t const dataSize = in.U32();
    ASSERT_EQ(dataSize, 2u + 8u + 4u);   // g, then MAIN's instance (i, sum), then the guard
    Bytes const data = in.Block(dataSize);
    // 300 is 0x012C, stored low byte first.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), (Bytes{0x2C, 0x01}));
    EXPECT_EQ(Bytes(data.end() - 4, data.end()), Guard);
    uint32_t const constantSize = in.U32();
    ASSERT_EQ(constantSize, 8u);
    // -2 as a four-byte two's complement number, low byte first, followed by the guard.
    EXPECT_EQ(in.Block(constantSize), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x0D, 0x60}));
    uint32_t const codeSize = in.U32();
    Bytes const code = in.Block(codeSize);
    EXPECT_EQ(in.U32(), 1u);
    EXPECT_EQ(in.String(), "MAIN");
    EXPECT_EQ(in.U32(), 0u);   // entry
    EXPECT_EQ(in.U32(), 2u);   // instance offset
    EXPECT_EQ(in.U32(), 3u);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(in.U32());
        // The entry of an expression is an offset into the code block, so it must lie below the
        // code size.
        EXPECT_LT(in.U32(), codeSize);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(in.U32(), 0u);   // no code blocks
    EXPECT_EQ(in.m_At, image.size());

    // Every instruction is complete and valid for the disassembler.
    CBuiltInFunctions table;
    std::size_t at = 0;
    unsigned instructions = 0;
    while (at < code.size()) {
        // A new disassembler for each instruction, started at its offset, so that its address
        // afterwards gives the length.
        CDisassembler dis(table, static_cast<unsigned>(at), nullptr);
        int need = dis.FirstByte(code[at]);
        // A positive result asks for more bytes. All the remaining code is offered, and how much
        // of it was taken shows in the address, not in the count passed.
        if (need > 0)
            need = dis.MoreBytes(code.data() + at + 1, static_cast<unsigned>(code.size() - at - 1));
        std::size_t const length = dis.GetAddress() - at;
        ASSERT_EQ(need, 0) << "at " << at << ": " << dis.GetDisassemblerError();
        // Without progress the loop would not end.
        ASSERT_GT(length, 0u);
        at += length;
        ++instructions;
    }
    EXPECT_EQ(at, code.size());
    EXPECT_GT(instructions, 20u);
}

// Build 336 is expected to appear as major 3 and minor 36, in a header with more fields than that
// of build 378.
TEST(CodeImage, Version4HasBuildIdentityAndReservedWord)
{
    TestCompilation c;
    c.Module("Empty", "FUNCTION F : DINT F := 1; END_FUNCTION");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    Bytes const image = c.Image(336);
    ImageReader in{image};
    EXPECT_EQ(in.U16(), 0x4942);
    EXPECT_EQ(in.U16(), 3);      // record version
    EXPECT_EQ(in.String(), "");  // name
    in.Block(8);                 // timestamp
    EXPECT_EQ(in.U16(), 3);      // major
    EXPECT_EQ(in.U16(), 36);     // minor
    EXPECT_EQ(in.U16(), 4);      // image version
    EXPECT_EQ(in.U32(), 4u);
    // With no variables and no constants, each block is the guard alone, hence size 4.
    EXPECT_EQ(in.Block(4), Guard);
    EXPECT_EQ(in.U32(), 4u);
    EXPECT_EQ(in.Block(4), Guard);
    EXPECT_EQ(in.U32(), 0u);     // reserved
    EXPECT_EQ(in.U32(), 0u);     // no code: the unreferenced function is left out
    EXPECT_EQ(in.U32(), 0u);     // no programs
    EXPECT_EQ(in.U32(), 0u);     // no expressions
    EXPECT_EQ(in.U32(), 0u);     // no code blocks
    EXPECT_EQ(in.m_At, image.size());

    // The very next build already starts with 0x4956 and version 5, so the change of layout lies
    // between 336 and 337.
    Bytes const v5 = c.Image(337);
    EXPECT_EQ(Bytes(v5.begin(), v5.begin() + 4), (Bytes{0x56, 0x49, 0x05, 0x00}));
}

// Two separate compilations must agree byte for byte, so nothing that varies between them, such as
// a heap address, may reach the image.
TEST(CodeImage, SameSourceGivesTheSameImage)
{
    TestCompilation first, second;
    first.Module("Main", Program);
    second.Module("Main", Program);
    ASSERT_TRUE(first.CompileAndLink()) << first.Messages();
    ASSERT_TRUE(second.CompileAndLink()) << second.Messages();
    EXPECT_EQ(first.Image(), second.Image());
}

TEST(CodeImage, ProgramRunsToItsResult)
{
    TestCompilation c;
    c.Module("Main", Program);
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("MAIN"), 0u) << run.Run().Log().GetErrorLog();
    // Even i add themselves (30), odd ones add 2 (10): 40, then up to 60.
    EXPECT_EQ(run.GlobalDINT(2 + 4), 60);
    // The call reads four bytes at offset 0, but g is two bytes long and the next two belong to i,
    // so the mask keeps g alone.
    EXPECT_EQ(run.GlobalDINT(0) & 0xFFFF, 60);
}

}  // namespace ZV_TEST_FILE_ID
