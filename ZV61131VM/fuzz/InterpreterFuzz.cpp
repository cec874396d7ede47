// libFuzzer target for the interpreter: arbitrary byte code run from an
// arbitrary entry point under an instruction limit, either as the code of a
// fixed image or inside a whole image read by the loader. Built-ins of a
// host group and a host function-block group write through the pointers they
// are given, and a tag host serves Tag pointers, so every path that touches
// memory is reachable. The code may do anything except read or write outside
// its code, stacks and memory (the sanitizers watch), and a finished run must
// leave one stack entry and the guard words intact when they were before it.
// (An image stores its own guard words and the loader takes them as they
// are: a run on an image with a damaged one stops at its first check.)
//
// Input: byte 0 selects the form. Even: bytes 1-2 are the entry offset, 3-4
// the instruction limit (below 4096), the rest is the code. Odd: the rest is
// a code image; each program and standalone expression (at most 4 each) is
// run in turn on one interpreter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "BuiltInFunctionContext.h"
#include "ClientAccessContext.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "VMFunc.h"
#include "VMFunctionBlock.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "../../TestSupport/VMTagHost.h"
#include "../../TestSupport/VMTagMemory.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

constexpr unsigned char HostGroup = 15;
constexpr unsigned char HostBlockGroup = 4;

// Id 1 writes every kind of output through each POINTER argument; id 2
// suspends; id 3 fails; any other id returns the id as its status.
class HostFunctions : public CVMFunc {
public:
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override
    {
        CVirtualMachineExec* vm = context.GetVMExec();
        switch (context.GetFunctionId()) {
        case 1:
            for (unsigned i = 0; i < argumentCount; ++i) {
                vm->SetBoolValueViaPointer(log, &arguments[i], true);
                vm->SetIntegerValueViaPointer(log, &arguments[i], -2);
                vm->SetUDINTValueViaPointer(log, &arguments[i], 7);
                vm->SetTimeValueViaPointer(log, &arguments[i], 1000);
                vm->SetVMWStringViaPointer(log, &arguments[i], CValue(std::string("ab")));
            }
            result = CValue(static_cast<int>(argumentCount));
            return 0;
        case 2:
            return 6;
        case 3:
            LogInvalidFunctionArgumentCount(log, context, 1);
            return 2;
        default:
            return context.GetFunctionId();
        }
    }
    char const* GetFunctionName(unsigned char id) const override { return id == 1 ? "OUT" : nullptr; }
};

// Block id n has n bytes; it writes n into its ENO byte and TRUE through its
// POINTER arguments.
class HostBlocks : public CVMFunctionBlock {
public:
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) override
    {
        instance.SetSINTAtOffset(1, static_cast<char>(dataSize));
        for (unsigned i = 0; i < argumentCount; ++i)
            vm.SetBoolValueViaPointer(log, &arguments[i], true);
        return context.GetFunctionId() % 4;
    }
    unsigned GetDataSize(unsigned char id) const override { return id; }
    char const* GetName(unsigned char) const override { return "BLOCK"; }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Runs from entry until the run ends (continuing a few suspensions).
void RunOnce(CVirtualMachineExec& vm, unsigned entry, unsigned limit)
{
    CErrorLogToNull log;
    bool const guardsIntact = vm.CheckGlobalMemoryGuardBytes();
    long long const now = 13300000000000LL;
    vm.StartNewProgram(entry, limit, 0, &now);
    unsigned result = vm.ExecuteUntilCompleteOrSuspended(log);
    for (int resumed = 0; result == 1 && resumed < 4; ++resumed)
        result = vm.ExecuteUntilCompleteOrSuspended(log);
    Check(result <= 3);
    if (result != 1) {
        Check(vm.GetStackSize() == 1);
        Check(vm.GetInstructionCount() <= (limit < 2 ? 1u : limit) + 4);
    }
    Check(!guardsIntact || vm.CheckGlobalMemoryGuardBytes());
}

void RunImage(CVirtualMachine& image, std::vector<unsigned> const& entries, unsigned limit)
{
    static HostFunctions functions;
    static HostBlocks blocks;
    // 32 bytes of tag data behind tag ids 1 and 2; id 2 refuses writes.
    VMTagMemory writable(32);
    VMTagMemory readOnly(32, true);
    VMTagHost tags;
    tags.AddTag(1, &writable).AddTag(2, &readOnly);
    CClientAccessContext who("fuzz", 0xFFFFFFFFu);
    CMemoryBlock globals(image.GetInitialGlobalData());
    CVirtualMachineExec vm(who, "Fuzz", &image, &globals, &tags);
    vm.GetBuiltInFn().RegisterFunctionGroup(HostGroup, &functions);
    vm.GetBuiltInFn().RegisterFunctionBlockGroup(HostBlockGroup, &blocks);
    for (unsigned entry : entries)
        RunOnce(vm, entry, limit);
}

ZV_FUZZ_TARGET(InterpreterFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    CVirtualMachine image;
    CErrorLogToNull log;

    if ((data[0] & 1) == 0) {
        if (size < 5)
            return 0;
        unsigned const entry = data[1] | (data[2] << 8);
        unsigned const limit = (data[3] | (data[4] << 8)) & 0x0FFF;
        // A version 5 image of 64 zero bytes of globals, 16 of constants and the code.
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        static unsigned char const guard[4] = {0xEF, 0xBE, 0x0D, 0x60};
        unsigned char const zeros[64] = {};
        out << static_cast<unsigned short>(CVirtualMachine::MagicWithoutBuildIdentity)
            << static_cast<unsigned short>(5);
        out << 68u;
        out.Write(zeros, 64);
        out.Write(guard, 4);
        out << 20u;
        out.Write(zeros, 16);
        out.Write(guard, 4);
        unsigned const codeLength = static_cast<unsigned>(size - 5);
        out << codeLength;
        out.Write(data + 5, codeLength);
        out << 0u << 0u << 0u;
        std::vector<unsigned char> bytes(out.GetTotalDataSize());
        unsigned char* raw = out.ToByteArray();
        std::copy(raw, raw + bytes.size(), bytes.begin());
        delete[] raw;
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
        Check(image.LoadVMImage(log, in));
        // The same code twice: the second run starts with what the first left.
        RunImage(image, {entry, entry}, limit);
        return 0;
    }

    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 1, static_cast<unsigned>(size - 1));
    if (!image.LoadVMImage(log, in))
        return 0;
    std::vector<unsigned> entries;
    for (auto const& program : image.GetProgramEntryPoints()) {
        if (entries.size() >= 4)
            break;
        entries.push_back(program.second.m_CodeOffset);
    }
    for (auto const& expression : image.GetStandaloneExpressions()) {
        if (entries.size() >= 8)
            break;
        entries.push_back(expression.second);
    }
    RunImage(image, entries, 2000);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
