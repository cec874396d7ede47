// libFuzzer target for the code image loader. The first byte chooses the
// stream's string-length form (0 none, 1 UTF-8 form, 2 7-bit); the rest is
// the image. Any input must load or be refused without throwing, reading
// outside the data or allocating what the data does not hold; a refusal logs
// at least one error, a success none, and a loaded image must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BinaryInputFromReadOnlyData.h"
#include "ErrorLog.h"
#include "VirtualMachine.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckBlock(CMemoryBlock const& block)
{
    if (block.GetVMData() == nullptr) {
        Check(block.GetDataLength() == 0 && block.GetAllocatedDataLength() == 0);
        return;
    }
    Check(block.GetAllocatedDataLength() == block.GetDataLength() + 4);
    // Touch every byte: the whole allocation must be readable.
    unsigned sum = 0;
    for (unsigned i = 0; i < block.GetAllocatedDataLength(); ++i)
        sum += block.GetVMData()[i];
    (void)sum;
    block.CheckGuardBytes();
}

ZV_FUZZ_TARGET(CodeImageLoadFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1 || size > 0x100000)
        return 0;
    BinaryStringLength const mode = static_cast<BinaryStringLength>(data[0] % 3);
    BinaryInputFromReadOnlyData in(mode, data + 1, static_cast<unsigned>(size - 1));
    CErrorLogToNull log;
    CVirtualMachine vm;
    bool const ok = vm.LoadVMImage(log, in);
    Check(ok == (log.GetErrorCount() == 0));
    Check(in.Tell() <= size - 1);
    CheckBlock(vm.GetInitialGlobalData());
    CheckBlock(*vm.GetGlobalConstantData());
    if (vm.GetOpCodes() == nullptr) {
        Check(vm.GetOpCodesLength() == 0);
    } else {
        Check(vm.GetOpCodesLength() <= size);
        unsigned sum = 0;
        for (unsigned i = 0; i < vm.GetOpCodesLength(); ++i)
            sum += vm.GetOpCodes()[i];
        (void)sum;
    }

    if (ok) {
        for (auto const& program : vm.GetProgramEntryPoints()) {
            unsigned offset = 0;
            Check(vm.FindProgram(program.first, offset) && offset == program.second.m_CodeOffset);
        }
        for (auto const& expression : vm.GetStandaloneExpressions()) {
            unsigned offset = 0;
            Check(vm.FindExpression(expression.first, offset) && offset == expression.second);
        }
        for (auto const& block : vm.GetStandaloneCodeBlocks()) {
            unsigned offset = 0;
            Check(vm.FindStandaloneCodeBlock(block.first, offset) && offset == block.second);
        }
    }

    // A second load of the same bytes gives the same answer.
    BinaryInputFromReadOnlyData again(mode, data + 1, static_cast<unsigned>(size - 1));
    CErrorLogToNull log2;
    Check(vm.LoadVMImage(log2, again) == ok);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
