/*
 * Checks property references whose name is partly read from other tags, such as
 * "Plant.<Line1.SelectedTank>.Level". The text is parsed into a tree of fixed text, tag references
 * and expressions that join their parts. A tree is first located against a host and then read, so
 * the values of the bracketed tags decide which tag delivers the final value. A fake host supplies
 * the tags and counts lookups and writes, and small helpers turn trees and values into text for
 * comparison.
 */
#include "EventAlarmTestSupport.h"
#include "FakeTagPropertyHost.h"
#include "IndirectPropertyExpr.h"
#include "IndirectPropertyTagRef.h"
#include "IndirectPropertyText.h"

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// The parser returns a bare pointer; wrapping it here gives the caller ownership, so the tree is
// freed even in a one-line check.
std::unique_ptr<IndirectProperty> Parse(std::string const& text)
{
    return std::unique_ptr<IndirectProperty>(IndirectProperty::ParseNewIndirectProperty(text));
}

// The tree as text: R(reference), T(text), E[parts].
std::string Shape(IndirectProperty const* p)
{
    if (auto const* r = dynamic_cast<IndirectPropertyTagRef const*>(p))
        return "R(" + r->GetReference() + ")";
    if (auto const* t = dynamic_cast<IndirectPropertyText const*>(p))
        return "T(" + t->GetText() + ")";
    auto const* e = dynamic_cast<IndirectPropertyExpr const*>(p);
    std::string s = "E[";
    // Parts are printed recursively and joined with commas, so "A.<B.C>.D" becomes
    // E[T(A.),R(B.C),T(.D)].
    for (unsigned i = 0; i < e->GetPartCount(); ++i)
        s += (i ? "," : "") + Shape(e->GetPart(i));
    return s + "]";
}

// Follows single-part expressions down: how many, and the part at the bottom.
std::string Innermost(IndirectProperty const* p, unsigned& depth)
{
    depth = 0;
    while (auto const* e = dynamic_cast<IndirectPropertyExpr const*>(p)) {
        ++depth;
        // Follows the first part alone, so the depth is meaningful just for texts that are one
        // bracket inside another.
        p = e->GetPart(0);
    }
    return Shape(p);
}

// Nested(2, "A") gives "<<A>>".
std::string Nested(unsigned n, std::string const& inner)
{
    return std::string(n, '<') + inner + std::string(n, '>');
}

// Location comes before the read and is repeated on each call, so a tree that is read twice
// follows a bracketed tag whose value has changed in between.
CValueQualityStatus Read(IndirectProperty& p, FakeTagPropertyHost const& host)
{
    CValueQualityStatus out;
    p.FindIndirectPropertyLocation(&host);
    p.GetIndirectPropertyVQS(&host, out);
    return out;
}

std::string StringOf(CValueQualityStatus const& vqs)
{
    std::string s;
    vqs.m_Value.GetStringValue(s);
    return s;
}

} // namespace

TEST(IndirectProperty, ParseShapes)
{
    struct Case {
        char const* m_pText;
        char const* m_pShape;
    };
    // A text without an opening bracket stays one plain reference, even with a stray closing
    // bracket as in "A>B". An opening bracket without its partner reaches to the end of the text.
    Case const cases[] = {
        {"Tank1.Level", "R(Tank1.Level)"},
        {"A.<B.C>.D", "E[T(A.),R(B.C),T(.D)]"},
        {"A<B<C>D>E", "E[T(A),E[T(B),R(C),T(D)],T(E)]"},
        {"<X>", "E[R(X)]"},
        {"A.<Y", "E[T(A.),R(Y)]"},
        {"A>B", "R(A>B)"},
        {"<A><B>", "E[R(A),R(B)]"},
        // The configuration keyword of a property path is no reference.
        {"Plant.Tank.<Configuration>.Units", "R(Plant.Tank.<Configuration>.Units)"},
        {"Plant.<Configuration>", "R(Plant.<Configuration>)"},
        {"<Line.Tank>.<Configuration>.Units", "E[R(Line.Tank),T(.<Configuration>.Units)]"},
        {"A.<B.<Configuration>.C>", "E[T(A.),R(B.<Configuration>.C)]"},
        {"<Configuration", "E[R(Configuration)]"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Shape(Parse(c.m_pText).get()), c.m_pShape) << c.m_pText;
}

TEST(IndirectProperty, NestingIsBounded)
{
    // Each bracket is one expression level; the 33rd keeps its inner text.
    unsigned depth = 0;
    EXPECT_EQ(Innermost(Parse(Nested(32, "A")).get(), depth), "R(A)");
    EXPECT_EQ(depth, 32u);
    EXPECT_EQ(Innermost(Parse(Nested(33, "A")).get(), depth), "T(A)");
    EXPECT_EQ(depth, 33u);
    // 33 levels use up 33 of the 10,000 bracket pairs, so 9,967 pairs remain as plain text.
    // Comparing inside EXPECT_TRUE keeps these long strings out of a failure message.
    EXPECT_TRUE(Innermost(Parse(Nested(10000, "A")).get(), depth) == "T(" + Nested(9967, "A") + ")");
    EXPECT_EQ(depth, 33u);
    // Opening brackets without partners are bounded in the same way: 33 are consumed and 9,967 are
    // left as text.
    EXPECT_TRUE(Innermost(Parse(std::string(10000, '<')).get(), depth) == "T(" + std::string(9967, '<') + ")");
    EXPECT_EQ(depth, 33u);
}

TEST(IndirectProperty, Dump)
{
    // The tree is printed straight after parsing, without a location step, so the reference shows
    // tag 0 and an unknown type. Parts are indented by one tab below their expression.
    EXPECT_EQ(Printed([](auto& out) { Parse("A.<B.C>.D")->DumpIndirectProperty(out); }),
              "Expr\n\tText 'A.'\n\tTagRef 'B.C' (Tag 0, Unknown)\n\tText '.D'\n");
}

TEST(IndirectProperty, BracketedValueRedirectsTheRead)
{
    FakeTagPropertyHost host;
    host.SetValue("Line1.SelectedTank", CValue(std::string("Tank1")));
    host.SetValue("Line1.Index", CValue(2));
    host.SetValue("Plant.Tank1.Level", CValue(1.5));
    // The quality 88 differs from the other tags, so the check below shows that quality comes from
    // the final tag and not from the bracketed one.
    host.SetValue("Plant.Tank2.Level", CValue(2.5), 88);

    auto p = Parse("Plant.<Line1.SelectedTank>.Level");
    CValueQualityStatus v = Read(*p, host);
    EXPECT_EQ(v.m_Status, 0);
    EXPECT_EQ(v.m_Value.GetLREAL(), 1.5);
    // The same tree is read again, not parsed anew, and now has to end at Plant.Tank2.Level.
    host.SetValue("Line1.SelectedTank", CValue(std::string("Tank2")));
    v = Read(*p, host);
    EXPECT_EQ(v.m_Value.GetLREAL(), 2.5);
    EXPECT_EQ(v.m_Quality, 88);

    // The number 2 is put into the name as text: "Plant.Tank" + "2" + ".Level" leads to 2.5.
    EXPECT_EQ(Read(*Parse("Plant.Tank<Line1.Index>.Level"), host).m_Value.GetLREAL(), 2.5);
}

TEST(IndirectProperty, UnreadablePartsGiveAnEmptyString)
{
    FakeTagPropertyHost host;
    // The value names a tank that exists, so it is the bad status 33 alone that must stop the
    // redirect.
    host.SetStatus("Line1.Broken", 33, CValue(std::string("Tank1")));
    host.SetValue("Line1.Missing", CValue(std::string("Tank9")));
    host.SetValue("Plant.Tank1.Level", CValue(1.5));
    // The three names fail in different places: a bracketed tag with a bad status, a readable one
    // that leads to a tag that does not exist, and one that does not exist itself. All end in the
    // same empty STRING with status 0 and quality 0.
    for (char const* name : {"Plant.<Line1.Broken>.Level", "Plant.<Line1.Missing>.Level", "Plant.<Nothing>.Level"}) {
        CValueQualityStatus v = Read(*Parse(name), host);
        EXPECT_EQ(v.m_Status, 0) << name;
        EXPECT_EQ(v.m_Quality, 0) << name;
        EXPECT_EQ(v.m_Value.GetType(), ET_STRING) << name;
        EXPECT_EQ(StringOf(v), "") << name;
    }
}

TEST(IndirectProperty, TextPartAndTagReferenceBehaviour)
{
    FakeTagPropertyHost host;
    host.SetValue("Tank1.Level", CValue(3.0));
    auto ref = Parse("Tank1.Level");
    PointerValue address{};
    // A reference has no address until it has been located against a host.
    EXPECT_FALSE(ref->GetDirectlyLocatedAddress(address));
    EXPECT_TRUE(ref->FindIndirectPropertyLocation(&host));
    ASSERT_TRUE(ref->GetDirectlyLocatedAddress(address));
    EXPECT_EQ(address.m_Area, PointerValue::Tag);
    DirectlyLocatedType type;
    ref->GetDirectlyLocatedType(type);
    EXPECT_EQ(type.m_Type, ET_LREAL);
    EXPECT_FALSE(Parse("Tank9")->FindIndirectPropertyLocation(&host));

    IndirectPropertyText text("Abc");
    CValueQualityStatus v;
    text.GetIndirectPropertyVQS(&host, v);
    // Fixed text needs no host data and has quality 192. Its value is a WSTRING, although the type
    // it declares below is STRING.
    EXPECT_EQ(v.m_Quality, 192);
    EXPECT_EQ(v.m_Value.GetType(), ET_WSTRING);
    EXPECT_EQ(StringOf(v), "Abc");
    text.GetDirectlyLocatedType(type);
    EXPECT_EQ(type.m_Type, ET_STRING);

    // An expression is located only when every part is, and every part is asked.
    auto expr = Parse("<Tank9>.<Tank1.Level>");
    EXPECT_FALSE(expr->FindIndirectPropertyLocation(&host));
    // One lookup for Tank1.Level, one for the lone Tank9 and two for the expression. The second
    // part is looked up although the first has failed, and the text "." between them adds none.
    EXPECT_EQ(host.m_Lookups, 4u);
}

TEST(IndirectProperty, Writes)
{
    FakeTagPropertyHost host;
    host.SetValue("Tank1.Level", CValue(3.0));
    CClientAccessContext who("test", 0);
    COutputLogToRawList messages;
    // The log passes its entries on to messages, so the texts can be checked there and the error
    // count here.
    CErrorLog log(&messages);

    auto ref = Parse("Tank1.Level");
    // Locating comes first, as the write goes to the tag that was found.
    ref->FindIndirectPropertyLocation(&host);
    EXPECT_TRUE(ref->WriteIndirectProperty(who, &host, CValue(4.0), log));
    EXPECT_EQ(host.m_Writes, 1u);

    // Expressions and fixed text refuse to be written. Each refusal adds one message, and the
    // host's write count stays at 1.
    EXPECT_FALSE(Parse("A.<B>")->WriteIndirectProperty(who, &host, CValue(4.0), log));
    EXPECT_FALSE(IndirectPropertyText("A").WriteIndirectProperty(who, &host, CValue(4.0), log));
    EXPECT_EQ(host.m_Writes, 1u);
    ASSERT_EQ(messages.GetLogEntries().size(), 2u);
    EXPECT_NE(messages.GetFirstEntry()->m_Text.find("Writes to indirect tag references are not currently supported."),
              std::string::npos);
    EXPECT_EQ(log.GetErrorCount(), 2u);
}

}  // namespace ZV_TEST_FILE_ID
