// The standard function list: which names exist with which group, id, kind
// and signature; that it is refilled after the static clean-up; and that
// minimum builds do not restrict compilation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuiltInFunction.h"
#include "BuiltInStandardFunctions.h"
#include "CallTestSupport.h"
#include "ClientFunctionNames.h"
#include "CompilerFixture.h"
#include "LogicModuleMap.h"
#include "NamedItemMap.h"
#include "TypeAndInitialValue.h"
#include "TypeFunction.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {


// Looks entries up by name in the global list of standard functions and checks their data, their
// signatures and their use in compiled code. Find fetches the list anew on each call and gives
// null for a name that is not there; Signature builds on it, and Names copies the names out. That
// matters because one test clears the static data in the middle: item pointers taken before it
// must not be used afterwards, while copied names can still be compared.
CNamedItem* Find(char const* name) { return g_StandardFunctions.GetBuiltInStandardFunctions()->FindNamedItem(name); }

// Gives null both for an unknown name and for an item whose type is not a function type.
CTypeFunction const* Signature(char const* name)
{
    CNamedItem* item = Find(name);
    return item != nullptr ? dynamic_cast<CTypeFunction const*>(item->GetTypeAndInitialValue()->GetType()) : nullptr;
}

// Returns copies in list order, so comparing two results also compares the order of the entries.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (CNamedItem const* item : g_StandardFunctions.GetBuiltInStandardFunctions()->GetItems())
        names.push_back(item->GetName());
    return names;
}

} // namespace

TEST(StandardFunctionTables, NamesGroupsAndIds)
{
    struct Case {
        char const* name;
        unsigned char group;
        unsigned char id;
        NamedItemType kind;
        unsigned build;
    };
    // Group and id do not identify a name. POW, POWER and EXPT share 2 and 6, and ADD, ADD_INT and
    // CONCAT_DATE_TOD share 2 and 1. ADD and its typed variant ADD_INT differ in kind only.
    Case const cases[] = {
        {"POW", 2, 6, NamedItemFunctionType, 300},           {"POWER", 2, 6, NamedItemFunctionType, 300},
        {"EXPT", 2, 6, NamedItemFunctionType, 300},          {"ADD", 2, 1, NamedItemFunctionType, 300},
        {"ADD_INT", 2, 1, NamedItemBuiltIn10, 300},          {"ABS_T", 1, 1, NamedItemBuiltIn10, 300},
        {"AND_BOOL", 4, 1, NamedItemBuiltIn10, 300},         {"SHL_BYTE", 3, 1, NamedItemBuiltIn10, 300},
        {"UPPER", 7, 10, NamedItemFunctionType, 300},        {"GET_ELEMENT", 7, 16, NamedItemFunctionType, 374},
        {"QUALITY_TO_STRING", 9, 0, NamedItemFunctionType, 300},
        {"FORMAT_NUMBER", 9, 4, NamedItemFunctionType, 373}, {"CONCAT_DATE_TOD", 2, 1, NamedItemFunctionType, 358},
        {"CONCAT_DATE", 14, 1, NamedItemFunctionType, 358},  {"DAY_OF_WEEK", 14, 7, NamedItemFunctionType, 358},
        {"SYS_GET_RANDOM_WORD", 11, 4, NamedItemFunctionType, 342},
        {"NE", 6, 6, NamedItemFunctionType, 300},            {"MUX", 5, 5, NamedItemFunctionType, 300},
        {"DIVTIME", 2, 4, NamedItemFunctionType, 300},
    };
    for (Case const& t : cases) {
        // The cast yields null for a missing entry and also for one of another class, so the
        // assertion covers both before the fields are read.
        auto const* function = dynamic_cast<CBuiltInFunction const*>(Find(t.name));
        ASSERT_NE(function, nullptr) << t.name;
        EXPECT_EQ(function->GetGroup(), t.group) << t.name;
        EXPECT_EQ(function->GetId(), t.id) << t.name;
        EXPECT_EQ(function->GetNamedItemType(), t.kind) << t.name;
        EXPECT_EQ(function->GetMinimumBuild(), t.build) << t.name;
    }
    // Typed variants exist for selected types only: SHL_BYTE is in the list, SHL_BOOL is not.
    for (char const* absent : {"SHL_BOOL", "UPPER_CHAR_X", "SQRT_INT", "CODE_POINT_CHAR_LEN", "DAY"})
        EXPECT_EQ(Find(absent), nullptr) << absent;
    std::string path;
    ASSERT_TRUE(Find("SPLIT_DATE")->GetHelpPath(path));
    EXPECT_EQ(path, "/iec-61131/common-elements/date-time-functions/time-split-date.html");
    ASSERT_TRUE(Find("CODE_POINT_AT")->GetHelpPath(path));
    EXPECT_EQ(path, "/iec-61131/common-elements/string-functions/string-code-point-at.html");
    ASSERT_TRUE(Find("TON")->GetHelpPath(path));
    EXPECT_EQ(path, "/iec-61131/common-elements/standard-function-blocks/on-delay-timer.html");
}

TEST(StandardFunctionTables, TypedVariantsFollowTheResultCategory)
{
    std::vector<std::string> moves;
    for (std::string const& name : Names())
        if (name.rfind("MOVE_", 0) == 0)
            moves.push_back(name);
    // An exact count: adding or dropping a MOVE_ variant has to change this number.
    EXPECT_EQ(moves.size(), 28u);
    // The short and the long spelling, MOVE_TOD and MOVE_TIME_OF_DAY, are separate entries.
    for (char const* name : {"MOVE_T", "MOVE_TIME", "MOVE_TOD", "MOVE_TIME_OF_DAY", "MOVE_POINTER", "MOVE_CHAR", "MOVE_WCHAR"})
        EXPECT_NE(Find(name), nullptr) << name;

    // A typed variant types every input, the flag set.
    CTypeFunction const* round = Signature("ROUND_REAL");
    ASSERT_NE(round, nullptr);
    // P is checked next to V because the variant's type reaches the second input too, not just the
    // value being rounded.
    for (char const* input : {"V", "P"}) {
        CTypeFunction::FunctionArgument const* argument = round->FindArgument(std::string(input));
        ASSERT_NE(argument, nullptr) << input;
        ASSERT_NE(argument->m_pType, nullptr) << input;
        EXPECT_EQ(argument->m_pType->GetType()->GetElementaryType(), ET_REAL) << input;
        EXPECT_TRUE(argument->m_bResultTypeArgument) << input;
    }
    // The bit-shift variants keep N generic.
    CTypeFunction::FunctionArgument const* n = Signature("SHL_BYTE")->FindArgument(std::string("N"));
    ASSERT_NE(n, nullptr);
    // The shift count stays open to any integer type, which is why the calls below may pass a SINT
    // or a UDINT as N but not 2.0.
    EXPECT_EQ(n->m_Type, ET_ANY_INT);
    // The third input goes by DATE, and a call with named arguments has to use that name.
    EXPECT_EQ(Signature("CONCAT_DATE")->FindArgument(std::string("DAY")), nullptr);
    EXPECT_NE(Signature("CONCAT_DATE")->FindArgument(std::string("DATE")), nullptr);
}

TEST(StandardFunctionTables, ListCallsCompile)
{
    struct Case {
        char const* expr;
        bool ok;
    };
    Case const cases[] = {
        {"SHL_BYTE(BYTE#3, SINT#2)", true},
        {"SHL_BYTE(BYTE#3, UDINT#2)", true},
        {"SHL_BYTE(BYTE#3, 2.0)", false},
        {"AND_BOOL(TRUE, b)", true},
        {"FORMAT_NUMBER(r, '0.00')", true},
        // A typed variant types every input, the date too.
        {"FORMAT_DATE_TIME_STRING(d, 'yyyy')", false},
        {"FORMAT_DATE_TIME(d, 'yyyy')", true},
        {"CONCAT_DATE(YEAR := 2024, MONTH := 2, DATE := 29)", true},
    };
    // One compilation serves the whole table, since its rows only check expressions against the
    // globals r, b and d.
    TestCompilation c;
    c.Module("G", "VAR_GLOBAL r : REAL; b : BOOL; d : DATE; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    for (Case const& t : cases) {
        CheckedExpression checked = CheckExpression(c, t.expr);
        EXPECT_EQ(checked.checked, t.ok) << t.expr << ": " << checked.log;
    }
}

TEST(StandardFunctionTables, MinimumBuildDoesNotLimitCompilation)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P VAR d : DATE; END_VAR d := CONCAT_DATE(2024, 1, 2); END_PROGRAM");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // 357 is one build below the minimum of CONCAT_DATE, yet the link succeeds. The next two
    // checks pin the limit as inclusive: 357 is too old, 358 is enough.
    EXPECT_TRUE(c.Link(357)) << c.Messages();
    EXPECT_FALSE(Find("CONCAT_DATE")->SupportedOnVersion(357));
    EXPECT_TRUE(Find("CONCAT_DATE")->SupportedOnVersion(358));
    EXPECT_TRUE(Find("TON")->SupportedOnVersion(102));
}

TEST(StandardFunctionTables, RefilledAfterStaticCleanup)
{
    std::vector<std::string> const before = Names();
    // Guards the comparison below, which would also hold for two empty lists.
    ASSERT_FALSE(before.empty());
    logic_compilerStaticCleanup();
    // This call to Names is the first use of the list after the clean-up, so it has to fill the
    // list again with the same names in the same order.
    EXPECT_EQ(Names(), before);
    // Matching names are not enough: a function, LIMIT, and a function block, TON, must also
    // compile and link from the refilled list. The compilation is created after the clean-up, so
    // it starts from the new entries.
    TestCompilation c;
    c.Module("M", "PROGRAM P VAR x : INT; t : TON; END_VAR x := LIMIT(0, x, 5); t(IN := TRUE, PT := T#1s); END_PROGRAM");
    EXPECT_TRUE(c.CompileAndLink()) << c.Messages();
}

// Lookup ignores case and compares whole names: plotopen matches, while neither the longer
// PlotOpenX nor the shorter Plot does.
TEST(StandardFunctionTables, OperatorActionNames)
{
    EXPECT_TRUE(ClientFunctionNames::ValidateClientFunctionNames());
    EXPECT_TRUE(ClientFunctionNames::IsOperatorActionFunction("plotopen"));
    EXPECT_TRUE(ClientFunctionNames::IsOperatorActionFunction("ConfigureTag"));
    EXPECT_TRUE(ClientFunctionNames::IsOperatorActionFunction("VALUEDIALOG"));
    EXPECT_FALSE(ClientFunctionNames::IsOperatorActionFunction("PlotOpenX"));
    EXPECT_FALSE(ClientFunctionNames::IsOperatorActionFunction("Plot"));
}

}  // namespace ZV_TEST_FILE_ID
