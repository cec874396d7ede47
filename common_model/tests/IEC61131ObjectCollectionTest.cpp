/*
 * Exercises a collection that keeps SQL commands and text documents under integer handles, reached
 * through the built-in function table as a program would reach it. The tests put objects in,
 * directly or by a function call, then run functions on the handles and check the status, the
 * result value and the logged codes. Objects are added on behalf of a virtual machine, so one
 * machine's objects can be cleared without touching another's. The fixture's collection, table and
 * log are shared by the calls of one test, and Call empties the log before it runs a function.
 */
#include "IEC61131ObjectCollection.h"

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "FakeSqlCommand.h"
#include "TextPayload.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Machines are only compared by address, never used.
CVirtualMachineExec* const g_MachineA = reinterpret_cast<CVirtualMachineExec*>(0x1000);
CVirtualMachineExec* const g_MachineB = reinterpret_cast<CVirtualMachineExec*>(0x2000);

// A function table with the collection registered as group 13, and the
// calls a program would make through it.
class ObjectFunctions : public ::testing::Test {
protected:
    // The table is given the address of the fixture's collection, so functions run through the
    // table act on the same objects the tests add directly.
    ObjectFunctions() { m_Table.RegisterFunctionGroup(FUNC_GROUP_OBJECT, &m_Collection); }

    // Runs one function of the object group for the given machine. The arguments are taken by
    // value because the table wants a modifiable array. Their count is passed as an unsigned char,
    // so a list must stay below 256 entries.
    unsigned Call(unsigned char id, std::vector<CValue> arguments, CValue& result,
                  CVirtualMachineExec* vm = g_MachineA)
    {
        CBuiltInFunctionContext context(nullptr, vm, m_Table);
        context.SetCurrentFunction(0, false, FUNC_GROUP_OBJECT, id);
        // Without this, Codes and FirstText would also report messages of earlier calls, and the
        // tests that compare the whole code list would fail.
        m_Log.Clear();
        return m_Table.Execute(m_Log, context, static_cast<unsigned char>(arguments.size()),
                               arguments.empty() ? nullptr : arguments.data(), result);
    }

    // Gives the codes in logged order, so the first element is the main error and the later ones
    // are details.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (auto const& entry : m_Log.GetOutputLogToRawList().GetLogEntries())
            codes.push_back(entry.m_Code);
        return codes;
    }

    // Gives an empty string when nothing was logged, so a search in it fails cleanly instead of
    // following a null pointer.
    std::string FirstText() const
    {
        return m_Log.GetFirstMessage() != nullptr ? m_Log.GetFirstMessage()->m_Text : std::string();
    }

    // A command of two rows (DINT, nullable STRING) registered for machine A.
    FakeSqlCommand* AddTwoRowCommand(int handle, int* destroyed = nullptr)
    {
        // The test's own reference is held from AddRef until Release, while the collection takes
        // one for itself. The returned pointer is therefore borrowed and stays valid just as long
        // as the collection keeps the command.
        auto* command = new FakeSqlCommand(destroyed);
        command->AddRef();
        command->AddColumn("Id", ET_DINT);
        command->AddColumn("Name", ET_STRING);
        command->AddRow({CSqlValue(int32_t{10}, ET_DINT), CSqlValue("ten", ET_STRING)});
        command->AddRow({CSqlValue(int32_t{20}, ET_DINT), CSqlValue()});
        EXPECT_TRUE(m_Collection.AddSqlCommand(g_MachineA, handle, command));
        command->Release();
        return command;
    }

    // Creates the document through the function rather than directly, so the handle is chosen
    // automatically and comes back as a DINT.
    int AddDocument(std::string const& text, CVirtualMachineExec* vm = g_MachineA)
    {
        CValue result;
        EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocFromString, {CValue(text.c_str(), ET_STRING)}, result, vm),
                  0u);
        EXPECT_EQ(result.GetType(), ET_DINT);
        return result.GetDINT();
    }

    // Declared before m_Table, so it is built before the table and destroyed after it; the table
    // never outlives the collection registered in it.
    IEC61131ObjectCollection m_Collection;
    CBuiltInFunctions m_Table;
    CErrorLogToMessageList m_Log;
};

} // namespace

// Function ids run from 1 to 7: both neighbours, 0 and 8, have no name.
TEST_F(ObjectFunctions, Names)
{
    EXPECT_STREQ(m_Table.GetFunctionName(FUNC_GROUP_OBJECT, 1), "SQLCommandRowCount");
    EXPECT_STREQ(m_Table.GetFunctionName(FUNC_GROUP_OBJECT, 7), "TextDocGetValue");
    EXPECT_EQ(m_Collection.GetFunctionName(8), nullptr);
    EXPECT_EQ(m_Collection.GetFunctionName(0), nullptr);
    CValue result;
    // An id without a function gives status 3 and code 243, which keeps it apart from the status 2
    // of a function that was found but refused its arguments.
    EXPECT_EQ(Call(9, {}, result), 3u);
    EXPECT_EQ(Codes(), std::vector<int>{243});
}

TEST_F(ObjectFunctions, CommandCallsCheckArgumentsAndHandles)
{
    AddTwoRowCommand(1);
    CValue result;
    // One argument too many and one too few are both refused with code 242, although handle 1
    // exists.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandRowCount, {CValue(1), CValue(2)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{242});
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandGetValue, {CValue(1)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{242});

    // The argument count is right here, so the handle lookup is reached and fails with its own
    // code.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandRowCount, {CValue(77)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{883});
    EXPECT_NE(FirstText().find("SQLCommand Object '77', invalid id."), std::string::npos) << FirstText();

    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandRowCount, {CValue(1)}, result), 0u);
    EXPECT_EQ(result.GetType(), ET_UDINT);
    EXPECT_EQ(result.GetUDINT(), 2u);
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandColumnCount, {CValue(1)}, result), 0u);
    EXPECT_EQ(result.GetUDINT(), 2u);
}

TEST_F(ObjectFunctions, FetchAndRead)
{
    AddTwoRowCommand(5);
    // Starting with an LREAL makes an untouched result visible: a real read of column 0 would turn
    // it into a DINT.
    CValue result(3.5);
    // No current row yet: the value is left as it is, IsNull says TRUE.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandGetValue, {CValue(5), CValue(0)}, result), 0u);
    EXPECT_EQ(result.GetType(), ET_LREAL);
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandIsNullValue, {CValue(5), CValue(0)}, result), 0u);
    EXPECT_TRUE(result.GetBool());

    std::vector<bool> fetched;
    std::vector<int> ids;
    std::vector<bool> nulls;
    // Four fetches over two rows show the whole cycle: row 10, row 20, FALSE at the end, then row
    // 10 again, because a fetch after the end starts over.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandFetchRow, {CValue(5)}, result), 0u);
        fetched.push_back(result.GetBool());
        // After a FALSE fetch there is no current row, so nothing is read; that is why ids and
        // nulls hold three entries and fetched holds four.
        if (!result.GetBool())
            continue;
        EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandGetValue, {CValue(5), CValue(0)}, result), 0u);
        ids.push_back(result.GetDINT());
        EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandIsNullValue, {CValue(5), CValue(1)}, result), 0u);
        nulls.push_back(result.GetBool());
    }
    EXPECT_EQ(fetched, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(ids, (std::vector<int>{10, 20, 10}));
    EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));

    // The fourth fetch left the first row current, so it is the column that fails: the command has
    // columns 0 and 1, and 4 is outside.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandGetValue, {CValue(5), CValue(4)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{306});
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandGetValue, {CValue(5), CValue("x", ET_STRING)}, result), 2u);
    EXPECT_FALSE(Codes().empty());
}

TEST_F(ObjectFunctions, TextDocuments)
{
    int const json = AddDocument("{\"a\": 5, \"b\": \"five\"}");
    int const text = AddDocument("first\nsecond");
    // Automatic handles start at 1 and go up by one.
    EXPECT_EQ(json, 1);
    EXPECT_EQ(text, 2);

    CValue result;
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(json), CValue("JSONata(a)", ET_STRING)},
                   result), 0u);
    // A JSON number is returned as LREAL even when it is written without a fraction, as the 5 is
    // here.
    EXPECT_EQ(result.GetType(), ET_LREAL);
    EXPECT_EQ(result.GetLREAL(), 5.0);
    // LINE counts from 1, so LINE(2) gives the text after the first line break.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(text), CValue("LINE(2)", ET_STRING)},
                   result), 0u);
    std::string line;
    result.GetStringValue(line);
    EXPECT_EQ(line, "second");

    // A selector that does not parse: 530, then the parser's own messages.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(json), CValue("JSONata(", ET_STRING)},
                   result), 2u);
    std::vector<int> codes = Codes();
    // Stops the test before codes[0] is read from a list that is too short.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], 530);
    EXPECT_NE(FirstText().find("Text Document Selector 'JSONata(', invalid."), std::string::npos) << FirstText();

    // A JSON selector over text that is not JSON: 531 with the kind needed.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(text), CValue("JSONata(a)", ET_STRING)},
                   result), 2u);
    codes = Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 531);
    EXPECT_NE(FirstText().find("Text document is not valid 'application/json'."), std::string::npos) << FirstText();

    // Nothing selected: 530.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(text), CValue("LINE(9)", ET_STRING)},
                   result), 2u);
    EXPECT_EQ(Codes().front(), 530);

    // Handle 99 was never given out; a missing document has its own code, 532, unlike the 883 of a
    // missing command.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(99), CValue("LINE(1)", ET_STRING)},
                   result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{532});

    // Too few arguments are refused instead of read past the array.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(json)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{242});
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocFromString, {}, result), 2u);
}

TEST_F(ObjectFunctions, AutomaticHandlesWrapAndSkipHandlesInUse)
{
    // Handle 3 is taken for machine B, yet it is skipped below for machine A: the handle numbers
    // are shared by the machines.
    EXPECT_TRUE(m_Collection.AddTextDocument(g_MachineB, 3, new TextPayload("x")));
    EXPECT_EQ(AddDocument("a"), 1);
    EXPECT_EQ(AddDocument("b"), 2);
    EXPECT_EQ(AddDocument("c"), 4);   // 3 is taken
    // Four documents exist by now. The loop adds 65,531 more, which makes 65,535 and fills the
    // handles 1 to 65,535.
    for (int i = 4; i < 65535; ++i)
        m_Collection.AddTextDocument(g_MachineA, new TextPayload("x"));
    EXPECT_EQ(m_Collection.GetTotalCount(), 65535u);
    // The 65,536th document gets handle 0; then every handle is taken.
    EXPECT_EQ(AddDocument("last"), 0);
    // A direct call reports the full collection as -1, while the function below turns it into
    // status 2. Neither changes the count.
    EXPECT_EQ(m_Collection.AddTextDocument(g_MachineA, new TextPayload("x")), -1);
    CValue result;
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocFromString, {CValue("x", ET_STRING)}, result), 2u);
    EXPECT_EQ(m_Collection.GetTotalCount(), 65536u);
}

TEST_F(ObjectFunctions, HandlesInUseKeepTheirObjects)
{
    int destroyed = 0;
    // Both commands count into the same variable, so its value tells how many of them are gone at
    // each step.
    FakeSqlCommand* first = AddTwoRowCommand(1, &destroyed);
    auto* second = new FakeSqlCommand(&destroyed);
    second->AddRef();
    EXPECT_FALSE(m_Collection.AddSqlCommand(g_MachineA, 1, second));
    // The refused command had no owner but the test, so this Release destroys it.
    second->Release();
    EXPECT_EQ(destroyed, 1);   // the refused command kept no extra reference

    EXPECT_TRUE(m_Collection.AddTextDocument(g_MachineA, 7, new TextPayload("kept")));
    EXPECT_FALSE(m_Collection.AddTextDocument(g_MachineA, 7, new TextPayload("dropped")));
    // Commands and documents are counted together: command 1 and document 7.
    EXPECT_EQ(m_Collection.GetTotalCount(), 2u);
    CValue result;
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandColumnCount, {CValue(1)}, result), 0u);
    // Handle 1 must still lead to the first command. first may be used here because the collection
    // still holds it.
    EXPECT_EQ(result.GetUDINT(), first->GetResultColumnCount());
    // Drops the last reference to the first command, which raises the counter from 1 to 2.
    m_Collection.ClearAllObjects();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(m_Collection.GetTotalCount(), 0u);
}

TEST_F(ObjectFunctions, ClearingOneMachineLeavesTheOther)
{
    int destroyed = 0;
    AddTwoRowCommand(1, &destroyed);
    auto* other = new FakeSqlCommand(&destroyed);
    other->AddRef();
    m_Collection.AddSqlCommand(g_MachineB, 2, other);
    other->Release();
    int const docA = AddDocument("a", g_MachineA);
    int const docB = AddDocument("b", g_MachineB);

    m_Collection.ClearAllVirtualMachineObjects(g_MachineA);
    // Machine A's command is gone, while the command and the document of machine B make up the
    // remaining two objects.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(m_Collection.GetTotalCount(), 2u);
    CValue result;
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandRowCount, {CValue(1)}, result), 2u);
    EXPECT_EQ(Codes(), std::vector<int>{883});
    // Machine B's objects are read with machine B as the caller, the machine they were added for.
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncSQLCommandRowCount, {CValue(2)}, result, g_MachineB), 0u);
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(docA), CValue("LINE(1)", ET_STRING)},
                   result), 2u);
    EXPECT_EQ(Call(IEC61131ObjectCollection::FuncTextDocGetValue, {CValue(docB), CValue("LINE(1)", ET_STRING)},
                   result, g_MachineB), 0u);
}

// A document being read stays alive while another thread clears the
// collection (run under the address sanitizer, a freed document would show).
TEST_F(ObjectFunctions, ClearWhileReading)
{
    std::atomic<bool> stop{false};
    // Adds a document under handle 1 and clears it again without pause, so the reads below meet
    // the handle both filled and empty.
    std::thread clearer([&] {
        while (!stop) {
            m_Collection.AddTextDocument(g_MachineA, 1, new TextPayload("x"));
            m_Collection.ClearAllObjects();
        }
    });
    CBuiltInFunctionContext context(nullptr, g_MachineA, m_Table);
    context.SetCurrentFunction(0, false, FUNC_GROUP_OBJECT, IEC61131ObjectCollection::FuncTextDocGetValue);
    for (int i = 0; i < 2000; ++i) {
        // The reading loop has its own log, which drops the messages of the many calls that find
        // no document.
        CErrorLogToNull log;
        CValue arguments[] = {CValue(1), CValue("LINE(1)", ET_STRING)};
        CValue result;
        unsigned const status = m_Table.Execute(log, context, 2, arguments, result);
        // Both outcomes are right: 0 when the document was there, 2 when the handle was empty at
        // that moment. EXPECT is needed rather than ASSERT, which would leave the function with
        // the thread still joinable and end the program.
        EXPECT_TRUE(status == 0 || status == 2);
    }
    // Must come before join, or the clearing loop would never end; the join must come before the
    // fixture's collection is destroyed.
    stop = true;
    clearer.join();
}

}  // namespace ZV_TEST_FILE_ID
