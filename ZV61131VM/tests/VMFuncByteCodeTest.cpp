// The standard built-in functions called from byte code: arguments pushed
// on the data stack, the call instruction with and without ENO, the result
// left on top, and a failing function ending the run or only clearing ENO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "VMAssembler.h"
#include "VMFuncArithmetic.h"
#include "VMFuncCall.h"
#include "VMFuncComparison.h"
#include "VMFuncNumeric.h"
#include "VMFuncSelection.h"
#include "VMImageBuilder.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Runs built-in functions through real byte code instead of calling the function table directly.
// CallFromByteCode assembles a small program, loads it into an image, runs it to its end and
// returns the run result, the final value and the log as one Program. The table test then compares
// these three for calls with and without ENO. An ordinary function error ends a plain call but
// lets an ENO call go on, while an unknown function id is fatal for both.
struct Program {
    unsigned m_RunResult;
    CValue m_Final;
    std::string m_Log;
};

// Runs: the arguments pushed one by one above the bottom entry (the result
// slot), the call, optionally LD STATUS 1, RET.
Program CallFromByteCode(VMOpCode call, unsigned char group, unsigned char id, std::vector<CValue> const& arguments,
                         bool loadENO = false)
{
    VMImageBuilder builder;
    // The assembler writes into the builder's code, so the whole program must be emitted before
    // LoadInto is called.
    VMAssembler a(builder.m_Code);
    for (CValue const& argument : arguments)
        a.Push().Ld(argument);
    // The count operand includes the result slot: ADD of three arguments passes 4. It is a single
    // byte, so at most 254 arguments fit.
    a.Op(call).U8(group).U8(id).U8(static_cast<uint8_t>(arguments.size() + 1));
    // No Push comes before this load, so the ENO flag replaces the function result on top. That is
    // why the ENO rows expect a BOOL.
    if (loadENO)
        a.LdStatus(VM_STATUS_SELECT_ENO);
    a.Ret();

    CErrorLogToString log;
    CVirtualMachine image;
    // A fatal ASSERT cannot be used here, because it needs a function returning void and this one
    // returns a Program.
    EXPECT_TRUE(builder.LoadInto(image, log)) << log.GetErrorLog();
    CMemoryBlock globalData = image.GetInitialGlobalData();
    CClientAccessContext who("test", 0);
    // The machine is given the addresses of image and globalData, so both are declared before it
    // and outlive it.
    CVirtualMachineExec vm(who, "", &image, &globalData, nullptr);
    vm.StartNewProgram(0, 1000, 0, nullptr);
    Program p;
    p.m_RunResult = vm.ExecuteUntilCompleteOrSuspended(log);
    p.m_Final = vm.GetFinalResult();
    p.m_Log = log.GetErrorLog();
    return p;
}

} // namespace

TEST(VMFuncByteCodeTest, CallsFromByteCode)
{
    // This local Case hides vmfunc::Case, which has no fields for the opcode, the group or the log
    // text.
    struct Case {
        char const* m_pLabel;
        VMOpCode m_Call;
        unsigned char m_Group;
        unsigned char m_Id;
        std::vector<CValue> m_Arguments;
        bool m_LoadENO;
        unsigned m_RunResult;
        CValue m_Final;            // checked when the run completes
        char const* m_pLog;        // the start of the log
    };
    Case const cases[] = {
        {"ADD of three", OP_CALL_FUNCTION, FUNC_GROUP_ARITHMETIC, CVMFuncArithmetic::ID_ADD,
         {Dint(1), Dint(20), Dint(300)}, false, VM_RUN_COMPLETE, Dint(321), ""},
        {"SQRT of a negative REAL", OP_CALL_FUNCTION, FUNC_GROUP_NUMERIC, CVMFuncNumeric::ID_SQRT, {Real(-1.0f)},
         false, VM_RUN_COMPLETE, Real(FNaN), ""},
        {"GT chained", OP_CALL_FUNCTION, FUNC_GROUP_COMPARISON, CVMFuncComparison::ID_GT,
         {Dint(3), Int(2, ET_INT), Lreal(1.5)}, false, VM_RUN_COMPLETE, Bool(true), ""},
        {"MUX of strings", OP_CALL_FUNCTION, FUNC_GROUP_SELECTION, CVMFuncSelection::ID_MUX,
         {Dint(1), Str("zero"), Str("one")}, false, VM_RUN_COMPLETE, Str("one"), ""},
        {"DIV by zero ends the run", OP_CALL_FUNCTION, FUNC_GROUP_ARITHMETIC, CVMFuncArithmetic::ID_DIV,
         {Dint(1), Dint(0)}, false, VM_RUN_ERROR, {}, "Function DIV Parameter 2: error 226: Division by zero."},
        {"DIV by zero with ENO goes on", OP_CALL_FUNCTION_ENO, FUNC_GROUP_ARITHMETIC, CVMFuncArithmetic::ID_DIV,
         {Dint(1), Dint(0)}, true, VM_RUN_COMPLETE, Bool(false), "Function DIV Parameter 2: error 226:"},
        {"ENO of a call that succeeded", OP_CALL_FUNCTION_ENO, FUNC_GROUP_ARITHMETIC, CVMFuncArithmetic::ID_SUB,
         {Dint(1), Dint(2)}, true, VM_RUN_COMPLETE, Bool(true), ""},
        {"wrong argument count", OP_CALL_FUNCTION, FUNC_GROUP_SELECTION, CVMFuncSelection::ID_LIMIT,
         {Dint(1), Dint(2)}, false, VM_RUN_ERROR, {}, "Function LIMIT: error 242: Function requires 3 argument(s)."},
        {"unknown id is fatal", OP_CALL_FUNCTION, FUNC_GROUP_NUMERIC, 30, {Dint(1)}, false, VM_RUN_FATAL, {},
         "Error 243: Invalid Numeric function code '30'."},
        {"unknown id is fatal with ENO too", OP_CALL_FUNCTION_ENO, FUNC_GROUP_ARITHMETIC, 8, {Dint(1)}, true,
         VM_RUN_FATAL, {}, "Error 243: Invalid Arithmetic function code '8'."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        Program const p = CallFromByteCode(c.m_Call, c.m_Group, c.m_Id, c.m_Arguments, c.m_LoadENO);
        EXPECT_EQ(p.m_RunResult, c.m_RunResult) << p.m_Log;
        // Searching backwards from position 0 can match only at the start, so a row may give just
        // the beginning of a message, such as 'Function DIV Parameter 2: error 226:'.
        EXPECT_EQ(p.m_Log.rfind(c.m_pLog, 0), 0u) << p.m_Log;
        // Rows that end in an error leave m_Final undefined, so there is no value to compare.
        if (c.m_RunResult == VM_RUN_COMPLETE) {
            EXPECT_TRUE(SameValue(p.m_Final, c.m_Final));
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
