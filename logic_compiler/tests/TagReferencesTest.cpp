// Tag references: resolution against the host tag through the host's tag
// interface (relative names, missing tags, no interface), through a live-data
// subscription in a client, their text form, their code, variables located
// at tags, and programs and expressions reading and writing tags in the
// virtual machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "CompositeTypeSupport.h"
#include "DataSubscriptionClient.h"
#include "DirectlyLocatedReference.h"
#include "DirectlyLocatedReferenceList.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "ExprPrimaryDirectlyLocated.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TagReferenceList.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "TypeString.h"
#include "VMImageRun.h"
#include "VMInstructionList.h"
#include "VMTagHost.h"
#include "VMTagMemory.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

// The read-only flag travels in m_Reference. The length counts for strings and arrays, and the
// element type for arrays and pointers: TagType(ET_STRING, true, 10) describes a read-only
// STRING[10].
DirectlyLocatedType TagType(ElementaryType type, bool readOnly = false, unsigned length = 1,
                            ElementaryType element = ET_UNDEFINED)
{
    DirectlyLocatedType t;
    t.m_Type = type;
    t.m_ElementType = element;
    t.m_Length = length;
    t.m_Reference = readOnly;
    return t;
}

// A host with tags of the plant area; their data lives in one memory.
struct Plant {
    // Declared before the host, which is given pointers to it, so that it is built first and
    // destroyed last.
    VMTagMemory m_Memory{32};
    VMTagHost m_Host;
    Plant()
    {
        // The arguments are id, memory, byte offset, name and type. The tags sit back to back: INT
        // at 0, DINT at 2, the string at 6 with 10 + 2 bytes, and INT at 18, which uses 20 of the
        // 32 bytes. A new tag must not overlap these. The ids matter too, as they appear in the
        // generated code.
        m_Host.AddTag(5, &m_Memory, 0, "Plant.Level", TagType(ET_INT))
            .AddTag(6, &m_Memory, 2, "Plant.Out", TagType(ET_DINT))
            .AddTag(7, &m_Memory, 6, "Plant.Text", TagType(ET_STRING, true, 10))
            .AddTag(8, &m_Memory, 18, "Plant.Fixed", TagType(ET_INT, true));
    }
};

} // namespace

// Each text is compiled under the name Plant.Main, so a leading dot stands for 'Plant.' and
// '.Level' is looked up as Plant.Level. Message, outcome and the names asked of the host are
// checked together.
TEST(TagReferences, ResolutionMessages)
{
    struct Case {
        char const* text;
        bool withHost;
        char const* messages;
        // The full names the host was asked for, in order and with repeats. It is empty when there
        // is no host, and also when a syntax error ends the compile before any lookup.
        std::vector<std::string> lookups;
    };
    // A range covers the percent sign and the quotes: %'.Level' is 9 characters from column 40,
    // hence 40-49. A numeric type that differs from the tag's only warns, but INT against
    // STRING[10] is an error. Read only holds both for the tag used directly and for a variable
    // located at it.
    Case const cases[] = {
        // Without the interface: once per reference.
        {"PROGRAM Main VAR x : INT; END_VAR x := %'.Level' + %'.Level'; END_PROGRAM", false,
         "M(1,40-49): error 361: Directly located variables are not supported in this context.\n"
         "M(1,52-61): error 361: Directly located variables are not supported in this context.\n",
         {}},
        // Relative to the host Plant.Main; a message quotes the name as written.
        {"PROGRAM Main VAR x : INT; END_VAR x := %'.Sibling'; END_PROGRAM", true,
         "M(1,40-51): error 388: Directly located variable '.Sibling', not found.\n", {"Plant.Sibling"}},
        // Two uses are two references, each looked up.
        {"PROGRAM Main VAR x : INT; END_VAR x := %'.Level' + %\"Plant.Level\"; END_PROGRAM", true, "",
         {"Plant.Level", "Plant.Level"}},
        {"PROGRAM Main VAR a AT %'.Text' : INT; END_VAR END_PROGRAM", true,
         "M(1,23-31): error 390: Directly located variable '.Text'; is type 'STRING[10]', which is not compatible "
         "with 'INT'.\n",
         {"Plant.Text"}},
        {"FUNCTION_BLOCK F VAR_INPUT a AT %'.Level' : INT; END_VAR END_FUNCTION_BLOCK", true,
         "M(1,33-42): error 391: Directly located variable '.Level', can only be declared VAR or VAR_GLOBAL.\n",
         {"Plant.Level"}},
        // A declared type other than the tag's compiles, with a warning: the
        // variable has the tag's type.
        {"VAR_GLOBAL a AT %'.Level' : DINT; END_VAR", true,
         "M(1,17-26): warning 412: Directly located variable '.Level'; is type 'INT', which the variable takes "
         "instead of 'DINT'.\n",
         {"Plant.Level"}},
        {"PROGRAM Main VAR a AT %'.Out' : LREAL; b AT %'.Level' : INT; END_VAR END_PROGRAM", true,
         "M(1,23-30): warning 412: Directly located variable '.Out'; is type 'DINT', which the variable takes "
         "instead of 'LREAL'.\n",
         {"Plant.Out", "Plant.Level"}},
        {"VAR_GLOBAL a AT %'.Level' : INT; END_VAR", true, "", {"Plant.Level"}},
        {"PROGRAM Main VAR f AT %'.Fixed' : INT; END_VAR f := 1; END_PROGRAM", true,
         "M(1,48-49): error 352: Target of assignment is read only.\n", {"Plant.Fixed"}},
        {"PROGRAM Main %'.Fixed' := 1; END_PROGRAM", true,
         "M(1,14-23): error 352: Target of assignment is read only.\n", {"Plant.Fixed"}},
        {"PROGRAM Main %'.Out' := 'text'; END_PROGRAM", true,
         "M(1,25-31): error 341: Assignment ':=', cannot convert from 'STRING' to 'DINT'.\n", {"Plant.Out"}},
        {"PROGRAM Main %'.Out' 5; END_PROGRAM", true, "M(1,22-23): error 101: Found '5' when expecting ':='.\n", {}},
    };
    for (Case const& k : cases) {
        // A fresh host for each case, because m_Lookups keeps collecting names over the life of
        // the host.
        Plant plant;
        TestCompilation c;
        c.Module("M", k.text);
        bool const compiled = c.m_pMap->Compile("Plant.Main", k.withHost ? &plant.m_Host : nullptr, false);
        // The expected outcome is derived from the text: a message containing ': error ' means
        // failure, while a case with warnings alone must still compile.
        EXPECT_EQ(compiled, std::string(k.messages).find(": error ") == std::string::npos) << k.text;
        EXPECT_EQ(c.Messages(), k.messages) << k.text;
        EXPECT_EQ(plant.m_Host.m_Lookups, k.lookups) << k.text;
    }
}

// Drives a single reference by hand, without a parser, to see which compiler type is built from
// the host's description.
TEST(TagReferences, TypesFromTheHost)
{
    struct Case {
        DirectlyLocatedType type;
        char const* name;
        unsigned size;
        bool readOnly;
    };
    // A string takes its length plus 2 bytes, so 254 gives 256. A WSTRING takes two bytes per
    // character plus 2, so 10 gives 22. Four INT elements take 8 bytes, although the type's name
    // shows no bounds, and a pointer takes 8 whatever it points to.
    Case const cases[] = {
        {TagType(ET_REAL), "REAL", 4, false},
        {TagType(ET_STRING, true, 254), "STRING[254]", 256, true},
        {TagType(ET_WSTRING, false, 10), "WSTRING[10]", 22, false},
        {TagType(ET_COMPOSITE, false, 4, ET_INT), "ARRAY [] OF INT", 8, false},
        {TagType(ET_POINTER, false, 1, ET_DINT), "REF_TO DINT", 8, false},
    };
    for (Case const& k : cases) {
        VMTagHost host;
        // No memory is attached to the tag, since only its type is looked up and no value is read.
        host.AddTag(1, nullptr, 0, "A.T", k.type);
        CLogicToken token("%'.T'", CErrorLocationTextRange());
        // The type is set by hand because no lexer has run; it marks the token as a tag reference
        // and not some other kind of text.
        token.SetType(LogicTokenTagReference);
        CDirectlyLocatedReference reference;
        reference.SetTagReferenceToken(token);
        CErrorLogToString log;
        ASSERT_TRUE(reference.FindDirectlyLocatedReference("A.Host", &host, log)) << log.GetErrorLog();
        EXPECT_EQ(host.m_Lookups, std::vector<std::string>{"A.T"});
        ASSERT_NE(reference.GetType(), nullptr);
        EXPECT_EQ(reference.GetType()->GetType()->GetAbbreviatedTypeName(), k.name);
        EXPECT_EQ(reference.GetType()->GetSize(), k.size) << k.name;
        EXPECT_EQ(reference.IsReadOnly(), k.readOnly) << k.name;
        // The last number is the id passed to AddTag: a tag's address carries its id where other
        // addresses carry an offset.
        EXPECT_EQ(reference.GetAddress(), (PointerValue{4, 0, 1}));
        // A second lookup keeps the first type.
        CTypeAndInitialValue const* first = reference.GetType();
        ASSERT_TRUE(reference.FindDirectlyLocatedReference("A.Host", &host, log));
        // The pointers are compared, not the contents, so code that kept the first type can go on
        // using it after another lookup.
        EXPECT_EQ(reference.GetType(), first);
    }
}

// A host may describe a tag with a type the compiler cannot build (a code
// it does not know, a pointer or array over one). The reference stays
// untyped and the lookup reports it, so the compile stops there, whatever
// the reference is used for.
TEST(TagReferences, TagOfAnUnknownTypeIsRefused)
{
    // In the first three the type itself is unusable. In the last two the pointer or array is
    // known but its element is not, so the check has to look at the element as well.
    DirectlyLocatedType const unknown[] = {
        TagType(ET_UNDEFINED),
        TagType(static_cast<ElementaryType>(99)),
        TagType(ET_TYPE),
        TagType(ET_POINTER, false, 1, ET_UNDEFINED),
        TagType(ET_COMPOSITE, false, 4, static_cast<ElementaryType>(30)),
    };
    struct Use {
        char const* text;
        char const* messages;
    };
    // The tag is read, written, used through a located variable and merely declared. Each gives
    // one message only: the untyped reference must not set off further errors where it is used.
    Use const uses[] = {
        {"PROGRAM Main VAR x : INT; END_VAR x := %'.Odd'; END_PROGRAM",
         "M(1,40-47): error 392: Internal logic error: Directly located variable '.Odd', its type is not supported.\n"},
        {"PROGRAM Main %'.Odd' := 1; END_PROGRAM",
         "M(1,14-21): error 392: Internal logic error: Directly located variable '.Odd', its type is not supported.\n"},
        {"PROGRAM Main VAR a AT %'.Odd' : INT; END_VAR a := 1; END_PROGRAM",
         "M(1,23-30): error 392: Internal logic error: Directly located variable '.Odd', its type is not supported.\n"},
        // Declared and never used: still reported, never a silent failure.
        {"PROGRAM Main VAR a AT %'.Odd' : INT; END_VAR END_PROGRAM",
         "M(1,23-30): error 392: Internal logic error: Directly located variable '.Odd', its type is not supported.\n"},
    };
    for (DirectlyLocatedType const& type : unknown) {
        VMTagMemory memory(8);
        VMTagHost host;
        host.AddTag(3, &memory, 0, "Plant.Odd", type);
        CLogicToken token("%'.Odd'", CErrorLocationTextRange());
        token.SetType(LogicTokenTagReference);
        CDirectlyLocatedReference reference;
        reference.SetTagReferenceToken(token);
        CErrorLogToString log;
        EXPECT_FALSE(reference.FindDirectlyLocatedReference("Plant.Main", &host, log)) << type.m_Type;
        // Only part of the text is compared, because the token was made with an empty location and
        // the position in front is of no interest here.
        EXPECT_NE(log.GetErrorLog().find("392: Internal logic error: Directly located variable '.Odd', its type is "
                                         "not supported."),
                  std::string::npos)
            << log.GetErrorLog();
        // Found and typed are separate states. The host does know the tag, so IsFound is true
        // while GetType is null; code that uses a reference cannot take the first as proof of the
        // second.
        EXPECT_TRUE(reference.IsFound()) << type.m_Type;
        EXPECT_EQ(reference.GetType(), nullptr) << type.m_Type;

        for (Use const& use : uses) {
            TestCompilation c;
            c.Module("M", use.text);
            EXPECT_FALSE(c.m_pMap->Compile("Plant.Main", &host, false)) << use.text << " " << type.m_Type;
            EXPECT_EQ(c.Messages(), use.messages) << use.text << " " << type.m_Type;
        }
    }
}

// A tag name may contain either kind of quote, and the dollar sign escapes inside the quotes.
// Printing settles on double quotes whatever the source used.
TEST(TagReferences, TextFormEscapesQuotes)
{
    struct Case {
        char const* source;
        char const* tag;
        char const* printed;
    };
    // Only the double quote and the dollar sign need escaping in the printed form. The name a"b
    // prints as a$"b, and a'b prints unescaped even when the source had to write a$'b.
    Case const cases[] = {
        {"%'Plant.Tank1'", "Plant.Tank1", "%\"Plant.Tank1\""},
        {"%'a\"b'", "a\"b", "%\"a$\"b\""},
        {"%\"a'b\"", "a'b", "%\"a'b\""},
        {"%'a$$b'", "a$b", "%\"a$$b\""},
        {"%'a$'b'", "a'b", "%\"a'b\""},
    };
    // The printed form reads back as the same name.
    for (Case const& k : cases)
        for (char const* source : {k.source, k.printed}) {
            TextInputZVString input(source, "E");
            COutputLogToString log;
            CLogicParseContextEx context(&input, &log);
            std::unique_ptr<CExpr> expr(CExpr::ParseNewExpr(context));
            ASSERT_NE(expr, nullptr) << source << log.GetOutputLog();
            CDirectlyLocatedReferenceList list;
            expr->EnumerateDirectlyLocatedVariables(list);
            ASSERT_EQ(list.GetCount(), 1u) << source;
            EXPECT_EQ(list.GetReferences().front()->GetTagName(), k.tag) << source;
            CTextOutputString text;
            expr->GetDeclaration(text, false);
            EXPECT_EQ(text.GetString(), k.printed) << source;
        }
}

// Tags are reached in two ways, directly and through a variable located at one, and both end up in
// the same tag memory.
TEST(TagReferences, ProgramReadsAndWritesTags)
{
    Plant plant;
    plant.m_Memory.m_Data[0] = 20;   // Plant.Level = 20
    TestCompilation c;
    // With Plant.Level at 20, x becomes 20 + 1 = 21, Plant.Out becomes 21 * 3 = 63, and lvl writes
    // 20 - 5 = 15 back to Plant.Level.
    c.Module("M", "VAR_GLOBAL x : INT; END_VAR\n"
                  "PROGRAM Main VAR lvl AT %'Plant.Level' : INT; END_VAR\n"
                  "x := %'.Level' + 1; %'.Out' := x * 3; lvl := lvl - 5;\n"
                  "END_PROGRAM");
    ASSERT_TRUE(c.m_pMap->Compile("Plant.Main", &plant.m_Host, false)) << c.Messages();
    ASSERT_TRUE(c.Link()) << c.Messages();
    // The run gets the same host the program was compiled against, so the ids in the code lead to
    // the same tags and memory.
    VMImageRun run(&plant.m_Host);
    ASSERT_TRUE(run.Load(c.Image()));
    unsigned entry = 0;
    ASSERT_TRUE(run.VM().FindProgram("Main", entry));
    ASSERT_EQ(run.Run(entry), 0u) << run.Log().GetErrorLog();
    std::vector<unsigned char> const& tags = plant.m_Memory.m_Data;
    EXPECT_EQ(tags[0], 15);   // Plant.Level written through its AT variable
    // Plant.Out starts at offset 2 and is put together from its four bytes, low byte first.
    EXPECT_EQ(tags[2] | tags[3] << 8 | tags[4] << 16 | tags[5] << 24, 63);
    // One byte is enough, since 21 fits in the low byte of x, the first and only global.
    EXPECT_EQ(run.Global().GetVMData()[0], 21);
}

TEST(TagReferences, ReadCodeIsTagAddressAndPointerLoad)
{
    Plant plant;
    TestCompilation c;
    // The map has no modules here. It is still compiled first, and the standalone expression is
    // then added to it before linking.
    ASSERT_TRUE(c.m_pMap->Compile("Plant.Main", &plant.m_Host, false));
    CErrorLogToString log;
    // The name has no leading dot, so the context name X plays no part in finding the tag.
    TextInputZVString input("%'Plant.Out'", "Expr");
    std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("X", &plant.m_Host, &input, log, ET_UNDEFINED));
    ASSERT_NE(expr, nullptr) << log.GetErrorLog();
    ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("X", expr.get(), 1));
    ASSERT_TRUE(c.Link()) << c.Messages();
    CVMInstructionList const* code = c.m_pMap->GetInstructionList();
    ASSERT_EQ(code->GetInstructionCount(), 3u);
    // The 6 is the id under which Plant.Out was added. The tag's address is pushed like any other
    // address, and the next instruction loads a DINT through it.
    EXPECT_EQ(code->GetInstruction(0)->m_OpCodes, (std::vector<unsigned char>{3, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(code->GetInstruction(1)->m_OpCodes, (std::vector<unsigned char>{4, ET_DINT, 4, 0}));
}

namespace {

// The bytes of a subscription reply carrying the given values.
std::vector<unsigned char> Reply(std::vector<std::pair<unsigned, CValueQualityStatus>> const& values)
{
    // Uses the same string length format as the BinaryInputFromReadOnlyData objects that read
    // these bytes back; the two have to agree.
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    for (auto const& entry : values) {
        out << entry.first;
        // The 62 has to match the one passed to LoadSubscriptionReply, so that writer and reader
        // use the same form. The id goes first, as it tells the reader which item the value
        // belongs to.
        entry.second.SaveVQS(62, out);
    }
    // The types of these zeros matter, since they decide how many bytes are written: two unsigned
    // numbers and then a single byte close the reply.
    out << 0u << 0u << static_cast<unsigned char>(0);
    return BufferBytes(out);
}

CValue PointerTo(unsigned offset)
{
    CValue value;
    value.SetAddress(PointerValue::Global, 0, offset);
    return value;
}

CValueQualityStatus VQS(uint8_t status, CValue const& value)
{
    CValueQualityStatus vqs;
    vqs.m_Status = status;
    vqs.m_Value = value;
    // The quality is the same for every value, so only status and value decide how a case turns
    // out.
    vqs.m_Quality = 192;
    return vqs;
}

} // namespace

// A standalone expression's references resolve against its context name,
// the tag that owns the expression.
TEST(TagReferences, StandaloneExpressionResolvesAgainstItsContext)
{
    // Plant.Report is not a tag of this host. Its name only supplies the 'Plant.' that '.Level' is
    // completed with, while 'Plant.Out' is taken as it stands.
    Plant plant;
    TestCompilation c;
    CErrorLogToString log;
    TextInputZVString input("%'.Level' + %'Plant.Out'", "Expr");
    std::unique_ptr<CExpr> expr(
        c.m_pMap->ParseStandaloneExpression("Plant.Report", &plant.m_Host, &input, log, ET_UNDEFINED));
    ASSERT_NE(expr, nullptr) << log.GetErrorLog();
    EXPECT_EQ(plant.m_Host.m_Lookups, (std::vector<std::string>{"Plant.Level", "Plant.Out"}));
}

// A client has no host to ask. It subscribes to the tags, loads a reply and takes each reference's
// type from the value that came back.
TEST(TagReferences, ClientResolutionThroughASubscription)
{
    struct Case {
        uint8_t status;
        CValue value;
        char const* messages;
        char const* type;   // the reference's type when it was typed
    };
    // The status is looked at before the value: a tag not located or not read is refused although
    // a 7 came with it. An integer value gives DINT, and a text gives STRING[254] because a value
    // carries no declared length.
    Case const cases[] = {
        {0, CValue(7), "", "DINT"},
        {0, CValue("text", ET_STRING), "", "STRING[254]"},
        {CValueQualityStatus::StatusNotLocated, CValue(7), "E(1,1-10): error 395: Tag reference '.Level', is not valid.\n", nullptr},
        {CValueQualityStatus::StatusNotRead, CValue(7), "E(1,1-10): error 395: Tag reference '.Level', is not valid.\n", nullptr},
        {0, CValue(), "E(1,1-10): error 396: Tag reference '.Level', returned an undefined value.\n", nullptr},
        // A value whose type gives no tag type (a pointer, here) is refused.
        {0, PointerTo(4),
         "E(1,1-10): error 392: Internal logic error: Directly located variable '.Level', its type is not supported.\n",
         nullptr},
    };
    for (Case const& k : cases) {
        TextInputZVString input("%'.Level'", "E");
        COutputLogToString out;
        CLogicParseContextEx context(&input, &out);
        std::unique_ptr<CExpr> expr(CExpr::ParseNewExpr(context));
        ASSERT_NE(expr, nullptr);
        CDirectlyLocatedReferenceList list;
        expr->EnumerateDirectlyLocatedVariables(list);
        CDataSubscriptionClient subscription(1);
        // Gives each reference its address before any type is known. The offset in it is the
        // subscription's id for the item, which the reply must repeat.
        list.AddTagReferencesToDataSubscription("Plant.Main", subscription);
        CDirectlyLocatedReference const* reference = list.GetReferences().front();
        EXPECT_EQ(reference->GetAddress().m_Area, PointerValue::Tag);
        unsigned const id = reference->GetAddress().m_Offset;
        // Reply writes a zero after the last value, so an item with id 0 could not be told from
        // the end.
        EXPECT_NE(id, 0u);
        std::vector<unsigned char> const reply = Reply({{id, VQS(k.status, k.value)}});
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, reply.data(), static_cast<unsigned>(reply.size()));
        subscription.LoadSubscriptionReply(62, in);
        CErrorLogToString log;
        bool const typed = list.PropagateTypeInformationFromDataSubscription("Plant.Main", &subscription, log);
        EXPECT_EQ(typed, k.type != nullptr);
        EXPECT_EQ(log.GetErrorLog(), k.messages);
        // The reference was fetched before the reply was loaded. It shows the type now because
        // typing fills in the same object in the list.
        if (k.type != nullptr) {
            EXPECT_EQ(reference->GetType()->GetType()->GetAbbreviatedTypeName(), k.type);
        }
    }
    // Without a subscription nothing can be typed.
    TextInputZVString input("%'.Level'", "E");
    COutputLogToString out;
    CLogicParseContextEx context(&input, &out);
    std::unique_ptr<CExpr> expr(CExpr::ParseNewExpr(context));
    CDirectlyLocatedReferenceList list;
    expr->EnumerateDirectlyLocatedVariables(list);
    CErrorLogToString log;
    // With no subscription the call reports one error and returns false, leaving the reference
    // untyped.
    EXPECT_FALSE(list.PropagateTypeInformationFromDataSubscription("Plant.Main", nullptr, log));
    EXPECT_EQ(log.GetErrorLog(),
              "E(1,1-10): error 392: Internal logic error: DataSubscription was NULL when attempting to propagate tag "
              "references.\n");
}

// The whole client path: parse, subscribe, load a reply, type the references, generate code and
// run it on the received values. With 20 for .Level and 3 for .Offset the result is 20 * 2 + 3 =
// 43.
TEST(TagReferences, ClientExpressionRunsAgainstTheTagReferenceList)
{
    TextInputZVString input("%'.Level' * 2 + %'.Offset'", "E");
    COutputLogToString out;
    CLogicParseContextEx context(&input, &out);
    std::unique_ptr<CExpr> expr(CExpr::ParseNewExpr(context));
    ASSERT_NE(expr, nullptr);
    CDirectlyLocatedReferenceList list;
    expr->EnumerateDirectlyLocatedVariables(list);
    CDataSubscriptionClient subscription(1);
    list.AddTagReferencesToDataSubscription("Plant.Main", subscription);
    // The list keeps the order of the text, so the front is .Level and the back is .Offset.
    // Swapping them would give 3 * 2 + 20 = 26.
    unsigned const level = list.GetReferences().front()->GetAddress().m_Offset;
    unsigned const offset = list.GetReferences().back()->GetAddress().m_Offset;
    std::vector<unsigned char> const reply = Reply({{level, VQS(0, CValue(20))}, {offset, VQS(0, CValue(3))}});
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, reply.data(), static_cast<unsigned>(reply.size()));
    subscription.LoadSubscriptionReply(62, in);
    CErrorLogToString log;
    // Has to succeed before the semantic check below, which needs a type for each reference to
    // work out the type of the whole expression.
    ASSERT_TRUE(list.PropagateTypeInformationFromDataSubscription("Plant.Main", &subscription, log));

    TestCompilation c;
    CLogicSemanticContext semantic(&c.m_Log);
    CTypeBase const* type = nullptr;
    ASSERT_TRUE(expr->SemanticCheck(semantic, ET_UNDEFINED, type)) << c.Messages();
    // The 4 is the number under which FindExpression finds the entry point later on.
    ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("Plant.Main", expr.get(), 4));
    ASSERT_TRUE(c.Link()) << c.Messages();

    // The client's values reach the machine through the tag reference list.
    CTagReferenceList values("Plant.Main");
    // The order counts: the list first learns its tags from the subscription, then reserves room
    // for their data, and only then can take the values.
    subscription.PopulateTagReferenceList("Plant.Main", &values);
    values.AllocateTagData();
    // The id says which entry to fill, while the value is looked up by the relative name,
    // completed from Plant.Main as in the expression.
    values.SetTagReferenceVQS(level, *subscription.FindRelativeProperty("Plant.Main", ".Level"));
    values.SetTagReferenceVQS(offset, *subscription.FindRelativeProperty("Plant.Main", ".Offset"));
    // The list takes the place that VMTagHost has in the other runs, so the machine reads tags
    // from it through the same interface.
    VMImageRun run(&values);
    ASSERT_TRUE(run.Load(c.Image()));
    unsigned entry = 0;
    ASSERT_TRUE(run.VM().FindExpression(4, entry));
    ASSERT_EQ(run.Run(entry), 0u) << run.Log().GetErrorLog();
    // An expression leaves its value as the final result of the run, so no global variable is
    // needed to read it.
    CValue result = run.Exec().GetFinalResult();
    long long number = 0;
    ASSERT_TRUE(result.GetIntegerValue(log, CErrorLocationTextRange(), number));
    EXPECT_EQ(number, 43);
}

}  // namespace ZV_TEST_FILE_ID
