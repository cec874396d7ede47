// The built-in function table: its group slots, the default table, calls
// through it with their refusals, and the call context as a message location.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "MemoryRef.h"
#include "VMFunc.h"
#include "VMFunctionBlock.h"
#include "Value.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Ids 1 SHL (adds its two DINTs, records what it was given), 2 NOW (not
// invariant), 3 FAIL (logs the argument-count error naming 2 and fails).
class TestFunctions : public CVMFunc {
public:
    // Only id 2 varies. An id the group does not know also counts as invariant here, so a false
    // answer for an empty or invalid group must come from the table.
    bool IsInvariant(unsigned char id) const override { return id != 2; }
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override
    {
        // The call is recorded before the id is looked at, so a count still at 0 proves that the
        // table refused the call without reaching the group.
        m_Calls++;
        m_LastCount = argumentCount;
        // Kept only so that a test can compare the address. It points into the caller's array and
        // must not be read after that array is gone.
        m_LastArguments = arguments;
        switch (context.GetFunctionId()) {
        case 1:
            // Reads two arguments without checking the count, so a caller of id 1 must pass at
            // least two.
            result = CValue(arguments[0].GetDINT() + arguments[1].GetDINT());
            return 0;
        case 3:
            // Index 0 means no parameter, so the message reads "Function FAIL: ..." without a
            // "Parameter" part.
            context.SetArgumentIndex(0);
            LogInvalidFunctionArgumentCount(log, context, 2);
            return 2;
        default:
            // Id 2 ends here although it has a name, which gives the tests a named function that
            // fails with status 3.
            LogInvalidFunctionCode(log, context, "Test", context.GetFunctionId());
            return 3;
        }
    }
    char const* GetFunctionName(unsigned char id) const override
    {
        switch (id) {
        case 1:
            return "SHL";
        case 2:
            return "NOW";
        case 3:
            return "FAIL";
        default:
            // A null name makes the context print an empty location for this id.
            return nullptr;
        }
    }

    int m_Calls = 0;
    unsigned m_LastCount = 0;
    CValue* m_LastArguments = nullptr;
};

// Id 8 TON of 29 bytes; every other id has size 0 and the name "???".
class TestBlocks : public CVMFunctionBlock {
public:
    // The id and the instance are ignored. Only the size and count are recorded, so m_Calls shows
    // whether the table's own checks let the call through.
    unsigned ExecuteFunctionBlock(CVirtualMachineExec&, CBuiltInFunctionContext&, CMemoryRef&, unsigned dataSize,
                                  unsigned char argumentCount, CValue*, CErrorLog&) override
    {
        m_Calls++;
        m_LastSize = dataSize;
        m_LastCount = argumentCount;
        return 0;
    }
    // The table compares this with the size the caller provides. With 0 for every other id, a call
    // to id 12 with 29 bytes is refused as expecting 0.
    unsigned GetDataSize(unsigned char id) const override { return id == 8 ? 29 : 0; }
    char const* GetName(unsigned char id) const override { return id == 8 ? "TON" : "???"; }

    int m_Calls = 0;
    unsigned m_LastSize = 0;
    unsigned m_LastCount = 0;
};

class BuiltInFunctionsTest : public ::testing::Test {
protected:
    // The context is built before the groups are registered, yet it prints their names. It
    // therefore has to work on m_Table itself and not on a copy.
    BuiltInFunctionsTest() : m_Context(nullptr, nullptr, m_Table)
    {
        // The system's default groups may be present; these slots are
        // never filled by the library.
        m_Table.RegisterFunctionGroup(15, &m_Functions);
        m_Table.RegisterFunctionBlockGroup(4, &m_Blocks);
    }

    unsigned Call(unsigned char group, unsigned char id, unsigned char count, CValue* arguments, CValue& result)
    {
        // Execute is not given a group or id of its own. It takes both from the context, so they
        // have to be set before each call.
        m_Context.SetCurrentFunction(0, false, group, id);
        return m_Table.Execute(m_Log, m_Context, count, arguments, result);
    }

    unsigned CallBlock(unsigned char group, unsigned char id, unsigned dataSize)
    {
        // The true flag marks the call as a function block, which makes the context look up the
        // name among the block groups.
        m_Context.SetCurrentFunction(0, true, group, id);
        CMemoryRef instance;
        return m_Table.ExecuteFunctionBlock(m_VM, m_Context, instance, dataSize, 0, nullptr, m_Log);
    }

    std::string Location()
    {
        char buffer[128];
        unsigned n = m_Context.PrintLocation(buffer, sizeof buffer);
        // The returned length leaves out the terminating zero.
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }

    // The table holds plain pointers to these two executors. Declared before m_Table, they are
    // destroyed after it.
    TestFunctions m_Functions;
    TestBlocks m_Blocks;
    CClientAccessContext m_Who{"test", 0};
    CMemoryBlock m_GlobalData;
    CVirtualMachineExec m_VM{m_Who, "", nullptr, &m_GlobalData, nullptr};
    CBuiltInFunctions m_Table;
    // Must stay below m_Table, which its constructor takes: members are initialised in order of
    // declaration.
    CBuiltInFunctionContext m_Context;
    CErrorLogToString m_Log;
};

} // namespace

TEST_F(BuiltInFunctionsTest, RegisterStoresOnlyValidGroupNumbers)
{
    CBuiltInFunctions table;
    table.RegisterFunctionGroup(15, nullptr);
    table.RegisterFunctionBlockGroup(4, nullptr);
    // The reference state. Default groups may already fill some slots, so untouched slots are
    // compared with this table and not with null.
    CBuiltInFunctions const before = table;

    // Both sides of each limit: function groups run from 1 to 16, and 255 is the largest number
    // the type can hold.
    struct Case {
        unsigned char group;
        bool stored;
    } const functionCases[] = {{0, false}, {1, true}, {16, true}, {17, false}, {255, false}};
    for (Case const& c : functionCases) {
        SCOPED_TRACE(int(c.group));
        CBuiltInFunctions t = before;
        t.RegisterFunctionGroup(c.group, &m_Functions);
        EXPECT_EQ(t.GetFunctionGroup(c.group), c.stored ? &m_Functions : nullptr);
        // Goes one past the last valid slot, so a refused number must leave the entire table as it
        // was, and a stored one must change its own slot only.
        for (unsigned g = 0; g <= 17; ++g) {
            if (g != c.group || !c.stored) {
                EXPECT_EQ(t.GetFunctionGroup(g), before.GetFunctionGroup(g)) << g;
            }
        }
        // A null executor empties the slot again.
        t.RegisterFunctionGroup(c.group, nullptr);
        EXPECT_EQ(t.GetFunctionGroup(c.group), nullptr);
    }

    // Block groups have a shorter range, 1 to 4.
    Case const blockCases[] = {{0, false}, {1, true}, {4, true}, {5, false}};
    for (Case const& c : blockCases) {
        SCOPED_TRACE(int(c.group));
        CBuiltInFunctions t = before;
        t.RegisterFunctionBlockGroup(c.group, &m_Blocks);
        EXPECT_EQ(t.GetFunctionBlockGroup(c.group), c.stored ? &m_Blocks : nullptr);
        for (unsigned g = 0; g <= 5; ++g) {
            if (g != c.group || !c.stored) {
                EXPECT_EQ(t.GetFunctionBlockGroup(g), before.GetFunctionBlockGroup(g)) << g;
            }
        }
    }
}

TEST_F(BuiltInFunctionsTest, NewTablesCopyTheDefaultTable)
{
    // Groups that only hosts register are empty in the default table.
    CBuiltInFunctions fresh;
    for (unsigned char g : {10, 12, 13, 15, 16})
        EXPECT_EQ(fresh.GetFunctionGroup(g), nullptr) << int(g);
    for (unsigned char g : {2, 3, 4})
        EXPECT_EQ(fresh.GetFunctionBlockGroup(g), nullptr) << int(g);

    CBuiltInFunctions::RegisterDefaultFunctionGroup(16, &m_Functions);
    CBuiltInFunctions::RegisterDefaultFunctionBlockGroup(4, &m_Blocks);
    CBuiltInFunctions::RegisterDefaultFunctionGroup(17, &m_Functions);   // ignored
    CBuiltInFunctions after;
    // The defaults are shared by the whole process, so they are emptied before the checks.
    // Otherwise later tables would point at executors that die with this fixture. The table made
    // in between keeps its copy.
    CBuiltInFunctions::RegisterDefaultFunctionGroup(16, nullptr);
    CBuiltInFunctions::RegisterDefaultFunctionBlockGroup(4, nullptr);

    EXPECT_EQ(after.GetFunctionGroup(16), &m_Functions);
    EXPECT_EQ(after.GetFunctionBlockGroup(4), &m_Blocks);
    // Tables made earlier keep their own copy; registering in a table
    // leaves the defaults alone.
    EXPECT_EQ(fresh.GetFunctionGroup(16), nullptr);
    fresh.RegisterFunctionGroup(13, &m_Functions);
    EXPECT_EQ(CBuiltInFunctions().GetFunctionGroup(13), nullptr);
    // Shows that registering null really emptied the default slot.
    EXPECT_EQ(CBuiltInFunctions().GetFunctionGroup(16), nullptr);
}

TEST_F(BuiltInFunctionsTest, ExecuteHandsTheArgumentsToTheGroup)
{
    // Slot 0 receives the result and the arguments start at slot 1, so 40 + 2 gives 42 in
    // values[0].
    CValue values[3] = {CValue(), CValue(40), CValue(2)};
    EXPECT_EQ(Call(15, 1, 2, values + 1, values[0]), 0u);
    EXPECT_EQ(values[0].GetType(), ET_DINT);
    EXPECT_EQ(values[0].GetDINT(), 42);
    EXPECT_EQ(m_Functions.m_LastCount, 2u);
    // The group gets the caller's own array, not a copy of it.
    EXPECT_EQ(m_Functions.m_LastArguments, values + 1);
    EXPECT_EQ(m_Log.GetErrorLog(), "");
}

TEST_F(BuiltInFunctionsTest, ExecuteRefusesUnknownAndEmptyGroups)
{
    // Two kinds of refusal: error 219 for a number outside 1 to 16, error 244 for a valid number
    // whose slot is empty. Both return status 2.
    struct Case {
        unsigned char group;
        char const* log;
    } const cases[] = {
        {0, "Error 219: Invalid function group '0'.\n"},
        {17, "Error 219: Invalid function group '17'.\n"},
        {20, "Error 219: Invalid function group '20'.\n"},
        {10, "Error 244: Function group '10' not supported.\n"},
        {12, "Error 244: Function group '12' not supported.\n"},
        {16, "Error 244: Function group '16' not supported.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.group));
        m_Log.ClearErrorLog();
        CValue result;
        EXPECT_EQ(Call(c.group, 1, 0, nullptr, result), 2u);
        EXPECT_EQ(m_Log.GetErrorLog(), c.log);
    }
    EXPECT_EQ(m_Functions.m_Calls, 0);
}

TEST_F(BuiltInFunctionsTest, FunctionBlockCallsCheckGroupAndDataSize)
{
    // Block refusals return 3, where function refusals return 2. The size must match exactly, so
    // 28 bytes are refused for the 29 of TON.
    struct Case {
        unsigned char group;
        unsigned char id;
        unsigned dataSize;
        unsigned status;
        char const* log;
    } const cases[] = {
        {4, 8, 29, 0, ""},
        {4, 8, 28, 3, "Function Block TON: error 246: Function block expects data size 29, but the provided size is 28.\n"},
        {4, 12, 29, 3, "Function Block ???: error 246: Function block expects data size 0, but the provided size is 29.\n"},
        {0, 8, 29, 3, "Error 219: Invalid function group '0'.\n"},
        {5, 8, 29, 3, "Error 219: Invalid function group '5'.\n"},
        {3, 8, 29, 3, "Error 244: Function group '3' not supported.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.id) + "/" + std::to_string(c.dataSize));
        m_Log.ClearErrorLog();
        m_Blocks.m_Calls = 0;
        EXPECT_EQ(CallBlock(c.group, c.id, c.dataSize), c.status);
        EXPECT_EQ(m_Log.GetErrorLog(), c.log);
        EXPECT_EQ(m_Blocks.m_Calls, c.status == 0 ? 1 : 0);
    }
    // Still the size from the first case, the only one that reached the group.
    EXPECT_EQ(m_Blocks.m_LastSize, 29u);
}

TEST_F(BuiltInFunctionsTest, NamesAndInvariance)
{
    EXPECT_STREQ(m_Table.GetFunctionName(15, 1), "SHL");
    EXPECT_EQ(m_Table.GetFunctionName(15, 9), nullptr);    // the group does not know the id
    EXPECT_EQ(m_Table.GetFunctionName(16, 1), nullptr);    // no executor
    EXPECT_EQ(m_Table.GetFunctionName(0, 1), nullptr);
    EXPECT_EQ(m_Table.GetFunctionName(17, 1), nullptr);
    EXPECT_STREQ(m_Table.GetFunctionBlockName(4, 8), "TON");
    // This placeholder comes from the group itself. The table returns null only when there is no
    // group to ask.
    EXPECT_STREQ(m_Table.GetFunctionBlockName(4, 12), "???");
    EXPECT_EQ(m_Table.GetFunctionBlockName(5, 8), nullptr);
    EXPECT_EQ(m_Table.GetFunctionBlockName(3, 8), nullptr);

    // Without an executor the answer is false, so an unknown function is not taken for invariant.
    struct Case {
        unsigned char group;
        unsigned char id;
        bool invariant;
    } const cases[] = {{15, 1, true}, {15, 2, false}, {16, 1, false}, {0, 1, false}, {17, 1, false}};
    for (Case const& c : cases) {
        m_Context.SetCurrentFunction(0, false, c.group, c.id);
        EXPECT_EQ(m_Table.IsInvariant(m_Context), c.invariant) << int(c.group) << "/" << int(c.id);
    }
}

TEST_F(BuiltInFunctionsTest, ContextPrintsTheRunningFunction)
{
    m_Context.SetCurrentFunction(7, false, 15, 1);
    EXPECT_EQ(Location(), "Function SHL");
    m_Context.SetArgumentIndex(2);
    EXPECT_EQ(Location(), "Function SHL Parameter 2");
    EXPECT_EQ(m_Context.GetCallerValue(), 7u);

    // A new call starts without a parameter.
    m_Context.SetCurrentFunction(0, true, 4, 8);
    EXPECT_EQ(m_Context.GetArgumentIndex(), 0);
    EXPECT_EQ(Location(), "Function Block TON");
    m_Context.SetArgumentIndex(1);
    EXPECT_EQ(Location(), "Function Block TON Parameter 1");

    // Nothing is printed for a function the table cannot name.
    for (auto const& [block, group, id] : {std::tuple{false, 15, 9}, {false, 16, 1}, {true, 5, 8}}) {
        m_Context.SetCurrentFunction(0, block, group, id);
        // Set to show that no "Parameter 3" is printed on its own when the name is missing.
        m_Context.SetArgumentIndex(3);
        EXPECT_EQ(Location(), "");
    }

    // A small buffer holds what fits.
    m_Context.SetCurrentFunction(0, false, 15, 1);
    m_Context.SetArgumentIndex(2);
    char small[8];
    // The full text has 24 characters. Eight bytes hold seven of them and the terminating zero,
    // and the return value counts what was written.
    EXPECT_EQ(m_Context.PrintLocation(small, sizeof small), 7u);
    EXPECT_STREQ(small, "Functio");
}

TEST_F(BuiltInFunctionsTest, MessagesOfBuiltInsAreLocatedAtTheContext)
{
    CValue values[2];
    // The group's status 2 comes back through the table unchanged.
    EXPECT_EQ(Call(15, 3, 1, values + 1, values[0]), 2u);
    EXPECT_EQ(m_Log.GetErrorLog(), "Function FAIL: error 242: Function requires 2 argument(s).\n");

    m_Log.ClearErrorLog();
    EXPECT_EQ(Call(15, 2, 1, values + 1, values[0]), 3u);
    EXPECT_EQ(m_Log.GetErrorLog(), "Function NOW: error 243: Invalid Test function code '2'.\n");

    // A parameter being converted is named.
    m_Log.ClearErrorLog();
    // No function is called here. The context alone supplies the location when the conversion
    // fails.
    m_Context.SetCurrentFunction(0, false, 15, 1);
    m_Context.SetArgumentIndex(2);
    CValue text("x", ET_STRING);
    EXPECT_FALSE(text.ChangeType(m_Log, m_Context, ET_POINTER));
    // rfind with position 0 tests for a prefix, so the error number and wording that follow are
    // left open.
    EXPECT_EQ(m_Log.GetErrorLog().rfind("Function SHL Parameter 2: error ", 0), 0u) << m_Log.GetErrorLog();
}

}  // namespace ZV_TEST_FILE_ID
