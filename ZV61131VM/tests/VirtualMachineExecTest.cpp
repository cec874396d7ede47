// The interpreter, driven by hand-assembled byte code in real images: every
// instruction with its refusals, the run results, the instruction limit,
// suspension, user-function frames and the writes through pointers that
// built-ins use.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "ClientAccessContext.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "Utf8String.h"
#include "VMAssembler.h"
#include "VMFunc.h"
#include "VMFunctionBlock.h"
#include "VMImageBuilder.h"
#include "VMTagHost.h"
#include "VMTagMemory.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint8_t TestGroup = 15;     // a function group the library never fills
constexpr uint8_t TestBlockGroup = 4;

// The function group the tests register.
enum TestFunctionId : uint8_t {
    FN_ADD2 = 1,      // DINT sum of two arguments
    FN_FAIL = 2,      // logs 242 at the context, status 2
    FN_SUSPEND = 3,   // status 6
    FN_STATUS = 4,    // returns its DINT argument as the status
    FN_CORRUPT = 5,   // damages the guard word of the global data
    FN_COUNT = 6,     // DINT: the argument count, + 100 when no argument pointer is passed
    FN_CALLER = 7,    // UDINT: the context's caller value
};

// The return value is the status the interpreter acts on, and the value of the call travels
// separately through result. Status 0 goes on, 1 ends the run as complete, 2 is an error, 3 is
// fatal and 6 suspends; RunResults checks what becomes of them.
class TestFunctions : public CVMFunc {
public:
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override
    {
        CVirtualMachineExec* vm = context.GetVMExec();
        switch (context.GetFunctionId()) {
        case FN_ADD2:
            // The arguments start behind the result slot, so a call made with 3 entries arrives
            // here with two of them. The function does not check the count; the calling program
            // has to push two DINT values.
            result = CValue(arguments[0].GetDINT() + arguments[1].GetDINT());
            return 0;
        case FN_FAIL:
            LogInvalidFunctionArgumentCount(log, context, 2);
            return 2;
        case FN_SUSPEND:
            // Taken during the call, so a test can see that a built-in function gets no code-stack
            // entry: inside one user function the size is 1, not 2.
            m_SuspendedAtCodeStackSize = vm->GetCodeStackSize();
            return 6;
        case FN_STATUS:
            return static_cast<unsigned>(arguments[0].GetDINT());
        case FN_CORRUPT: {
            CMemoryBlock* data = vm->GetGlobalData();
            // The index GetDataLength() is the first byte behind the data, where the guard starts.
            // XOR with 0xFF changes the byte whatever it held, so the damage cannot go unnoticed
            // by chance.
            data->GetVMData()[data->GetDataLength()] ^= 0xFF;
            return 0;
        }
        case FN_COUNT:
            // The extra 100 makes a null argument pointer visible in the result. A call with the
            // result slot alone gives 0 + 100 = 100.
            result = CValue(static_cast<int>(argumentCount) + (arguments == nullptr ? 100 : 0));
            return 0;
        case FN_CALLER:
            result = CValue(context.GetCallerValue());
            return 0;
        default:
            return 3;
        }
    }
    char const* GetFunctionName(unsigned char id) const override
    {
        // The position in the table is the function id, so the order has to follow TestFunctionId,
        // with nothing at 0. The name ends up in log lines such as the one that starts with
        // "Function FAIL:".
        static char const* const names[] = {nullptr, "ADD2", "FAIL", "SUSPEND", "STATUS", "CORRUPT", "COUNT", "CALLER"};
        return id < sizeof names / sizeof names[0] ? names[id] : nullptr;
    }

    // Starts at -1, a size no stack can have, so a test can tell a function that never ran from
    // one that ran with an empty code stack.
    int m_SuspendedAtCodeStackSize = -1;
};

// Id 1 COUNTER (6 bytes: EN, ENO, DINT count; arguments IN and an output
// pointer that receives IN), 2 FATAL (2 bytes, status 3 without a message),
// 3 SOFTFAIL (2 bytes, status 2).
class TestBlocks : public CVMFunctionBlock {
public:
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned, unsigned char argumentCount, CValue* arguments, CErrorLog& log) override
    {
        switch (context.GetFunctionId()) {
        case 1:
            // EN, the ENO pointer and the instance are not passed on as arguments. A call with 5
            // stack entries therefore arrives here with a count of 2.
            if (argumentCount != 2)
                return 3;
            // Offsets 0 and 1 of the instance hold EN and ENO, which puts the DINT count at offset
            // 2.
            instance.SetDINTAtOffset(2, instance.GetDINTAtOffset(2) + 1);
            // The output is written through the interpreter, which checks the target address. A
            // write that fails turns into the fatal status 3 and does not pass silently.
            return vm.SetBoolValueViaPointer(log, &arguments[1], arguments[0].GetBool()) ? 0 : 3;
        case 3:
            return 2;
        default:
            return 3;
        }
    }
    // The interpreter compares this size with the one in the call instruction before it runs the
    // block. COUNTER needs 6 bytes, 1 + 1 + 4, and ids above 3 report 0.
    unsigned GetDataSize(unsigned char id) const override { return id == 1 ? 6 : id <= 3 ? 2 : 0; }
    char const* GetName(unsigned char id) const override
    {
        return id == 1 ? "COUNTER" : id == 2 ? "FATAL" : id == 3 ? "SOFTFAIL" : "???";
    }
};

// Builds the value that the LD ADDR instructions should leave on top. The area codes used by the
// tests are 0 Null, 1 Global, 2 Local, 3 Temp, 4 Tag, 5 GlobalConstant and 6 MemBlockPtr. For a
// Tag pointer the offset argument carries the tag id and the frame argument the byte position
// inside the tag.
CValue Pointer(uint16_t area, uint16_t frame, uint32_t offset)
{
    CValue v;
    v.SetAddress(area, frame, offset);
    return v;
}

// The constructor gets a bare pointer without a length, so data must hold count times the element
// size in bytes: 6 bytes for three INT values.
CValue Composite(ElementaryType elementType, unsigned count, Bytes const& data)
{
    CValue v;
    v.SetCompositeValue(new CCompositeValue(elementType, count, data.data()));
    return v;
}

// Type and logic-memory bytes, for comparisons with readable failures.
std::string Describe(CValue const& v)
{
    // The type name is part of the text, so a DINT 3 and a UDINT 3 compare as different although
    // their bytes are the same. Comparing bytes also lets a NaN match an identical NaN, which a
    // comparison of floating-point values would refuse.
    std::string text = CValueType::GetTypeName(v.GetType(), false);
    Bytes raw;
    if (v.GetType() == ET_COMPOSITE) {
        // The elements of a composite lie behind a pointer, so they are read from there and the
        // element type is added. Three INT values 1, 2 and 3 give COMPOSITE[INT]:010002000300.
        CCompositeValue const* c = v.GetCompositeValue();
        text += std::string("[") + CValueType::GetTypeName(c->GetType(), false) + "]";
        if (c->GetData() != nullptr)
            raw.assign(c->GetData(), c->GetData() + c->GetDataLength());
    } else {
        raw.resize(v.GetRawDataSize());
        if (!raw.empty())
            v.GetRawData(raw.data(), static_cast<unsigned>(raw.size()));
    }
    text += ":";
    for (unsigned char b : raw) {
        // Two hex digits and the terminating zero fit, since b is a single byte.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

class VirtualMachineExecTest : public ::testing::Test {
protected:
    using Program = std::function<void(VMAssembler&)>;

    // Assembles the program into a fresh image with these globals and
    // constants, and makes the interpreter.
    void Load(Program const& program, Bytes const& globals = Bytes(16), Bytes const& constants = {})
    {
        // A new builder drops the code and data of the program loaded before, so one test can load
        // many programs in turn.
        m_Builder = VMImageBuilder();
        m_Builder.m_GlobalData = globals;
        m_Builder.m_GlobalConstants = constants;
        VMAssembler a(m_Builder.m_Code);
        program(a);
        // Labels may be used before they are bound, so the jump and call targets are filled in
        // once the whole program has been written. This has to happen before the image is built
        // from the code.
        a.Resolve();
        // The old interpreter holds pointers to the image and the global data. It goes first, so
        // that it never sees them while they are being replaced.
        m_VM.reset();
        CErrorLogToString loadLog;
        ASSERT_TRUE(m_Builder.LoadInto(m_Image, loadLog)) << loadLog.GetErrorLog();
        // The interpreter works on this block, and the tests read it after the run. Taking it from
        // the image at each load gives every program its own starting values.
        m_GlobalData = m_Image.GetInitialGlobalData();
        m_VM = std::make_unique<CVirtualMachineExec>(m_Who, "Host", &m_Image, &m_GlobalData, &m_Tags);
        // The registrations belong to the interpreter made just above, so they are repeated for
        // each new one. The function and block objects are members of the fixture and keep their
        // state from one program to the next.
        m_VM->GetBuiltInFn().RegisterFunctionGroup(TestGroup, &m_Functions);
        m_VM->GetBuiltInFn().RegisterFunctionBlockGroup(TestBlockGroup, &m_Blocks);
        m_Log.ClearErrorLog();
    }

    // Starts a new run at the code offset entry and returns its outcome: 0 complete, 1 suspended,
    // 2 error, 3 fatal. The caller value is fixed at 5, which is what FN_CALLER gives back, and
    // the fixed time keeps runs independent of the clock. A suspended run is continued with
    // ExecuteUntilCompleteOrSuspended, not with this method, which would start over.
    unsigned Run(unsigned entry = 0, unsigned limit = 100000)
    {
        long long const now = 1000;
        m_VM->StartNewProgram(entry, limit, 5, &now);
        return m_VM->ExecuteUntilCompleteOrSuspended(m_Log);
    }

    Bytes Globals() const
    {
        // The copy ends at the data length, so the guard behind the data is left out of the
        // comparison.
        return Bytes(m_GlobalData.GetVMData(), m_GlobalData.GetVMData() + m_GlobalData.GetDataLength());
    }

    // One program and what its run must give.
    struct Case {
        char const* name;
        Program program;
        unsigned result;
        // The entry on top when the run ended. After a failed instruction this is often an operand
        // of it, such as the refused pointer, so the expected value also shows how far the
        // instruction got.
        CValue final;
        std::string log;      // the whole log
        Bytes globals = {};   // when not empty: the global data after the run
    };

    void RunCases(std::vector<Case> const& cases, Bytes const& globals = Bytes(16), Bytes const& constants = {})
    {
        // Each case starts from a fresh image and fresh globals, so its writes cannot reach the
        // next case. The tag memory is not part of that: bytes written through a tag pointer stay
        // until the test ends.
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            Load(c.program, globals, constants);
            EXPECT_EQ(Run(), c.result);
            EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(c.final));
            EXPECT_EQ(m_Log.GetErrorLog(), c.log);
            // An empty list means that the case makes no statement about the globals, not that
            // they must be empty.
            if (!c.globals.empty()) {
                EXPECT_EQ(Globals(), c.globals);
            }
            EXPECT_EQ(m_VM->GetStackSize(), 1u);   // a finished run keeps only the bottom entry
        }
    }

    VMImageBuilder m_Builder;
    CVirtualMachine m_Image;
    CMemoryBlock m_GlobalData;
    CClientAccessContext m_Who{"test", 0xFFFFFFFF};
    // Tag data of 16 bytes behind tag id 77; the frame field of a Tag pointer is
    // the byte offset inside it.
    VMTagMemory m_TagMemory;
    // Tag 77 is the one known tag; the tests use 78 as an id that cannot be resolved.
    VMTagHost m_Tags = VMTagHost().AddTag(77, &m_TagMemory);
    TestFunctions m_Functions;
    TestBlocks m_Blocks;
    // Declared behind the image, the global data, the tags and the two test groups, whose
    // addresses it is given. Members are destroyed in reverse order, so the interpreter goes
    // before all of them.
    std::unique_ptr<CVirtualMachineExec> m_VM;
    CErrorLogToString m_Log;
};

// The text that a fatal end leaves in the log when the failing instruction gave no message of its
// own. Opcode 0 is fatal too, but it logs error 210 and this line is then missing.
std::string const Fatal = "Error 256: Invalid OpCode with no descriptive error.\n";

// An SFC control block executor that records its call, sets byte 1 of the
// block and fails for kind 9.
int s_SFCKind = -1;
unsigned s_SFCSize = 0;
unsigned RecordSFC(CVirtualMachineExec&, unsigned char kind, unsigned size, CMemoryRef& block, CErrorLog&)
{
    s_SFCKind = kind;
    s_SFCSize = size;
    block.SetBOOLAtOffset(1, true);
    // The return value is a run status like that of a built-in function, so kind 9 has to end the
    // run with result 2.
    return kind == 9 ? 2 : 0;
}

} // namespace

// A run starts with one undefined entry on the stack. LD replaces the top entry, PUSH adds an
// undefined one, and a binary operator takes the entry below top as left operand and leaves one
// result. When the operator code is refused, the right operand is still on top: operator 99 on 7
// and 3 ends with 3. The number of entries is checked before the operator byte is fetched, so a
// missing byte on a one-entry stack gives the underflow message and not the fatal one.
TEST_F(VirtualMachineExecTest, LoadsAndConversions)
{
    RunCases({
        {"LD DINT", [](VMAssembler& a) { a.LdDINT(-7).Ret(); }, 0, CValue(-7), ""},
        {"LD LREAL", [](VMAssembler& a) { a.Ld(CValue(2.5)).Ret(); }, 0, CValue(2.5), ""},
        {"LD STRING", [](VMAssembler& a) { a.Ld(CValue("abc", ET_STRING)).LdStack(0).Ret(); }, 0,
         CValue("abc", ET_STRING), ""},
        {"LD WSTRING", [](VMAssembler& a) { a.Ld(CValue(std::string("h\xC3\xA9"))).Ret(); }, 0,
         CValue(std::string("h\xC3\xA9")), ""},
        {"LD of the undefined type", [](VMAssembler& a) { a.LdDINT(5).LdRaw(ET_UNDEFINED, {}).Ret(); }, 0, CValue(),
         ""},
        {"LD COMPOSITE", [](VMAssembler& a) { a.LdRaw(ET_COMPOSITE, {}).Ret(); }, 2, CValue(),
         "Error 211: Invalid immediate value.\n"},
        {"LD of type code 40", [](VMAssembler& a) { a.LdRaw(40, {1, 2, 3, 4}).Ret(); }, 2, CValue(),
         "Error 211: Invalid immediate value.\n"},
        {"LD cut off by the end of the code", [](VMAssembler& a) { a.LdRaw(ET_DINT, {1, 2}); }, 3, CValue(), Fatal},
        {"LD STRING longer than the code", [](VMAssembler& a) { a.LdRaw(ET_STRING, {5, 0, 'a'}); }, 3, CValue(),
         Fatal},
        {"CONVERT", [](VMAssembler& a) { a.LdDINT(3).Convert(ET_LREAL).Ret(); }, 0, CValue(3.0), ""},
        {"TRUNCATE", [](VMAssembler& a) { a.Ld(CValue(-2.7)).Truncate(ET_DINT).Ret(); }, 0, CValue(-2), ""},
        {"NEGATE", [](VMAssembler& a) { a.LdDINT(5).Unary(CValue::UNARY_NEGATE).Ret(); }, 0, CValue(-5), ""},
        {"unary operator 9", [](VMAssembler& a) { a.LdDINT(5).Unary(9).Ret(); }, 2, CValue(5),
         "Error 240: Invalid unary operation '9'.\n"},
        {"SUB takes the entry below top as the left operand",
         [](VMAssembler& a) { a.LdDINT(7).Push().LdDINT(3).Binary(CValue::BINARY_SUB).Ret(); }, 0, CValue(4), ""},
        {"GT", [](VMAssembler& a) { a.LdDINT(7).Push().LdDINT(3).Binary(CValue::BINARY_GT).Ret(); }, 0,
         CValue(true), ""},
        {"binary operator 99",
         [](VMAssembler& a) { a.LdDINT(7).Push().LdDINT(3).Binary(99).Ret(); }, 2, CValue(3),
         "Error 241: Invalid binary operation '99'.\n"},
        {"binary operator on one entry", [](VMAssembler& a) { a.LdDINT(7).Binary(CValue::BINARY_ADD).Ret(); }, 2,
         CValue(7), "Error 209: Data stack underflow.\n"},
        {"binary operator on one entry, operator byte missing", [](VMAssembler& a) { a.Op(OP_BINARY); }, 2, CValue(),
         "Error 209: Data stack underflow.\n"},
        {"opcode 0", [](VMAssembler& a) { a.Op(0); }, 3, CValue(), "Error 210: Invalid instruction '0'.\n"},
        {"opcode 29", [](VMAssembler& a) { a.LdDINT(1).Op(29); }, 3, CValue(1),
         "Error 210: Invalid instruction '29'.\n"},
        {"running off the end of the code", [](VMAssembler& a) { a.LdDINT(1); }, 3, CValue(1), Fatal},
    });
}

TEST_F(VirtualMachineExecTest, AddressesAndPointerLoads)
{
    // Values are stored with the low byte first, so the DINT at offset 4 reads as 0x12345678. The
    // INT values 1, 2 and 3 start at offset 8 and are the source of the array loads.
    Bytes const globals = {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 1, 0, 2, 0, 3, 0, 0, 0};
    // The low byte of the DINT that starts 4 bytes into tag 77, which therefore reads as 9.
    m_TagMemory.m_Data[4] = 9;
    // A refused address stays on top as the final value. The bounds cover the whole access: a DINT
    // at 14 needs bytes up to 18 of 16, and five INT values at 8 need 10 bytes where 8 are left.
    // The huge array has 0x80000000 elements of 8 bytes; that product is 0 in 32 bits, so it has
    // to be computed wider or the check would let it pass.
    RunCases(
        {
            {"LD ADDR Global", [](VMAssembler& a) { a.LdAddr(1, 8).Ret(); }, 0, Pointer(1, 0, 8), ""},
            {"LD ADDR Local outside any call", [](VMAssembler& a) { a.LdAddr(2, 4).Ret(); }, 0, Pointer(2, 0, 4), ""},
            {"LD TAG ADDR", [](VMAssembler& a) { a.LdTagAddr(3, 77).Ret(); }, 0, Pointer(4, 3, 77), ""},
            {"PTR LD Global", [](VMAssembler& a) { a.LdAddr(1, 4).PtrLd(ET_DINT, 4).Ret(); }, 0, CValue(0x12345678),
             ""},
            {"PTR LD GlobalConstant", [](VMAssembler& a) { a.LdAddr(5, 0).PtrLd(ET_INT, 2).Ret(); }, 0,
             CValue(static_cast<short>(42)), ""},
            {"PTR LD Tag", [](VMAssembler& a) { a.LdTagAddr(4, 77).PtrLd(ET_DINT, 4).Ret(); }, 0, CValue(9), ""},
            {"PTR LD past the end", [](VMAssembler& a) { a.LdAddr(1, 14).PtrLd(ET_DINT, 4).Ret(); }, 2,
             Pointer(1, 0, 14), "Error 212: Access violation, address Global: 14.\n"},
            {"PTR LD of a constant past the end", [](VMAssembler& a) { a.LdAddr(5, 1).PtrLd(ET_INT, 2).Ret(); }, 2,
             Pointer(5, 0, 1), "Error 212: Access violation, address GlobalConstant: 1.\n"},
            {"PTR LD through a DINT", [](VMAssembler& a) { a.LdDINT(3).PtrLd(ET_DINT, 4).Ret(); }, 2, CValue(3),
             "Error 217: Pointer operation attempted on non pointer data type '8'.\n"},
            {"PTR LD Null", [](VMAssembler& a) { a.LdAddr(0, 0).PtrLd(ET_DINT, 4).Ret(); }, 2, Pointer(0, 0, 0),
             "Error 221: Null pointer de-reference.\n"},
            {"PTR LD MemBlockPtr", [](VMAssembler& a) { a.LdAddr(6, 0).PtrLd(ET_DINT, 4).Ret(); }, 2,
             Pointer(6, 0, 0), "Error 234: Address type 6, invalid.\n"},
            {"PTR LD of an unknown tag", [](VMAssembler& a) { a.LdTagAddr(0, 78).PtrLd(ET_DINT, 4).Ret(); }, 2,
             Pointer(4, 0, 78), "Error 233: Directly located address 0:78, invalid.\n"},
            {"PTR LD of a type without memory form", [](VMAssembler& a) { a.LdAddr(1, 0).PtrLd(ET_COMPOSITE, 4).Ret(); },
             2, CValue(), "Error 211: Invalid immediate value.\n"},
            {"PTR LD ARRAY", [](VMAssembler& a) { a.LdAddr(1, 8).PtrLdArray(ET_INT, 3).Ret(); }, 0,
             Composite(ET_INT, 3, {1, 0, 2, 0, 3, 0}), ""},
            {"PTR LD ARRAY checks the whole array", [](VMAssembler& a) { a.LdAddr(1, 8).PtrLdArray(ET_INT, 5).Ret(); },
             2, Pointer(1, 0, 8), "Error 212: Access violation, address Global: 8.\n"},
            {"PTR LD ARRAY of more than 4 GiB",
             [](VMAssembler& a) { a.LdAddr(1, 0).PtrLdArray(ET_LWORD, 0x80000000u).Ret(); }, 2, Pointer(1, 0, 0),
             "Error 212: Access violation, address Global: 0.\n"},
            {"PTR LD cut off", [](VMAssembler& a) { a.LdAddr(1, 0).Op(OP_PTR_LD).U8(ET_DINT).U8(4); }, 3,
             Pointer(1, 0, 0), Fatal},
        },
        globals, {42, 0});
}

// A store takes the pointer from top and the value from below it, and leaves the value, converted
// to the stored type, as top. An undefined pointer means that there is no target: nothing is
// written and the run goes on. PTR ST COMPOSITE differs in that its value is itself a pointer, to
// the memory to be copied, so both addresses are checked.
TEST_F(VirtualMachineExecTest, PointerStores)
{
    Bytes const globals = {1, 2, 3, 4, 0, 0, 0, 0};
    // An edge detector takes 3 bytes: the first receives the edge result, the second the input and
    // the third becomes 1. With bytes 2, 3, 4 from offset 1, the nonzero 3 is a high previous
    // input, so a new high input is no rising edge and the bytes become 0, 1, 1. When the value is
    // a pointer, the 3 bytes are copied as they are instead.
    RunCases(
        {
            {"PTR ST keeps the value as top",
             [](VMAssembler& a) { a.LdDINT(0x0A0B0C0D).Push().LdAddr(1, 4).PtrSt(ET_DINT, 4).Ret(); }, 0,
             CValue(0x0A0B0C0D), "", {1, 2, 3, 4, 0x0D, 0x0C, 0x0B, 0x0A}},
            {"PTR ST converts to the stored type",
             [](VMAssembler& a) { a.Ld(CValue(static_cast<short>(-2))).Push().LdAddr(1, 4).PtrSt(ET_DINT, 4).Ret(); },
             0, CValue(-2), "", {1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF}},
            {"PTR ST through an undefined pointer",
             [](VMAssembler& a) { a.LdDINT(8).Push().PtrSt(ET_DINT, 4).Ret(); }, 0, CValue(8), "",
             {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST of a UDINT on the last 2 bytes",
             [](VMAssembler& a) { a.LdDINT(8).Push().LdAddr(1, 6).PtrSt(ET_UDINT, 4).Ret(); }, 2, Pointer(1, 0, 6),
             "Error 212: Access violation, address Global: 6.\n", {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST on one entry", [](VMAssembler& a) { a.LdAddr(1, 0).PtrSt(ET_DINT, 4).Ret(); }, 2,
             Pointer(1, 0, 0), "Error 209: Data stack underflow.\n"},
            {"PTR ST COMPOSITE copies the memory the value points to",
             [](VMAssembler& a) { a.LdAddr(1, 0).Push().LdAddr(1, 4).PtrSt(ET_COMPOSITE, 4).Ret(); }, 0,
             Pointer(1, 0, 0), "", {1, 2, 3, 4, 1, 2, 3, 4}},
            {"PTR ST COMPOSITE from tag data",
             [](VMAssembler& a) { a.LdTagAddr(0, 77).Push().LdAddr(1, 4).PtrSt(ET_COMPOSITE, 4).Ret(); }, 2,
             Pointer(4, 0, 77), "Error 248: Location is not writable.\n", {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST COMPOSITE from past the end",
             [](VMAssembler& a) { a.LdAddr(1, 6).Push().LdAddr(1, 0).PtrSt(ET_COMPOSITE, 4).Ret(); }, 2,
             Pointer(1, 0, 6), "Error 212: Access violation, address Global: 6.\n", {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST to a tag",
             [](VMAssembler& a) { a.LdDINT(0x01020304).Push().LdTagAddr(2, 77).PtrSt(ET_DINT, 4).Ret(); }, 0,
             CValue(0x01020304), ""},
            {"PTR ST R_EDGE on a fresh detector",
             [](VMAssembler& a) { a.LdBOOL(true).Push().LdAddr(1, 4).PtrStEdge(true).Ret(); }, 0, CValue(true), "",
             {1, 2, 3, 4, 1, 1, 1, 0}},
            {"PTR ST R_EDGE with a high previous input",
             [](VMAssembler& a) { a.LdDINT(5).Push().LdAddr(1, 1).PtrStEdge(true).Ret(); }, 0, CValue(true), "",
             {1, 0, 1, 1, 0, 0, 0, 0}},
            {"PTR ST F_EDGE on a fresh detector",
             [](VMAssembler& a) { a.LdBOOL(false).Push().LdAddr(1, 4).PtrStEdge(false).Ret(); }, 0, CValue(false),
             "", {1, 2, 3, 4, 1, 0, 1, 0}},
            {"PTR ST R_EDGE copies a detector",
             [](VMAssembler& a) { a.LdAddr(1, 1).Push().LdAddr(1, 5).PtrStEdge(true).Ret(); }, 0, Pointer(1, 0, 1),
             "", {1, 2, 3, 4, 0, 2, 3, 4}},
            {"PTR ST R_EDGE through an undefined pointer",
             [](VMAssembler& a) { a.LdBOOL(true).Push().PtrStEdge(true).Ret(); }, 0, CValue(true), "",
             {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST R_EDGE past the end",
             [](VMAssembler& a) { a.LdBOOL(true).Push().LdAddr(1, 6).PtrStEdge(true).Ret(); }, 2, Pointer(1, 0, 6),
             "Error 212: Access violation, address Global: 6.\n", {1, 2, 3, 4, 0, 0, 0, 0}},
            {"PTR ST R_EDGE on one entry", [](VMAssembler& a) { a.LdAddr(1, 4).PtrStEdge(true).Ret(); }, 3,
             Pointer(1, 0, 4), "Error 209: Data stack underflow.\n"},
        },
        globals);
    // The store to the tag put 0x01020304 at byte 2, low byte first, so 4 must be found there. The
    // check can wait until after all cases because loading a program does not reset the tag
    // memory.
    EXPECT_EQ(m_TagMemory.m_Data[2], 4);
}

// Stack offsets count from the start of the frame, with 0 as its lowest entry, and an offset equal
// to the number of entries is already refused. LD STATUS gives the success of the last call for 1,
// which is TRUE before any call, the number of data-stack entries for 2 and the number of
// code-stack entries for 3. Popping the last entry is fatal, because a run needs one entry for its
// result.
TEST_F(VirtualMachineExecTest, StackInstructions)
{
    RunCases({
        {"PUSH and POP", [](VMAssembler& a) { a.LdDINT(1).Push().LdDINT(2).Pop().Ret(); }, 0, CValue(1), ""},
        {"POP of the last entry", [](VMAssembler& a) { a.LdDINT(1).Pop().Ret(); }, 3, CValue(1),
         "Error 209: Data stack underflow.\n"},
        {"LD STACK", [](VMAssembler& a) { a.Push().LdDINT(9).Push().LdStack(1).Ret(); }, 0, CValue(9), ""},
        {"ST STACK", [](VMAssembler& a) { a.LdDINT(4).Push().LdDINT(6).StStack(0).Pop().Ret(); }, 0, CValue(6), ""},
        {"LD STACK of top itself", [](VMAssembler& a) { a.LdDINT(4).LdStack(0).Ret(); }, 0, CValue(4), ""},
        {"LD STACK beyond the stack", [](VMAssembler& a) { a.Push().LdStack(2).Ret(); }, 2, CValue(),
         "Error 213: Stack offset 2 is beyond the end of the current stack.\n"},
        {"ST STACK beyond the stack", [](VMAssembler& a) { a.StStack(1).Ret(); }, 2, CValue(),
         "Error 213: Stack offset 1 is beyond the end of the current stack.\n"},
        {"LD STATUS 1 before any call", [](VMAssembler& a) { a.LdStatus(1).Ret(); }, 0, CValue(true), ""},
        {"LD STATUS 2", [](VMAssembler& a) { a.Push().Push().LdStatus(2).Ret(); }, 0, CValue(3u), ""},
        {"LD STATUS 3", [](VMAssembler& a) { a.LdStatus(3).Ret(); }, 0, CValue(0u), ""},
        {"LD STATUS 9", [](VMAssembler& a) { a.LdStatus(9).Ret(); }, 3, CValue(), Fatal},
    });
}

// A jump offset counts from the end of the 5-byte jump instruction. At the code start -5 is
// therefore the lowest valid offset, and -6 would lead to position -1. The target must lie inside
// the code, so offset 0 in the last instruction is refused. A target is checked when the jump is
// taken, which is why a JMPZ with a wild offset passes on a nonzero value.
TEST_F(VirtualMachineExecTest, Jumps)
{
    RunCases({
        {"JMP forward",
         [](VMAssembler& a) {
             auto skip = a.NewLabel();
             a.LdDINT(1).Jmp(skip).LdDINT(2).Bind(skip).Ret();
         },
         0, CValue(1), ""},
        {"JMPZ on 0", [](VMAssembler& a) {
             auto taken = a.NewLabel();
             a.LdDINT(0).JmpZ(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(6), ""},
        {"JMPZ on 3", [](VMAssembler& a) {
             auto taken = a.NewLabel();
             a.LdDINT(3).JmpZ(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(5), ""},
        {"JMPNZ on 3", [](VMAssembler& a) {
             auto taken = a.NewLabel();
             a.LdDINT(3).JmpNZ(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(6), ""},
        {"JMPNZ on an empty string", [](VMAssembler& a) {
             // An empty string counts as zero for the conditional jumps, so JMPNZ goes on to the
             // next instruction and the result is 5.
             auto taken = a.NewLabel();
             a.Ld(CValue("", ET_STRING)).JmpNZ(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(5), ""},
        {"JMPU on undefined", [](VMAssembler& a) {
             // JMPU looks at whether the value has a type, not at the value. The undefined start
             // entry jumps, while the DINT 0 in the next case does not.
             auto taken = a.NewLabel();
             a.JmpU(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(6), ""},
        {"JMPU on 0", [](VMAssembler& a) {
             auto taken = a.NewLabel();
             a.LdDINT(0).JmpU(taken).LdDINT(5).Ret().Bind(taken).LdDINT(6).Ret();
         }, 0, CValue(5), ""},
        {"JMP -6 at the code start", [](VMAssembler& a) { a.JumpBy(OP_JMP, -6); }, 2, CValue(),
         "Error 239: JMP offset '-6', outside valid range.\n"},
        {"JMP to the end of the code", [](VMAssembler& a) { a.JumpBy(OP_JMP, 0); }, 2, CValue(),
         "Error 239: JMP offset '0', outside valid range.\n"},
        {"JMPZ not taken does not check the target", [](VMAssembler& a) {
             a.LdDINT(1).JumpBy(OP_JMPZ, -1000).Ret();
         }, 0, CValue(1), ""},
        {"JMPNZ far beyond the code", [](VMAssembler& a) { a.LdDINT(1).JumpBy(OP_JMPNZ, 0x7FFFFFFF).Ret(); }, 2,
         CValue(1), "Error 239: JMP offset '2147483647', outside valid range.\n"},
        {"JMP cut off", [](VMAssembler& a) { a.Op(OP_JMP).U16(0); }, 3, CValue(), Fatal},
    });
}

TEST_F(VirtualMachineExecTest, JumpBackToTheCodeStartIsAllowed)
{
    // JMP -5 as the first instruction jumps to itself: only the limit stops it.
    Load([](VMAssembler& a) { a.JumpBy(OP_JMP, -5); });
    // The tenth instruction is counted and then refused, so nine jumps have run and the position
    // is still the first byte.
    EXPECT_EQ(Run(0, 10), 2u);
    EXPECT_EQ(m_Log.GetErrorLog(), "Error 229: Instruction limit reached.  Program is limited to 10 instructions.\n");
    EXPECT_EQ(m_VM->GetFinalPC(), 0u);
}

TEST_F(VirtualMachineExecTest, JumpIntoAnInstructionRunsTheBytesThere)
{
    // Byte 2 of the LD's value (offset 7) is a RET: jumping there runs it,
    // whatever the instruction around it.
    Load([](VMAssembler& a) { a.JumpBy(OP_JMP, 2).LdDINT(OP_RET).Ret(); });
    // The jump ends at offset 5 and goes 2 further. The LD has its opcode at 5, its type at 6 and
    // its value from 7, and the low byte of that value is the RET.
    EXPECT_EQ(Run(), 0u);
    EXPECT_EQ(m_VM->GetFinalPC(), 7u);
    // The JMP and the RET inside the value are the two instructions counted. The LD itself never
    // ran, so the final value is the undefined start entry.
    EXPECT_EQ(m_VM->GetInstructionCount(), 2u);
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue()));
}

// The guard is checked after an instruction has run and not when the run starts, so exactly one LD
// takes effect before the damage is reported.
TEST_F(VirtualMachineExecTest, GuardDamagedBeforeTheRunIsFoundAfterTheFirstInstruction)
{
    Load([](VMAssembler& a) { a.LdDINT(1).Push().LdDINT(2).Ret(); });
    // Changes the first byte behind the data, as FN_CORRUPT does, but from outside and before the
    // run.
    m_GlobalData.GetVMData()[m_GlobalData.GetDataLength()] ^= 0xFF;
    EXPECT_EQ(Run(), 2u);
    EXPECT_EQ(m_Log.GetErrorLog(), "Error 216: Global memory corruption.\n");
    EXPECT_EQ(m_VM->GetInstructionCount(), 1u);
    // The LD takes 6 bytes, opcode, type and a 4-byte value, so the run stops in front of the PUSH
    // at offset 6 with the loaded 1 on top.
    EXPECT_EQ(m_VM->GetFinalPC(), 6u);
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(1)));
}

TEST_F(VirtualMachineExecTest, OperatorsGiveTheResultsOfTheValueOperators)
{
    // The interpreter computes some operators on two values of one type
    // itself; every operator on every pair below must give what
    // CValue::BinaryOperation gives, messages included.
    float const nanF = std::numeric_limits<float>::quiet_NaN();
    double const nanD = std::numeric_limits<double>::quiet_NaN();
    // The pairs sit at the edges of each type. SINT -128 with 127 and INT with -32768 and -1 lie
    // at the limits, INT32_MIN with -1 has a quotient that does not fit, and BOOL FALSE with FALSE
    // and the two float zeros bring a zero divisor. NaN values show whether the comparisons handle
    // unordered operands alike.
    std::vector<std::pair<CValue, CValue>> const pairs = {
        {CValue(true), CValue(false)},
        {CValue(false), CValue(false)},
        {CValue(static_cast<unsigned>(0x80), ET_SINT), CValue(static_cast<unsigned>(0x7F), ET_SINT)},
        {CValue(static_cast<unsigned char>(250)), CValue(static_cast<unsigned char>(10))},
        {CValue(static_cast<unsigned>(0xF0), ET_BYTE), CValue(static_cast<unsigned>(0x3C), ET_BYTE)},
        {CValue(static_cast<short>(-32768)), CValue(static_cast<short>(-1))},
        {CValue(static_cast<unsigned short>(2)), CValue(static_cast<unsigned short>(65535))},
        {CValue(static_cast<unsigned>(0x8001), ET_WORD), CValue(static_cast<unsigned>(3), ET_WORD)},
        {CValue(INT32_MIN), CValue(-1)},
        {CValue(7), CValue(7)},
        {CValue(0u), CValue(1u)},
        {CValue(0xFFFFFFFFu, ET_DWORD), CValue(2u, ET_DWORD)},
        {CValue(static_cast<long long>(INT64_MIN), ET_LINT), CValue(3LL, ET_LINT)},
        {CValue(~0ULL, ET_ULINT), CValue(1ULL, ET_ULINT)},
        {CValue(0x8000000000000000ULL, ET_LWORD), CValue(5ULL, ET_LWORD)},
        {CValue(1.5f), CValue(-0.25f)},
        {CValue(-0.0f), CValue(0.0f)},
        {CValue(nanF), CValue(1.0f)},
        {CValue(3.0e300), CValue(1.0e300)},
        {CValue(nanD), CValue(nanD)},
        {CValue(1000LL, ET_TIME), CValue(250LL, ET_TIME)},
    };
    for (auto const& operands : pairs) {
        CValue const& left = operands.first;
        CValue const& right = operands.second;
        // The operator codes form one unbroken range from ADD to XOR, so the loop also covers
        // operators that a type refuses. For those the two messages are compared.
        for (unsigned char code = CValue::BINARY_ADD; code <= CValue::BINARY_XOR; ++code) {
            SCOPED_TRACE(Describe(left) + " op " + std::to_string(code) + " " + Describe(right));
            // BinaryOperation leaves its result in the left operand, so it works on copies; the
            // originals are still needed for the program below and for the next operator.
            CValue expected(left);
            CValue operand(right);
            CErrorLogToString expectedLog;
            bool const done = expected.BinaryOperation(expectedLog, ErrorLocationNull(), code, operand);
            Load([&](VMAssembler& a) { a.Ld(left).Push().Ld(right).Binary(code).Ret(); });
            EXPECT_EQ(Run(), done ? 0u : 2u);
            EXPECT_EQ(m_Log.GetErrorLog(), expectedLog.GetErrorLog());
            // After a refusal the final value is whatever the failed instruction left on top,
            // which the reference does not define, so just the result code and the log are
            // compared.
            if (done) {
                EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(expected));
            }
        }
    }
}

TEST_F(VirtualMachineExecTest, MixedOperandTypesGiveTheResultsOfTheValueOperators)
{
    // Integer and bit-string operands of two types are promoted by the
    // interpreter itself, and a POINTER plus a number moved on by it; each
    // operator on each pair (both ways round) must give what
    // CValue::BinaryOperation gives, messages included.
    std::vector<std::pair<CValue, CValue>> const pairs = {
        {CValue(static_cast<short>(-2)), CValue(5)},
        {CValue(-1), CValue(1u)},
        {CValue(static_cast<unsigned>(0xFF), ET_SINT), CValue(static_cast<unsigned>(0xFF), ET_BYTE)},
        {CValue(static_cast<unsigned char>(200)), CValue(static_cast<unsigned>(0xFD), ET_SINT)},
        {CValue(static_cast<unsigned>(0x8000), ET_WORD), CValue(static_cast<short>(-1))},
        {CValue(static_cast<long long>(INT64_MIN), ET_LINT), CValue(static_cast<short>(3))},
        {CValue(~0ULL, ET_ULINT), CValue(-1LL, ET_LINT)},
        {CValue(0x12345678u, ET_DWORD), CValue(static_cast<unsigned short>(0xFFFF))},
        {CValue(true), CValue(static_cast<short>(2))},
        {CValue(static_cast<short>(7)), CValue(2.5f)},
        {Pointer(1, 0, 8), CValue(-4)},
        {Pointer(1, 0, 0xFFFFFFF0u), CValue(0x20ULL, ET_LWORD)},
        {Pointer(4, 0xFFFE, 77), CValue(static_cast<short>(3))},
        {Pointer(0, 0, 0), CValue(5)},
        {Pointer(2, 1, 4), CValue(static_cast<unsigned>(0x80), ET_SINT)},
    };
    // The pointer pairs aim at the limits of the address fields. Offset 0xFFFFFFF0 plus 0x20
    // exceeds 32 bits, and the tag pointer at byte 0xFFFE plus 3 exceeds the 16-bit frame field.
    // SINT 0x80 added to a pointer is -128, so it must be sign-extended and not moved on by 128.
    for (auto const& operands : pairs) {
        // Swapping matters because promotion looks at both sides and SUB or a comparison is not
        // symmetric. A number on the left of a pointer is a case of its own.
        for (bool const swapped : {false, true}) {
            CValue const& left = swapped ? operands.second : operands.first;
            CValue const& right = swapped ? operands.first : operands.second;
            for (unsigned char code = CValue::BINARY_ADD; code <= CValue::BINARY_XOR; ++code) {
                SCOPED_TRACE(Describe(left) + " op " + std::to_string(code) + " " + Describe(right));
                CValue expected(left);
                CValue operand(right);
                CErrorLogToString expectedLog;
                bool const done = expected.BinaryOperation(expectedLog, ErrorLocationNull(), code, operand);
                Load([&](VMAssembler& a) { a.Ld(left).Push().Ld(right).Binary(code).Ret(); });
                // A combination that the value operators refuse has to end the interpreter's run
                // with an error as well; it may not quietly give some other value.
                EXPECT_EQ(Run(), done ? 0u : 2u);
                EXPECT_EQ(m_Log.GetErrorLog(), expectedLog.GetErrorLog());
                if (done) {
                    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(expected));
                }
            }
        }
    }
}

TEST_F(VirtualMachineExecTest, PointerLoadsReadWhatTheMemoryHolds)
{
    // Every type with a memory form, read at the end of the global data, of
    // the Temp area and of a Local area placed in the global data: the value
    // the memory block itself reads there.
    Bytes const bytes = {0x02, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xC0, 0x3F};
    // Eight zero bytes come before the test bytes, so the block's offset 0 is offset 8 in the
    // globals. A read that forgot the base of a Local area would find zeros instead of the
    // expected value.
    Bytes const globals = [&] {
        Bytes g(8, 0);
        g.insert(g.end(), bytes.begin(), bytes.end());
        return g;
    }();
    CMemoryBlock reference;
    // The reference block holds the 8 test bytes alone and delivers the expected values, so no
    // value has to be written down per type.
    ASSERT_TRUE(reference.CopyData(static_cast<unsigned>(bytes.size()), bytes.data()));
    for (unsigned type = ET_BOOL; type <= ET_WCHAR; ++type) {
        auto const t = static_cast<ElementaryType>(type);
        unsigned const size = CValueType::GetSize(t);
        // Types without a fixed size, such as STRING, cannot be read with a size operand and are
        // left out.
        if (size == 0)
            continue;
        // Each value ends exactly at the end of its area, the tightest address that is still
        // valid. An INT is read at offset 6, which is Global 14, and an 8-byte type at offset 0.
        unsigned const at = static_cast<unsigned>(bytes.size()) - size;
        CValue expected;
        ASSERT_TRUE(reference.GetValueAtOffset(at, t, size, expected));
        struct Area {
            char const* name;
            Program program;
        };
        // The lambdas capture the loop variables by reference. That works because each program is
        // assembled and run within the same pass of the loop.
        Area const areas[] = {
            {"Global", [&](VMAssembler& a) { a.LdAddr(1, 8 + at).PtrLd(t, static_cast<uint16_t>(size)).Ret(); }},
            {"Temp",
             [&](VMAssembler& a) {
                 a.InitTempData(bytes).LdAddr(3, at).PtrLd(t, static_cast<uint16_t>(size)).Ret();
             }},
            {"Local",
             [&](VMAssembler& a) {
                 // The Local area starts at Global 8, so Local offset at and Global offset 8 + at
                 // name the same byte.
                 a.LdAddr(1, 8).InitLocalData(8).LdAddr(2, at).PtrLd(t, static_cast<uint16_t>(size)).Ret();
             }},
        };
        for (Area const& area : areas) {
            SCOPED_TRACE(std::string(CValueType::GetTypeName(t, false)) + " " + area.name);
            Load(area.program, globals);
            EXPECT_EQ(Run(), 0u) << m_Log.GetErrorLog();
            EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(expected));
        }
    }
}

TEST_F(VirtualMachineExecTest, PointerAccessChecksTheSizeAndTheType)
{
    // The size operand and the type's own size must both fit; a Local area
    // in tag data and a Temp pointer of the caller's frame are read too.
    m_TagMemory.m_Data[6] = 0x34;
    // Together with the byte before it this makes the INT 0x1234 at tag byte 6. The program
    // reaches it as Local offset 2 of an area that starts at tag byte 4.
    m_TagMemory.m_Data[7] = 0x12;
    // The size operand is checked against the area first, so an INT of size 4 at offset 6 of 8 is
    // an access violation although its 2 bytes would fit. A size that fits the area but is too
    // small for the type is refused as well. A store that fails in either way leaves all 8 bytes
    // at 0.
    RunCases(
        {
            {"PTR LD INT of size 4 on the last 2 bytes",
             [](VMAssembler& a) { a.LdAddr(1, 6).PtrLd(ET_INT, 4).Ret(); }, 2, Pointer(1, 0, 6),
             "Error 212: Access violation, address Global: 6.\n"},
            {"PTR LD DINT of size 2 on the last 2 bytes",
             [](VMAssembler& a) { a.LdAddr(1, 6).PtrLd(ET_DINT, 2).Ret(); }, 2, CValue(),
             "Error 211: Invalid immediate value.\n"},
            {"PTR LD Local of size 4 past a Local area in the global data",
             [](VMAssembler& a) { a.LdAddr(1, 4).InitLocalData(4).LdAddr(2, 2).PtrLd(ET_INT, 4).Ret(); }, 2,
             Pointer(2, 0, 2), "Error 212: Access violation, address Local: Frame 0 Offset 2.\n"},
            {"PTR LD from a Local area in tag data",
             [](VMAssembler& a) { a.LdTagAddr(4, 77).InitLocalData(4).LdAddr(2, 2).PtrLd(ET_INT, 2).Ret(); }, 0,
             CValue(static_cast<short>(0x1234)), ""},
            {"PTR ST INT of size 4 on the last 2 bytes",
             [](VMAssembler& a) { a.LdDINT(1).Push().LdAddr(1, 6).PtrSt(ET_INT, 4).Ret(); }, 2, Pointer(1, 0, 6),
             "Error 212: Access violation, address Global: 6.\n", Bytes(8)},
            {"PTR ST DINT of size 2 writes nothing",
             [](VMAssembler& a) { a.LdDINT(-1).Push().LdAddr(1, 6).PtrSt(ET_DINT, 2).Ret(); }, 2, CValue(-1), "",
             Bytes(8)},
            {"PTR ST of a STRING that does not convert",
             [](VMAssembler& a) { a.Ld(CValue("x", ET_STRING)).Push().LdAddr(1, 0).PtrSt(ET_DINT, 4).Ret(); }, 2,
             CValue(0), "Error 224: 'x' is not a valid integer.\n", Bytes(8)},
            {"PTR ST in the caller's Temp area",
             [](VMAssembler& a) {
                 // The caller clears its Temp area and passes its address as the argument; the
                 // bottom stack entry serves as the result slot. The final load shows in the
                 // caller's frame what the callee wrote.
                 auto f = a.NewLabel();
                 a.InitTempData({0, 0, 0, 0}).Push().LdAddr(3, 0).Call(2, f).LdAddr(3, 0).PtrLd(ET_DINT, 4).Ret();
                 // Entry 1 of the callee's frame is the pointer argument. It names frame 0, so the
                 // store reaches the caller's Temp area although the callee is now the running
                 // frame.
                 a.Bind(f).Push().LdDINT(0x0102).Push().LdStack(1).PtrSt(ET_INT, 2).Ret();
             },
             0, CValue(0x0102), ""},
        },
        Bytes(8));
}

TEST_F(VirtualMachineExecTest, PointerStoresConvertToTheStoredType)
{
    struct StoreCase {
        CValue value;
        ElementaryType type;
        Bytes stored;   // the 8 bytes of global data after the store
    };
    // Narrowing keeps the low bytes: 0x123456789A stored as INT leaves 9A 78, and 0x8001 as SINT
    // leaves 01. Widening follows the sign of the source, so SINT -128 becomes the UDINT
    // 0xFFFFFF80. A REAL loses its fraction, 2.5 becoming 2, any nonzero number becomes the BOOL
    // 1, and the DINT 3 becomes the REAL with the bits 0x40400000.
    StoreCase const cases[] = {
        {CValue(-1), ET_USINT, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {CValue(static_cast<short>(-2)), ET_ULINT, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {CValue(0x123456789ALL, ET_LINT), ET_INT, {0x9A, 0x78, 0, 0, 0, 0, 0, 0}},
        {CValue(static_cast<unsigned short>(0x8001)), ET_SINT, {0x01, 0, 0, 0, 0, 0, 0, 0}},
        {CValue(static_cast<unsigned>(0x80), ET_SINT), ET_UDINT, {0x80, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {CValue(2.5f), ET_DINT, {2, 0, 0, 0, 0, 0, 0, 0}},
        {CValue(5), ET_BOOL, {1, 0, 0, 0, 0, 0, 0, 0}},
        {CValue(3), ET_REAL, {0, 0, 0x40, 0x40, 0, 0, 0, 0}},
        {CValue(1500LL, ET_TIME), ET_TIME, {0xDC, 0x05, 0, 0, 0, 0, 0, 0}},
    };
    for (StoreCase const& c : cases) {
        SCOPED_TRACE(Describe(c.value) + " as " + CValueType::GetTypeName(c.type, false));
        uint16_t const size = static_cast<uint16_t>(CValueType::GetSize(c.type));
        Load([&](VMAssembler& a) { a.Ld(c.value).Push().LdAddr(1, 0).PtrSt(c.type, size).Ret(); }, Bytes(8));
        EXPECT_EQ(Run(), 0u) << m_Log.GetErrorLog();
        // All 8 bytes are compared, so a store that wrote more than the size of its type would
        // show in the bytes that must remain 0.
        EXPECT_EQ(Globals(), c.stored);
    }
}

// The limit is compared when an instruction is about to run, and the refused one is already
// counted. PUSH, PUSH, RET therefore stops at the RET with limit 3 and completes with limit 4. A
// refused instruction leaves the position on itself.
TEST_F(VirtualMachineExecTest, InstructionLimit)
{
    struct Case {
        Program program;
        unsigned limit;
        unsigned result;
        unsigned count;
        unsigned finalPC;
    } const cases[] = {
        {[](VMAssembler& a) { a.Ret(); }, 100000, 0, 1, 0},
        {[](VMAssembler& a) { a.Push().Push().Ret(); }, 3, 2, 3, 2},
        {[](VMAssembler& a) { a.Push().Push().Ret(); }, 4, 0, 3, 2},
        // The first instruction of a call always runs.
        {[](VMAssembler& a) { a.Ret(); }, 1, 0, 1, 0},
        {[](VMAssembler& a) { a.Ret(); }, 0, 0, 1, 0},
        {[](VMAssembler& a) { a.Push().Ret(); }, 1, 2, 2, 1},
        {[](VMAssembler& a) { a.Push().Ret(); }, 0, 2, 2, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        Load(c.program);
        EXPECT_EQ(Run(0, c.limit), c.result);
        EXPECT_EQ(m_VM->GetInstructionCount(), c.count);
        EXPECT_EQ(m_VM->GetFinalPC(), c.finalPC);
        // The message names the limit as it was given, 0 included.
        EXPECT_EQ(m_Log.GetErrorLog(), c.result == 0 ? std::string()
                                                     : "Error 229: Instruction limit reached.  Program is limited to " +
                                                           std::to_string(c.limit) + " instructions.\n");
    }
}

TEST_F(VirtualMachineExecTest, RunResults)
{
    // Pushes the result slot and the status as argument. The LD of 99 behind the call shows
    // whether the run went on: it is the final value if it did, and the undefined start entry if
    // the call ended the run.
    auto callStatus = [](int status) {
        return [status](VMAssembler& a) {
            a.Push().Push().LdDINT(status).CallFunction(TestGroup, FN_STATUS, 2).LdDINT(99).Ret();
        };
    };
    RunCases({
        {"RET: complete", [](VMAssembler& a) { a.Ret(); }, 0, CValue(), ""},
        {"built-in status 1: complete", callStatus(1), 0, CValue(), ""},
        {"built-in status 2: error", callStatus(2), 2, CValue(), ""},
        {"built-in status 3: fatal, with a message when there is none", callStatus(3), 3, CValue(), Fatal},
        {"built-in status 7: error", callStatus(7), 2, CValue(), ""},
        {"damaged guard word",
         [](VMAssembler& a) { a.Push().CallFunction(TestGroup, FN_CORRUPT, 1).LdDINT(99).Ret(); }, 2, CValue(),
         "Error 216: Global memory corruption.\n"},
    });

    // Status 6 suspends: result 1, nothing cleared.
    Load(callStatus(6));
    // Unlike an ended run, which keeps one entry, a suspended one keeps its stack: the bottom
    // entry and the result slot of the call. The second call of the interpreter goes on behind the
    // call instruction and reaches the LD of 99.
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(m_VM->GetStackSize(), 2u);
    EXPECT_EQ(m_VM->ExecuteUntilCompleteOrSuspended(m_Log), 0u);
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(99)));
}

// The entry count of a call includes the result slot, so it must be at least 1 and at most the
// size of the stack. After the call the arguments are gone and the slot is on top. A status of 2
// ends the run after a plain call, while a call with ENO notes it for LD STATUS 1 and goes on;
// status 3 is fatal in both forms.
TEST_F(VirtualMachineExecTest, FunctionCalls)
{
    RunCases({
        {"result slot becomes top",
         [](VMAssembler& a) {
             // The first PUSH makes the result slot and the second the place for 40, because LD
             // fills the entry on top. The 3 entries of the call are then slot, 40 and 2.
             a.Push().Push().LdDINT(40).Push().LdDINT(2).CallFunction(TestGroup, FN_ADD2, 3).Ret();
         },
         0, CValue(42), ""},
        {"arguments are removed",
         [](VMAssembler& a) {
             // After the call the bottom entry and the result are left, and the PUSH adds one,
             // which makes 3. Arguments left behind would raise the number to 5.
             a.Push().Push().LdDINT(40).Push().LdDINT(2).CallFunction(TestGroup, FN_ADD2, 3).Push().LdStatus(2).Ret();
         },
         0, CValue(3u), ""},
        {"no arguments: a null argument pointer",
         [](VMAssembler& a) { a.CallFunction(TestGroup, FN_COUNT, 1).Ret(); }, 0, CValue(100), ""},
        {"the caller value reaches the function",
         [](VMAssembler& a) { a.CallFunction(TestGroup, FN_CALLER, 1).Ret(); }, 0, CValue(5u), ""},
        {"a failing function ends the run",
         [](VMAssembler& a) { a.Push().CallFunction(TestGroup, FN_FAIL, 1).LdStatus(1).Ret(); }, 2, CValue(),
         "Function FAIL: error 242: Function requires 2 argument(s).\n"},
        {"a failing function called with ENO goes on",
         [](VMAssembler& a) { a.Push().CallFunctionENO(TestGroup, FN_FAIL, 1).LdStatus(1).Ret(); }, 0,
         CValue(false), "Function FAIL: error 242: Function requires 2 argument(s).\n"},
        {"ENO after success",
         [](VMAssembler& a) {
             // The failed call sets the status to FALSE and the successful one after it sets it
             // back to TRUE, so LD STATUS 1 speaks of the last call and not of the whole run.
             a.Push().CallFunctionENO(TestGroup, FN_FAIL, 1).CallFunctionENO(TestGroup, FN_COUNT, 1).LdStatus(1).Ret();
         },
         0, CValue(true), "Function FAIL: error 242: Function requires 2 argument(s).\n"},
        {"ENO does not hide a fatal status",
         [](VMAssembler& a) { a.Push().Push().LdDINT(3).CallFunctionENO(TestGroup, FN_STATUS, 2).Ret(); }, 3,
         CValue(), Fatal},
        {"group 10", [](VMAssembler& a) { a.CallFunction(10, 1, 1).Ret(); }, 2, CValue(),
         "Error 244: Function group '10' not supported.\n"},
        {"group 0", [](VMAssembler& a) { a.CallFunction(0, 1, 1).Ret(); }, 2, CValue(),
         "Error 219: Invalid function group '0'.\n"},
        {"zero entries", [](VMAssembler& a) { a.CallFunction(TestGroup, FN_COUNT, 0).Ret(); }, 2, CValue(),
         "Error 222: Zero arguments count in function call is not valid.\n"},
        {"more entries than the stack holds",
         [](VMAssembler& a) { a.Push().CallFunction(TestGroup, FN_COUNT, 3).Ret(); }, 2, CValue(),
         "Error 223: Function call instruction requested 3 arguments, but there are only 2 available on the stack.\n"},
        {"cut off", [](VMAssembler& a) { a.Op(OP_CALL_FUNCTION).U8(TestGroup).U8(1); }, 3, CValue(), Fatal},
    });
}

TEST_F(VirtualMachineExecTest, FunctionBlockCalls)
{
    // Instance at Global 0 (EN, ENO, DINT count), ENO variable at 10, output at 11.
    auto call = [](CValue const& en, uint8_t id, uint32_t dataSize, uint32_t instanceAt = 0,
                   bool readStatus = false) {
        return [en, id, dataSize, instanceAt, readStatus](VMAssembler& a) {
            // The interpreter expects this order from the lowest entry up: EN, pointer to the ENO
            // variable, the block's own arguments IN and output pointer, and the instance address
            // on top. These are the 5 entries named in the call.
            a.Ld(en).Push().LdAddr(1, 10).Push().LdBOOL(true).Push().LdAddr(1, 11).Push().LdAddr(1, instanceAt);
            a.CallFunctionBlock(TestBlockGroup, id, 5, dataSize);
            // Replaces the ENO value that the call leaves on top with the status kept for the last
            // call.
            if (readStatus)
                a.LdStatus(1);
            a.Ret();
        };
    };
    Bytes globals(16, 0);
    // The ENO variable and the output start as 0xAA, so a written FALSE differs from a byte that
    // nobody touched.
    globals[10] = 0xAA;
    globals[11] = 0xAA;
    Bytes enabled = globals;
    // After a run of COUNTER these bytes are 1: EN and ENO in the instance, the low byte of the
    // count, the ENO variable and the output that received IN.
    enabled[0] = enabled[1] = enabled[2] = enabled[10] = enabled[11] = 1;
    Bytes disabled = globals;
    // With EN FALSE the ENO variable is written as FALSE, but the output keeps its 0xAA and the
    // count stays 0.
    disabled[10] = 0;
    // EN is decided before the block is looked up, which is why the unknown id 9 passes when EN is
    // FALSE. A block that returns status 2 does not end the run, unlike a plain function call; it
    // shows as FALSE in the status. The instance must fit as a whole: 6 bytes at offset 12 would
    // end at 18 of 16.
    RunCases(
        {
            {"EN TRUE runs the block", call(CValue(1), 1, 6), 0, CValue(true), "", enabled},
            {"EN FALSE skips it", call(CValue(0), 1, 6), 0, CValue(false), "", disabled},
            {"EN FALSE skips even an unknown block", call(CValue(false), 9, 6), 0, CValue(false), "", disabled},
            {"status 3", call(CValue(true), 2, 2), 3, Pointer(1, 0, 0), Fatal},
            {"status 2 lets the run go on", call(CValue(true), 3, 2, 0, true), 0, CValue(false), ""},
            {"wrong data size", call(CValue(true), 1, 7), 3, Pointer(1, 0, 0),
             "Function Block COUNTER: error 246: Function block expects data size 6, but the provided size is 7.\n"},
            {"instance past the end", call(CValue(true), 1, 6, 12), 2, Pointer(1, 0, 12),
             "Error 212: Access violation, address Global: 12.\n", globals},
            {"EN that is no BOOL", call(CValue("x", ET_STRING), 1, 6), 3, Pointer(1, 0, 0),
             "Error 201: 'x' is not a valid boolean value.\n", globals},
            {"fewer than three entries",
             [](VMAssembler& a) { a.Push().LdAddr(1, 0).CallFunctionBlock(TestBlockGroup, 1, 2, 6).Ret(); }, 3,
             Pointer(1, 0, 0), Fatal},
            {"zero entries", [](VMAssembler& a) { a.CallFunctionBlock(TestBlockGroup, 1, 0, 6).Ret(); }, 3, CValue(),
             "Error 222: Zero arguments count in function call is not valid.\n"},
            {"more entries than the stack holds",
             [](VMAssembler& a) { a.CallFunctionBlock(TestBlockGroup, 1, 2, 6).Ret(); }, 3, CValue(),
             "Error 223: Function call instruction requested 2 arguments, but there are only 1 available on the "
             "stack.\n"},
        },
        globals);
}

TEST_F(VirtualMachineExecTest, UserFunctionCallAndReturn)
{
    // F(a, b) = a - b + code-stack size, with its frame: 0 the result slot,
    // 1 and 2 the arguments. The caller adds the data-stack size after the
    // return: 10 - 3 + 1 + 3.
    Load([](VMAssembler& a) {
        auto f = a.NewLabel();
        // The first PUSH makes the result slot and the next two entries take 10 and 3. CALL names
        // these 3 entries, and they become offsets 0 to 2 of the callee's frame.
        a.Push().Push().LdDINT(10).Push().LdDINT(3).Call(3, f);
        // LD STATUS gives a UDINT, and DINT with UDINT promotes to UDINT. Without the CONVERT the
        // sum would have the right number but the wrong type for the comparison below.
        a.Push().LdStatus(2).Binary(CValue::BINARY_ADD).Convert(ET_DINT).Ret();
        a.Bind(f).Push().LdStack(1).Push().LdStack(2).Binary(CValue::BINARY_SUB);
        // The value of a user function is what stands in entry 0 when it returns, so it is stored
        // there explicitly. The working entry above it and the arguments disappear with the RET.
        a.Push().LdStatus(3).Binary(CValue::BINARY_ADD).Convert(ET_DINT).StStack(0).Ret();
    });
    EXPECT_EQ(Run(), 0u) << m_Log.GetErrorLog();
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(11)));

    struct Case {
        char const* name;
        Program program;
        unsigned result;
        std::string log;
    } const cases[] = {
        {"CALL with zero entries", [](VMAssembler& a) { a.CallAt(0, 0).Ret(); }, 2,
         "Error 222: Zero arguments count in function call is not valid.\n"},
        {"CALL with more entries than the stack",
         [](VMAssembler& a) { a.CallAt(3, 0).Ret(); }, 2,
         "Error 223: Function call instruction requested 3 arguments, but there are only 1 available on the stack.\n"},
        {"CALL beyond the code", [](VMAssembler& a) { a.CallAt(1, 1000).Ret(); }, 3, Fatal},
        {"CALL cut off", [](VMAssembler& a) { a.Op(OP_CALL).U8(1).U16(0); }, 3, Fatal},
    };
    // These cases check the result and the log but not the final value. The wrong entry counts are
    // errors, whereas a target outside the code and a cut-off instruction are fatal.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.program);
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(m_Log.GetErrorLog(), c.log);
    }
}

// INIT_TEMP_DATA fills the Temp area of the running frame from bytes in the code, and
// INIT_LOCAL_DATA makes the memory behind the pointer on top its Local area. Both areas have their
// own bounds: a DINT at Temp offset 2 needs 6 bytes of 5, and one at Local offset 2 needs 6 of 4.
// The memory for a Local area is checked when it is placed, so 4 bytes at Global 6 of 8 are
// refused at once.
TEST_F(VirtualMachineExecTest, TempAndLocalAreas)
{
    RunCases(
        {
            {"INIT_TEMP_DATA and a Temp pointer",
             [](VMAssembler& a) { a.InitTempData({5, 0, 0, 0, 7}).LdAddr(3, 0).PtrLd(ET_DINT, 4).Ret(); }, 0,
             CValue(5), ""},
            {"Temp pointer past the Temp area",
             [](VMAssembler& a) { a.InitTempData({5, 0, 0, 0, 7}).LdAddr(3, 2).PtrLd(ET_DINT, 4).Ret(); }, 2,
             Pointer(3, 0, 2), "Error 212: Access violation, address Temp: Frame 0 Offset 2.\n"},
            {"INIT_TEMP_DATA longer than the code", [](VMAssembler& a) { a.Op(OP_INIT_TEMP_DATA).U32(10).U16(0); },
             3, CValue(), Fatal},
            {"INIT_LOCAL_DATA places the Local area",
             [](VMAssembler& a) {
                 // Local offset 2 of an area at Global 4 is Global 6, where the 99 must appear.
                 // Read back as a DINT from Local offset 0, it lies in the upper half and gives 99
                 // times 65536.
                 a.LdAddr(1, 4).InitLocalData(4).LdDINT(99).Push().LdAddr(2, 2).PtrSt(ET_INT, 2);
                 a.LdAddr(2, 0).PtrLd(ET_DINT, 4).Ret();
             },
             0, CValue(99 << 16), "", {0, 0, 0, 0, 0, 0, 99, 0}},
            {"Local pointer past the memory",
             [](VMAssembler& a) { a.LdAddr(1, 4).InitLocalData(4).LdAddr(2, 2).PtrLd(ET_DINT, 4).Ret(); }, 2,
             Pointer(2, 0, 2), "Error 212: Access violation, address Local: Frame 0 Offset 2.\n"},
            {"INIT_LOCAL_DATA past the memory", [](VMAssembler& a) { a.LdAddr(1, 6).InitLocalData(4).Ret(); }, 2,
             Pointer(1, 0, 6), "Error 212: Access violation, address Global: 6.\n"},
        },
        Bytes(8));
}

TEST_F(VirtualMachineExecTest, LocalPointerOfAReturnedFrameIsRefused)
{
    // F returns the address of its Local area (frame 1); after the return
    // there is no frame 1.
    Load([](VMAssembler& a) {
        auto f = a.NewLabel();
        a.Push().Call(1, f).PtrLd(ET_DINT, 4).Ret();
        // LD ADDR puts the number of the running frame into the pointer, which is 1 inside F. The
        // address is handed back through the result slot, which is also the entry the caller's PTR
        // LD finds on top.
        a.Bind(f).LdAddr(1, 0).InitLocalData(4).Push().LdAddr(2, 0).StStack(0).Ret();
    });
    EXPECT_EQ(Run(), 2u);
    // The check is made on the frame number before the area is used, so the message names the
    // frame and not an access violation.
    EXPECT_EQ(m_Log.GetErrorLog(), "Error 218: Invalid pointer stack frame '1'.\n");
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(Pointer(2, 1, 0)));
}

TEST_F(VirtualMachineExecTest, FramesStayValidAcrossDeepCalls)
{
    // Level d of R (frame: result, d, pointer to the caller's Temp area)
    // makes the caller's Temp area its Local area, calls level d + 1 with a
    // pointer to its own Temp area (below Depth), and then writes d plus
    // what the callee wrote into its Temp area through its Local area. So
    // every level writes through a Local area that is a Temp area parked in
    // the code stack while deeper calls were pushed and popped; main's Temp
    // area ends up holding 1 + 2 + ... + Depth.
    constexpr int Depth = 40;
    Load([](VMAssembler& a) {
        auto r = a.NewLabel();
        auto write = a.NewLabel();
        // Main clears its Temp area and calls level 1 with a result slot, d = 1 and the address of
        // that area.
        a.InitTempData({0, 0, 0, 0}).Push().Push().LdDINT(1).Push().LdAddr(3, 0).Call(3, r);
        a.Push().LdAddr(3, 0).PtrLd(ET_DINT, 4).Ret();

        a.Bind(r).InitTempData({0, 0, 0, 0});
        // Entry 2 is the pointer passed by the caller. From here on Local offset 0 of this level
        // is the caller's Temp area.
        a.Push().LdStack(2).InitLocalData(4);
        // Goes on calling while d is less than Depth. At level 40 the comparison gives FALSE and
        // the deepest level goes straight to the write.
        a.LdStack(1).Push().LdDINT(Depth).Binary(CValue::BINARY_LT).JmpZ(write);
        a.Push();                                                           // the callee's result
        a.Push().LdStack(1).Push().LdDINT(1).Binary(CValue::BINARY_ADD);   // d + 1
        a.Push().LdAddr(3, 0).Call(3, r);                                   // my Temp area
        // Adds d to the own Temp area, which is still 0 at level 40 and otherwise holds what the
        // callee wrote. The stack is one entry higher when the code arrives here from a call than
        // after the jump; offsets from the start of the frame make that harmless.
        a.Bind(write).Push().LdStack(1).Push().LdAddr(3, 0).PtrLd(ET_DINT, 4).Binary(CValue::BINARY_ADD);
        // Level 40 writes 40 into the area of level 39, which writes 39 + 40 = 79 into that of
        // level 38, and so on down to main.
        a.Push().LdAddr(2, 0).PtrSt(ET_DINT, 4).Ret();
    });
    EXPECT_EQ(Run(), 0u) << m_Log.GetErrorLog();
    // 40 * 41 / 2 = 820. A single level that wrote to a moved or mixed-up area would lose its part
    // of the sum.
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(Depth * (Depth + 1) / 2)));
}

TEST_F(VirtualMachineExecTest, CallerLocalAreaInItsTempAreaStaysTheCallers)
{
    // The caller's Local area is its own Temp area; the callee reads it
    // through the caller's Local pointer (frame 0) while its own Temp area
    // holds something else.
    Load([](VMAssembler& a) {
        auto f = a.NewLabel();
        // The Local area is placed on the Temp area of the same frame, so it has to follow that
        // area when the call parks it in the code stack.
        a.InitTempData({7, 0, 0, 0}).LdAddr(3, 0).InitLocalData(4);
        a.Push().Push().LdAddr(2, 0).Call(2, f).Ret();
        // The callee fills its own Temp area with 9 before it uses the pointer. If frame 0 were
        // resolved to the running Temp area, the result would be 9 and not 7.
        a.Bind(f).InitTempData({9, 0, 0, 0}).Push().LdStack(1).PtrLd(ET_DINT, 4).StStack(0).Ret();
    });
    EXPECT_EQ(Run(), 0u) << m_Log.GetErrorLog();
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(7)));
}

TEST_F(VirtualMachineExecTest, NewRunDropsALocalAreaParkedInTheCodeStack)
{
    // The first run fails inside F, whose Local area is the caller's Temp
    // area in the code stack; the second starts elsewhere without setting a
    // Local area and must find none.
    uint32_t second = 0;
    Load([&](VMAssembler& a) {
        auto f = a.NewLabel();
        a.InitTempData({1, 0, 0, 0}).Push().Push().LdAddr(3, 0).Call(2, f).Ret();
        // F sets the Local area from its pointer argument and then fails on purpose: an LD with
        // the unassigned type code 40 is refused with result 2, so there is no RET to clear up
        // after the call.
        a.Bind(f).LdStack(1).InitLocalData(4).LdRaw(40, {});
        // The code offset of the second program, which no jump of the first one reaches. It is
        // known once the lambda has run, hence the capture by reference.
        second = a.Here();
        a.LdAddr(2, 0).PtrLd(ET_DINT, 4).Ret();
    });
    EXPECT_EQ(Run(), 2u);
    // A failed run keeps its code stack for inspection, so the leftover frame is still there when
    // the next run starts.
    EXPECT_EQ(m_VM->GetCodeStackSize(), 1);
    m_Log.ClearErrorLog();
    EXPECT_EQ(Run(second), 2u);
    // A leftover Local area would give the value 1 and a successful run. The violation at offset 0
    // shows that the new run has an empty one.
    EXPECT_EQ(m_Log.GetErrorLog(), "Error 212: Access violation, address Local: Frame 0 Offset 0.\n");
}

TEST_F(VirtualMachineExecTest, SuspendedRunContinuesAfterTheCall)
{
    uint32_t suspendAt = 0;
    uint32_t returnTo = 0;
    Load([&](VMAssembler& a) {
        auto f = a.NewLabel();
        // The 1 stays below the callee's frame as the left operand of the ADD behind the call. The
        // entry pushed after it is the result slot, which becomes the right operand.
        a.Push().LdDINT(1).Push().Call(1, f);
        returnTo = a.Here();
        a.Binary(CValue::BINARY_ADD).Ret();
        a.Bind(f).Push().LdDINT(7);
        suspendAt = a.Here();
        // The two entries of this call are the callee's own result slot and the 7. When the run
        // continues, the 7 is gone, slot 0 is on top and receives 41, and the caller adds 1 + 41 =
        // 42.
        a.CallFunction(TestGroup, FN_SUSPEND, 2).LdDINT(41).StStack(0).Ret();
    });
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(m_Functions.m_SuspendedAtCodeStackSize, 1);
    // While suspended, the position stays on the call instruction itself, although the run will go
    // on behind it.
    EXPECT_EQ(m_VM->GetCurrentPC(), suspendAt);
    EXPECT_EQ(m_VM->GetCodeStackSize(), 1);
    EXPECT_EQ(m_VM->GetCodeStackReturnPC(0), returnTo);
    // One frame is open, so index 0 is the valid one; an index on either side must throw and not
    // read outside the stack.
    EXPECT_THROW(m_VM->GetCodeStackReturnPC(1), std::out_of_range);
    EXPECT_THROW(m_VM->GetCodeStackReturnPC(-1), std::out_of_range);
    EXPECT_EQ(m_VM->GetLastBuiltInStatus(), 6u);
    // Frame entries count from the callee's result slot.
    CValue entry;
    ASSERT_TRUE(m_VM->GetStackEntry(0, entry));
    EXPECT_EQ(entry.GetType(), ET_UNDEFINED);
    ASSERT_TRUE(m_VM->GetStackEntry(-1, entry));
    EXPECT_EQ(Describe(entry), Describe(CValue(1)));
    // Offset 1 is refused because the argument 7 has already been removed. Downwards the caller's
    // 1 is at -1 and the bottom entry at -2, so -3 lies below the stack.
    EXPECT_FALSE(m_VM->GetStackEntry(1, entry));
    EXPECT_FALSE(m_VM->GetStackEntry(-3, entry));
    // Entries of a suspended run can be changed from outside. The 5 leaves no trace in the final
    // value, since the LD of 41 replaces it.
    EXPECT_TRUE(m_VM->SetStackEntry(0, CValue(5)));
    unsigned const counted = m_VM->GetInstructionCount();

    EXPECT_EQ(m_VM->ExecuteUntilCompleteOrSuspended(m_Log), 0u) << m_Log.GetErrorLog();
    EXPECT_EQ(Describe(m_VM->GetFinalResult()), Describe(CValue(42)));
    // The count goes on from its old value and adds LD, ST STACK and RET in the callee and BINARY
    // and RET in the caller.
    EXPECT_EQ(m_VM->GetInstructionCount(), counted + 5);
    EXPECT_EQ(m_Log.GetErrorLog(), "");
}

TEST_F(VirtualMachineExecTest, SFCInstructionRunsTheControlBlockExecutor)
{
    // The executor is shared by all interpreters and not part of one object, so the previous one
    // is kept here and put back after the cases; otherwise later tests would run with the
    // recording one.
    auto const previous = CVirtualMachineExec::GetSFCControlBlockExecutor();
    CVirtualMachineExec::SetSFCControlBlockExecutor(&RecordSFC);
    // The block starts at Global 2, so byte 1 of the block, set by the executor, is Global 3. With
    // 6 bytes of globals a block of 4 just fits and a block of 5 does not.
    RunCases(
        {
            {"kind 1", [](VMAssembler& a) { a.LdAddr(1, 2).Sfc(1, 4).Ret(); }, 0, Pointer(1, 0, 2), "",
             {0, 0, 0, 1, 0, 0}},
            {"status of the executor", [](VMAssembler& a) { a.LdAddr(1, 2).Sfc(9, 4).Ret(); }, 2, Pointer(1, 0, 2),
             ""},
            {"block past the end", [](VMAssembler& a) { a.LdAddr(1, 2).Sfc(1, 5).Ret(); }, 2, Pointer(1, 0, 2),
             "Error 212: Access violation, address Global: 2.\n"},
        },
        Bytes(6));
    CVirtualMachineExec::SetSFCControlBlockExecutor(previous);
    // The last case has kind 1 and size 5 and is refused at the address check. That kind 9 and
    // size 4 are still recorded shows that the executor was not called for it.
    EXPECT_EQ(s_SFCKind, 9);
    EXPECT_EQ(s_SFCSize, 4u);
}

// Calls the write methods directly on an interpreter whose run has ended, in the way TestBlocks
// uses them from inside a call. An undefined pointer stands for an unconnected output and counts
// as success without a write, while a pointer of the wrong type or to Null is a failure.
TEST_F(VirtualMachineExecTest, WritesThroughPointerValues)
{
    Load([](VMAssembler& a) { a.Ret(); }, Bytes(8));
    Run();
    using Write = std::function<bool(CVirtualMachineExec&, CErrorLog&, CValue const*)>;
    struct Case {
        char const* name;
        Write write;
        CValue pointer;
        bool ok;
        Bytes globals;
        std::string log;
    } const cases[] = {
        {"BOOL", [](auto& vm, auto& log, auto p) { return vm.SetBoolValueViaPointer(log, p, true); },
         Pointer(1, 0, 7), true, {0, 0, 0, 0, 0, 0, 0, 1}, ""},
        {"INT", [](auto& vm, auto& log, auto p) { return vm.SetIntegerValueViaPointer(log, p, -2); },
         Pointer(1, 0, 6), true, {0, 0, 0, 0, 0, 0, 0xFE, 0xFF}, ""},
        {"UDINT", [](auto& vm, auto& log, auto p) { return vm.SetUDINTValueViaPointer(log, p, 0x01020304u); },
         Pointer(1, 0, 4), true, {0, 0, 0, 0, 4, 3, 2, 1}, ""},
        {"UDINT on the last 2 bytes",
         [](auto& vm, auto& log, auto p) { return vm.SetUDINTValueViaPointer(log, p, 1u); }, Pointer(1, 0, 6), false,
         Bytes(8), "Error 212: Access violation, address Global: 6.\n"},
        {"TIME", [](auto& vm, auto& log, auto p) { return vm.SetTimeValueViaPointer(log, p, -1000); },
         Pointer(1, 0, 0), true, {0x18, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"WSTRING from a value",
         [](auto& vm, auto& log, auto p) { return vm.SetVMWStringViaPointer(log, p, CValue(std::string("ab"))); },
         Pointer(1, 0, 2), true, {0, 0, 2, 0, 'a', 0, 'b', 0}, ""},
        {"WSTRING from a STRING value",
         [](auto& vm, auto& log, auto p) { return vm.SetVMWStringViaPointer(log, p, CValue("ab", ET_STRING)); },
         Pointer(1, 0, 2), true, {0, 0, 2, 0, 'a', 0, 'b', 0}, ""},
        {"WSTRING from units",
         [](auto& vm, auto& log, auto p) {
             unsigned short const units[] = {'x', 'y', 'z'};
             return vm.SetVMWStringViaPointer(log, p, 3u, units);
         },
         Pointer(1, 0, 0), true, {3, 0, 'x', 0, 'y', 0, 'z', 0}, ""},
        {"WSTRING that does not fit",
         [](auto& vm, auto& log, auto p) {
             unsigned short const units[] = {'x', 'y', 'z'};
             return vm.SetVMWStringViaPointer(log, p, 3u, units);
         },
         Pointer(1, 0, 2), false, Bytes(8), "Error 212: Access violation, address Global: 2.\n"},
        {"null WSTRING",
         [](auto& vm, auto& log, auto p) { return vm.SetVMWStringViaPointer(log, p, static_cast<Utf16String const*>(nullptr)); },
         Pointer(1, 0, 6), true, Bytes(8), ""},
        {"unconnected output", [](auto& vm, auto& log, auto p) { return vm.SetBoolValueViaPointer(log, p, true); },
         CValue(), true, Bytes(8), ""},
        {"BOOL through a DINT", [](auto& vm, auto& log, auto p) { return vm.SetBoolValueViaPointer(log, p, true); },
         CValue(3), false, Bytes(8), "Error 227: Internal logic error: Pointer value expected.\n"},
        {"WSTRING through a DINT",
         [](auto& vm, auto& log, auto p) { return vm.SetVMWStringViaPointer(log, p, 0u, nullptr); }, CValue(3),
         false, Bytes(8), ""},
        {"BOOL through a Null pointer",
         [](auto& vm, auto& log, auto p) { return vm.SetBoolValueViaPointer(log, p, true); }, Pointer(0, 0, 0),
         false, Bytes(8), "Error 221: Null pointer de-reference.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected bytes of each case assume zeros wherever it does not write, so the block is
        // emptied and allocated again to remove what the case before left.
        m_GlobalData.AllocateNewData(0);
        m_GlobalData.AllocateNewData(8);
        m_Log.ClearErrorLog();
        EXPECT_EQ(c.write(*m_VM, m_Log, &c.pointer), c.ok);
        EXPECT_EQ(Globals(), c.globals);
        EXPECT_EQ(m_Log.GetErrorLog(), c.log);
    }
    // A null argument pointer is treated like an undefined pointer value: there is nothing to
    // write and the call succeeds.
    EXPECT_TRUE(m_VM->SetBoolValueViaPointer(m_Log, nullptr, true));
}

// The time is fixed when the program is started, so it can be read without executing an
// instruction. A given time is taken as it is, and a null pointer asks for the current time.
TEST_F(VirtualMachineExecTest, RunTimestamp)
{
    Load([](VMAssembler& a) { a.Ret(); });
    long long const at = 13000000000000LL;
    m_VM->StartNewProgram(0, 10, 0, &at);
    EXPECT_EQ(m_VM->GetCurrentTimestampMS(), at);
    m_VM->StartNewProgram(0, 10, 0, nullptr);
    // Now: well after 2020 in milliseconds since 1601.
    EXPECT_GT(m_VM->GetCurrentTimestampMS(), 13225000000000LL);
}

TEST_F(VirtualMachineExecTest, FrameNumbersBeyondAPointerAreRefused)
{
    // R calls itself until the code stack holds 65536 entries, one more
    // than the frame field of a pointer can name, and then takes the address
    // of its Local area.
    Load([](VMAssembler& a) {
        auto r = a.NewLabel();
        auto deep = a.NewLabel();
        a.Push().Call(1, r).Ret();
        // Compares the code-stack size with 65536 and leaves the recursion when it is reached. The
        // constant is a UDINT like the value of LD STATUS 3, so no conversion takes part.
        a.Bind(r).LdStatus(3).Push().Ld(CValue(65536u)).Binary(CValue::BINARY_GE).JmpNZ(deep);
        a.Push().Call(1, r).Ret();
        // The running frame now has number 65536, while a 16-bit frame field ends at 65535. Cut to
        // 16 bits it would be 0 and name the frame of the main program, so the instruction must
        // fail.
        a.Bind(deep).LdAddr(2, 0).Ret();
    });
    // Each level takes 7 instructions, about 459,000 in all, so the default limit of 100,000 in
    // Run would end the test too early.
    EXPECT_EQ(Run(0, 1000000), 2u);
    EXPECT_EQ(m_Log.GetErrorLog(), "Error 218: Invalid pointer stack frame '65536'.\n");
    // The failed run keeps its code stack, which proves that the full depth was reached before the
    // address was refused.
    EXPECT_EQ(m_VM->GetCodeStackSize(), 65536);
}

}  // namespace ZV_TEST_FILE_ID
