// Variable expressions: parsing and printing back, syntax errors, nesting,
// comparison and the binary record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "DebugExpr.h"
#include "DebugExprPostfixOpArray.h"
#include "DebugExprPrimaryVariableRef.h"
#include "DebugImageBytes.h"
#include "DebugInfo.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// An expression parsed from text, released at the end of the scope.
struct Parsed {
    // The text input and the CDebugInfo end with this constructor, while the expression is used
    // until the destructor releases it. A failed parse leaves m_pExpr null and its messages in
    // m_Log.
    explicit Parsed(std::string const& text)
    {
        TextInputZVString input(text, "Expr");
        CDebugInfo info;
        m_pExpr = info.ParseExpression(&input, &m_Log);
    }
    ~Parsed()
    {
        if (m_pExpr != nullptr)
            m_pExpr->Release();
    }
    // Needs a parsed expression, since m_pExpr is dereferenced unchecked; tests that loop over
    // texts assert it non-null first.
    std::string Text() const
    {
        CTextOutputString out;
        m_pExpr->Format(out);
        return out.GetString();
    }

    COutputLogToString m_Log;
    CDebugExpr* m_pExpr = nullptr;
};

// Strings are written with 7-bit lengths because debugtest::Input reads them that way. The 1
// passed here is the same one the tests pass to LoadNewExpr.
std::vector<unsigned char> Saved(CDebugExpr const& expr)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    expr.SaveDebugExpr(1, out);
    unsigned char* raw = out.GetAsByteArray();
    std::vector<unsigned char> bytes(raw, raw + out.GetTotalDataSize());
    // GetAsByteArray hands its array over to the caller, so it is freed once the vector holds a
    // copy.
    delete[] raw;
    return bytes;
}

} // namespace

TEST(DebugExpr, ParsesAndPrintsBack)
{
    // Each text must already be in the form Format writes, for example "A[1,3..5]" without a space
    // after the comma, because the output is compared with it exactly.
    char const* const texts[] = {
        "Motor.Speed[2]^", "A[1,3..5]", "A[3..5]", "-5", "NOT Flag", "+x", "Timer.ENO", "F.EN",
        "g.arr[i].x", "A[B[1],C[2..3]]", "TRUE", "T#1s", "'text'", "p^^.next^",
    };
    for (char const* text : texts) {
        Parsed const parsed(text);
        ASSERT_NE(parsed.m_pExpr, nullptr) << text << ": " << parsed.m_Log.GetOutputLog();
        EXPECT_EQ(parsed.Text(), text);
    }
    // Spaces and comments between the tokens are not kept.
    EXPECT_EQ(Parsed("A [ 1 , 3 .. 5 ] (* c *) . b").Text(), "A[1,3..5].b");
}

TEST(DebugExpr, TreeOfIndexesAndRanges)
{
    Parsed const parsed("A[1, 3..5]");
    ASSERT_NE(parsed.m_pExpr, nullptr);
    auto const* variable = dynamic_cast<CDebugExprPrimaryVariableRef const*>(parsed.m_pExpr->GetUnary().GetPrimary());
    ASSERT_NE(variable, nullptr);
    // The whole bracket is one postfix operator, however many indexes it holds.
    ASSERT_EQ(variable->GetOperators().size(), 1u);
    auto const* index = dynamic_cast<CDebugExprPostfixOpArray const*>(variable->GetOperators().front());
    ASSERT_NE(index, nullptr);
    // Of "1, 3..5" only the 1 counts as an index; 3 and 5 are kept apart as the low and high ends
    // of the range.
    EXPECT_EQ(index->GetIndices().size(), 1u);
    ASSERT_NE(index->GetRangeLow(), nullptr);
    ASSERT_NE(index->GetRangeHigh(), nullptr);
    // The temporary Parsed lives until the comparison is done, so the operator is read before the
    // expression is released.
    EXPECT_EQ(Parsed("-5").m_pExpr->GetUnary().GetOperator(), CDebugExprOpUnary::OpMinus);
    EXPECT_EQ(Parsed("NOT Flag").m_pExpr->GetUnary().GetOperator(), CDebugExprOpUnary::OpNot);
}

TEST(DebugExpr, SyntaxErrors)
{
    struct Case {
        char const* text;
        char const* log;
    };
    // Columns count from 1 and the end is exclusive: in "Motor.5" the 5 is the seventh character,
    // giving 7-8. At the end of the text the span is empty, as in 4-4 for "A[1".
    Case const cases[] = {
        {"Motor.5", "Expr(1,7-8): error 101: Found '5' when expecting 'Struct Member Name'.\n"},
        {"A[1", "Expr(1,4-4): error 101: Found 'End of File' when expecting ']'.\n"},
        {"A[1;", "Expr(1,4-5): error 101: Found ';' when expecting ']'.\n"},
        {";", "Expr(1,1-2): error 101: Found ';' when expecting 'Expression'.\n"},
        {"A[]", "Expr(1,3-4): error 101: Found ']' when expecting 'Expression'.\n"},
    };
    for (Case const& c : cases) {
        Parsed const parsed(c.text);
        EXPECT_EQ(parsed.m_pExpr, nullptr) << c.text;
        // The whole log is compared, so a second message following the first error would fail the
        // test too.
        EXPECT_EQ(parsed.m_Log.GetOutputLog(), c.log) << c.text;
    }
}

TEST(DebugExpr, IndexNestingIsBounded)
{
    // The innermost 1 is an expression as well, so 63 brackets make 64 nested expressions and 64
    // brackets make 65. That is the same limit the binary records meet below.
    for (unsigned depth : {63u, 64u}) {
        std::string text;
        for (unsigned i = 0; i < depth; ++i)
            text += "a[";
        text += "1" + std::string(depth, ']');
        Parsed const parsed(text);
        EXPECT_EQ(parsed.m_pExpr != nullptr, depth == 63) << depth;
        if (depth == 64)
            EXPECT_NE(parsed.m_Log.GetOutputLog().find("error"), std::string::npos);
    }
}

TEST(DebugExpr, Comparison)
{
    struct Case {
        char const* a;
        char const* b;
        bool equal;
    };
    // Names compare without regard to case. Number against variable is tried in both orders, since
    // Compare is called on the left side and could treat the two differently.
    Case const cases[] = {
        {"x", "X", true},
        {"Motor.Speed[2]^", "MOTOR.speed[2]^", true},
        {"5", "x", false},
        {"x", "5", false},
        {"5", "5", true},
        {"5", "6", false},
        {"-x", "x", false},
        {"x.a", "x.b", false},
        {"x^", "x^", true},
        {"x[1]", "x[2]", false},
        {"x[1,2..3]", "x[1,2..4]", false},
        {"x[1,2..3]", "x[1,2..3]", true},
        {"x[2..3]", "x[2]", false},
        {"x.a", "x[1]", false},
    };
    for (Case const& c : cases) {
        // Both sides are parsed separately, so equality has to come from the content and not from
        // a shared object.
        Parsed const a(c.a);
        Parsed const b(c.b);
        ASSERT_NE(a.m_pExpr, nullptr);
        ASSERT_NE(b.m_pExpr, nullptr);
        EXPECT_EQ(a.m_pExpr->Compare(b.m_pExpr), c.equal) << c.a << " / " << c.b;
    }
}

TEST(DebugExpr, SavedAndLoadedExpressionsAreEqual)
{
    for (char const* text : {"Motor.Speed[2]^", "A[1,3..5]", "-5", "NOT Flag", "T#1s", "'text'", "A[3..5].x"}) {
        Parsed const parsed(text);
        ASSERT_NE(parsed.m_pExpr, nullptr) << text;
        // The input reads from this vector in place, so it must outlive the input.
        std::vector<unsigned char> const bytes = Saved(*parsed.m_pExpr);
        auto in = debugtest::Input(bytes);
        CDebugExpr* loaded = CDebugExpr::LoadNewExpr(1, *in);
        ASSERT_NE(loaded, nullptr) << text;
        // Reaching the end shows that loading consumes exactly what saving wrote.
        EXPECT_TRUE(in->IsEOF()) << text;
        EXPECT_TRUE(loaded->Compare(parsed.m_pExpr)) << text;
        CTextOutputString out;
        loaded->Format(out);
        // Compare ignores the case of names, so only the printed text would reveal a changed
        // letter.
        EXPECT_EQ(out.GetString(), text);
        loaded->Release();
    }
}

TEST(DebugExpr, RecordsThatAreRefused)
{
    using debugtest::Bytes;
    struct Case {
        char const* what;
        Bytes record;
    };
    // A record is the unary operator, the primary kind, then for a variable its name and the count
    // of postfix operators. Postfix kind 0 is an index: a count, the index records, then a flag
    // before each range end. The last case gives "y" as the low end and clears the flag for the
    // high one.
    Case const cases[] = {
        {"unknown primary kind", Bytes().I32(0).U8(2)},
        {"unknown operator", Bytes().I32(7).U8(1).Str("x").U32(0)},
        {"unknown postfix kind", Bytes().I32(0).U8(1).Str("x").U32(1).U8(3)},
        {"range low without high", Bytes().I32(0).U8(1).Str("x").U32(1).U8(0).U32(0).Bool(true).I32(0).U8(1).Str("y").U32(0).Bool(false)},
    };
    for (Case const& c : cases) {
        auto in = debugtest::Input(c.record.Get());
        // A malformed record gives null, unlike the oversized count below, which throws.
        EXPECT_EQ(CDebugExpr::LoadNewExpr(1, *in), nullptr) << c.what;
    }
    // Index records nested 64 deep load; one more is refused.
    for (unsigned depth : {64u, 65u}) {
        Bytes record;
        // Each outer record opens an index whose single entry is the next record. Depth 2
        // therefore gives a[a]: one opening, the plain "a", then one closing pair of flags.
        for (unsigned i = 1; i < depth; ++i)
            record.I32(0).U8(1).Str("a").U32(1).U8(0).U32(1);
        record.I32(0).U8(1).Str("a").U32(0);
        // The closing flags say that the index has no low and no high range end. They come after
        // the innermost record because an index stores its entries first.
        for (unsigned i = 1; i < depth; ++i)
            record.Bool(false).Bool(false);
        auto in = debugtest::Input(record.Get());
        CDebugExpr* loaded = CDebugExpr::LoadNewExpr(1, *in);
        EXPECT_EQ(loaded != nullptr, depth == 64) << depth;
        if (loaded != nullptr)
            loaded->Release();
    }
    // A count beyond the bytes left is refused before anything is made for it.
    Bytes const counts = Bytes().I32(0).U8(1).Str("x").U32(0x7FFFFFFF);
    // The bytes are held in a named variable because the input only refers to them.
    EXPECT_THROW(CDebugExpr::LoadNewExpr(1, *debugtest::Input(counts.Get())), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
