// Function signatures: how arguments are numbered and found, what a function
// type can be assigned from, the editor's argument-list texts, and the
// layout of built-in function-block instances.
#include <gtest/gtest.h>

#include <string>

#include "BuiltInFunctionBlock.h"
#include "BuiltInFunctionList.h"
#include "LogicToken.h"
#include "BuiltInStandardFunctions.h"
#include "CodeQueryFunctionBuilder.h"
#include "NamedItemMap.h"
#include "TypeAndInitialValue.h"
#include "TypeFunction.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "VMFunctionBlockStandard.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Arg = CTypeFunction::FunctionArgument;
constexpr auto In = CTypeFunction::DirectionInput;
constexpr auto Out = CTypeFunction::DirectionOutput;
constexpr auto InOut = CTypeFunction::DirectionInOut;
constexpr auto Ret = CTypeFunction::DirectionReturn;

// Gives null both for an unknown name and for an item that is not a function block, since
// dynamic_cast of a null pointer is null as well.
CTypeFunctionBlockBuiltIn const* StandardBlock(char const* name)
{
    CNamedItem* item = g_StandardFunctions.GetBuiltInStandardFunctions()->FindNamedItem(name);
    auto const* block = dynamic_cast<CBuiltInFunctionBlock const*>(item);
    return block != nullptr ? block->GetFunctionBlockType() : nullptr;
}

} // namespace

// Inputs count in one sequence, outputs and in-outs together in another, and the return value
// stands apart. So B is 0 and C is 1 although they have different directions, while A and R are 0
// in their own classes. Only A counts as a fixed input.
TEST(FunctionTypes, ArgumentsAreNumberedWithinTheirPassingClass)
{
    CTypeFunction f("F", true);
    f.AddFixedArgument("A", ET_INT, In, false);
    f.AddFixedArgument("B", ET_INT, Out, false);
    f.AddFixedArgument("C", ET_INT, InOut, false);
    f.AddFixedArgument("R", ET_INT, Ret, false);
    auto const& args = f.GetArguments();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0].m_Index, 0u);
    EXPECT_EQ(args[1].m_Index, 0u);
    EXPECT_EQ(args[2].m_Index, 1u);
    EXPECT_EQ(args[3].m_Index, 0u);
    // The addresses are compared, not the contents: the function must hand out its own stored
    // argument.
    EXPECT_EQ(f.GetReturnArgument(), &args[3]);
    EXPECT_EQ(f.GetFixedInputCount(), 1u);
}

// Two ways of counting meet here. m_Index includes EN, so IN has index 1, but a lookup by position
// skips EN and ENO, so position 0 of an informal call is IN. Position 1 finds nothing, because the
// return value is not an argument that a caller can write.
TEST(FunctionTypes, ENandENOAreSkippedByPosition)
{
    CTypeFunction f("G", false);
    f.AddFixedArgument("EN", ET_BOOL, In, false);
    f.AddFixedArgument("ENO", ET_BOOL, Out, false);
    f.AddFixedArgument("IN", ET_ANY_NUM, In, true);
    f.AddFixedArgument("OUT", ET_ANY_REAL, Ret, false);
    auto const& args = f.GetArguments();
    EXPECT_EQ(args[0].m_Index, 0u);   // EN
    EXPECT_EQ(args[1].m_Index, 0u);   // ENO
    EXPECT_EQ(args[2].m_Index, 1u);   // IN
    EXPECT_EQ(args[3].m_Position, 3u);
    EXPECT_EQ(f.GetFixedInputCount(), 2u);
    EXPECT_EQ(f.FindArgument(0), &args[2]);
    EXPECT_EQ(f.FindArgument(1), nullptr);
    EXPECT_EQ(f.FindArgument(5), nullptr);
    // A generic code has no type object; an elementary one uses the built-in pair.
    EXPECT_EQ(args[2].m_pType, nullptr);
    EXPECT_EQ(args[2].m_Type, ET_ANY_NUM);
    EXPECT_NE(args[0].m_pType, nullptr);
    EXPECT_EQ(args[0].m_Type, ET_UNDEFINED);
}

// The variable argument is kept outside GetArguments(), so OUT follows EN and ENO there as element
// 2. Names are found without regard to case: "in7" matches the prefix IN, as does IN without a
// number. A high position such as 40 also leads to the variable argument, which has index 1
// because EN took 0.
TEST(FunctionTypes, VariableArgumentsAreFoundByPrefix)
{
    CTypeFunction f("ADDV", false);
    f.AddFixedArgument("EN", ET_BOOL, In, false);
    f.AddFixedArgument("ENO", ET_BOOL, Out, false);
    f.EnableVariableArgs(2, "IN", ET_ANY_MAGNITUDE, true);
    f.AddFixedArgument("OUT", ET_ANY_MAGNITUDE, Ret, false);
    Arg const& variable = f.GetVariableArgument();
    EXPECT_EQ(variable.m_Index, 1u);
    EXPECT_EQ(f.FindArgument(std::string("in7")), &variable);
    EXPECT_EQ(f.FindArgument(std::string("IN")), &variable);
    EXPECT_EQ(f.FindArgument(std::string("OUT")), &f.GetArguments()[2]);
    EXPECT_EQ(f.FindArgument(std::string("Q")), nullptr);
    EXPECT_EQ(f.FindArgument(40), &variable);
    EXPECT_EQ(f.FindArgument(std::string("en")), &f.GetArguments()[0]);

    // Without a declared return argument OUT is an unknown name, and the variable argument must
    // not catch it.
    CTypeFunction g("NOOUT", false);
    g.EnableVariableArgs(1, "IN", ET_ANY, false);
    EXPECT_EQ(g.FindArgument(std::string("OUT")), nullptr);
}

TEST(FunctionTypes, NotAssignableFromAnythingItselfIncluded)
{
    CTypeFunction f("F", true);
    CTypeFunction g("G", true);
    EXPECT_EQ(f.CanAssignFrom(&f), TypeNotAssignable);
    EXPECT_EQ(f.CanAssignFrom(&g), TypeNotAssignable);
    EXPECT_EQ(f.GetNamedItemType(), NamedItemFunctionType);
    // A function type takes up no storage, unlike the function blocks further down, whose
    // instances have a size.
    EXPECT_EQ(f.GetSize(), 0u);
}

// Unlike a function, a block type can be assigned from itself. TON and TOF have the same size, 29
// bytes, but an equal layout does not make them compatible.
TEST(FunctionTypes, FunctionBlockTypesAreTheSameOnlyForTheSameDeclaration)
{
    CTypeFunctionBlockBuiltIn const* ton = StandardBlock("TON");
    CTypeFunctionBlockBuiltIn const* tof = StandardBlock("TOF");
    ASSERT_NE(ton, nullptr);
    ASSERT_NE(tof, nullptr);
    EXPECT_EQ(ton->CanAssignFrom(ton), TypeAssignable);
    EXPECT_EQ(ton->CanAssignFrom(tof), TypeNotAssignable);
    EXPECT_EQ(ton->GetNamedItemType(), NamedItemBuiltInFunctionBlockType);
}

TEST(FunctionTypes, AutoCompleteTexts)
{
    struct Case {
        char const* name;
        char const* text;
    };
    // EN and ENO are left out of the texts, as is the return value, but other outputs are listed,
    // such as YEAR in SPLIT_DATE. ADD shows its first two arguments numbered from 0 and then dots
    // for the rest.
    Case const cases[] = {
        {"SYS_GET_DATE", "()"},
        {"LIMIT", "( MN, IN, MX )"},
        {"ADD", "( IN0, IN1, ... )"},
        {"SPLIT_DATE", "( IN, YEAR, MONTH, DATE )"},
        {"TON", "( IN, PT, Q, ET )"},
    };
    for (Case const& t : cases) {
        CNamedItem* item = g_StandardFunctions.GetBuiltInStandardFunctions()->FindNamedItem(t.name);
        ASSERT_NE(item, nullptr) << t.name;
        std::string text = "unchanged";
        auto const* function = dynamic_cast<CTypeFunction const*>(item->GetTypeAndInitialValue()->GetType());
        ASSERT_NE(function, nullptr) << t.name;
        // The qualified name calls the base version directly, without virtual dispatch. TON needs
        // this: its own override leaves the text alone, as the check after the loop shows.
        function->CTypeFunction::GetAutoCompleteString(text);
        EXPECT_EQ(text, t.text) << t.name;
    }
    // A function block's own text is left as it is.
    std::string text = "kept";
    StandardBlock("TON")->GetAutoCompleteString(text);
    EXPECT_EQ(text, "kept");
}

// The builder works on the caller's string and replaces what was in it: "old" becomes "()", and
// the second builder in turn replaces that. AddArgument with a length takes only that many
// characters, so "bcd" with 1 gives b.
TEST(FunctionTypes, FunctionBuilderFormsTheArgumentList)
{
    std::string out = "old";
    CCodeQueryFunctionBuilder none(out);
    none.CompleteString();
    EXPECT_EQ(out, "()");

    CCodeQueryFunctionBuilder some(out);
    some.AddArgument(std::string("a"));
    some.AddArgument("bcd", 1);
    some.AddElipsis();
    some.CompleteString();
    EXPECT_EQ(out, "( a, b, ... )");
}

TEST(FunctionTypes, StandardBlockInstancesMatchTheMachine)
{
    CVMFunctionBlockStandard machine;
    struct Case {
        char const* name;
        unsigned char id;
        unsigned size;
    };
    // The compiler lays out the instance and the machine works on it with its own constants, so
    // both must agree on each size. The id is also the number in the call instruction, for example
    // 8 for TON in CALLFB:1:8:7:29.
    Case const cases[] = {
        {"SR", 1, 5}, {"RS", 2, 5}, {"R_TRIG", 3, 5}, {"F_TRIG", 4, 5}, {"CTU", 5, 11},
        {"CTD", 6, 11}, {"TP", 7, 29}, {"TON", 8, 29}, {"TOF", 9, 29},
    };
    for (Case const& t : cases) {
        CTypeFunctionBlockBuiltIn const* block = StandardBlock(t.name);
        ASSERT_NE(block, nullptr) << t.name;
        EXPECT_EQ(block->GetSize(), t.size) << t.name;
        EXPECT_EQ(block->GetSize(), machine.GetDataSize(t.id)) << t.name;
        EXPECT_EQ(block->GetGroup(), 1) << t.name;
        EXPECT_EQ(block->GetNumber(), t.id) << t.name;
    }
    struct Member {
        char const* block;
        char const* member;
        unsigned offset;
    };
    Member const members[] = {
        {"SR", "S1", CVMFunctionBlockStandard::SR_S1},      {"SR", "R", CVMFunctionBlockStandard::SR_R},
        {"SR", "Q1", CVMFunctionBlockStandard::SR_Q1},      {"RS", "R1", CVMFunctionBlockStandard::RS_R1},
        {"F_TRIG", "M", CVMFunctionBlockStandard::TRIG_M},  {"CTU", "CU", CVMFunctionBlockStandard::COUNTER_EDGE},
        {"CTU", "PV", CVMFunctionBlockStandard::COUNTER_PV}, {"CTD", "CV", CVMFunctionBlockStandard::COUNTER_CV},
        {"TON", "PT", CVMFunctionBlockStandard::TIMER_PT},   {"TON", "ET", CVMFunctionBlockStandard::TIMER_ET},
        {"TOF", "PrevIN", CVMFunctionBlockStandard::TIMER_PREVIOUS_IN},
    };
    // Equal sizes would not reveal two members that have changed places, so single offsets are
    // compared with the machine's constants too.
    for (Member const& m : members) {
        auto const* found = StandardBlock(m.block)->FindMember(m.member);
        ASSERT_NE(found, nullptr) << m.block << "." << m.member;
        EXPECT_EQ(found->m_Offset, m.offset) << m.block << "." << m.member;
    }
}

TEST(FunctionTypes, InstanceInitialDataHoldsTheDefaults)
{
    // EN starts TRUE; F_TRIG's M starts TRUE so that a first call with CLK
    // FALSE reports no edge.
    unsigned char data[5] = {};
    StandardBlock("F_TRIG")->GetInitialData(data, sizeof data);
    unsigned char const expected[5] = {1, 0, 0, 0, 1};
    // The strings are built from pointer ranges, so all five bytes are compared; a zero byte does
    // not end them.
    EXPECT_EQ(std::string(data, data + 5), std::string(expected, expected + 5));
}

TEST(FunctionTypes, BlockCallInstructions)
{
    CVMInstructionList list(nullptr);
    StandardBlock("TON")->GenerateCallInstruction(list, CErrorLocationTextRange(), 0x105);
    ASSERT_EQ(list.GetInstructionCount(), 1u);
    // The bytes are the opcode, group 1, number 8, the count of values, and the instance size 29
    // in four bytes with the lowest first. The count has a single byte, so of 0x105 only 0x05 is
    // kept.
    std::vector<unsigned char> const expected = {OP_CALL_FUNCTION_BLOCK, 1, 8, 0x05, 29, 0, 0, 0};
    EXPECT_EQ(list.GetInstruction(0)->m_OpCodes, expected);
}

TEST(FunctionTypes, HostDeclaredBlockWithStringMembers)
{
    class HostList : public CBuiltInFunctionList {
    public:
        void AddToScopeStack(CLogicScopeStack&) override {}
        // The block is taken directly from the list and not looked up by name, so this list needs
        // no scope and its AddToScopeStack stays empty. The 2 and 1 given here come back as group
        // and number in the call instruction.
        CBuiltInFunctionBlock* Declare()
        {
            CBuiltInFunctionBlock* block = AddFunctionBlock("HOSTFB", 300, 2, 1, nullptr);
            block->AddStringVariable("Text", 10, false, LogicKeyword_VAR_INPUT);
            block->AddStringVariable("Wide", 4, true, LogicKeyword_VAR_OUTPUT);
            block->AddGenericVariable("Any", ET_ANY_NUM, LogicKeyword_VAR_INPUT);
            block->SetFunctionDefinition();
            return block;
        }
    } list;
    CTypeFunctionBlockBuiltIn const* block = list.Declare()->GetFunctionBlockType();
    // EN, ENO, 2 + 10 bytes of STRING[10], 2 * (4 + 1) bytes of WSTRING[4];
    // a generic input is passed on the stack and has no member storage.
    EXPECT_EQ(block->GetSize(), 24u);
    // Text starts after the two bytes of EN and ENO. Its 12 bytes put Wide at 2 + 12 = 14, and the
    // 10 bytes of Wide end at the block's size, 24.
    EXPECT_EQ(block->FindMember("Text")->m_Offset, 2u);
    EXPECT_EQ(block->FindMember("Wide")->m_Offset, 14u);
    EXPECT_EQ(block->FindMember("Any"), nullptr);
    std::string help;
    EXPECT_FALSE(block->GetHelpPath(help));
    CVMInstructionList list2(nullptr);
    block->GenerateCallInstruction(list2, CErrorLocationTextRange(), 4);
    std::vector<unsigned char> const expected = {OP_CALL_FUNCTION_BLOCK, 2, 1, 4, 24, 0, 0, 0};
    EXPECT_EQ(list2.GetInstruction(0)->m_OpCodes, expected);
}

}  // namespace ZV_TEST_FILE_ID
