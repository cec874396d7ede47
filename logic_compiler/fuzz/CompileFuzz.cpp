// libFuzzer target for the compiler: arbitrary text compiled as modules,
// linked and written as a code image. The input is split at byte 0x01 into
// at most three modules "A", "B" and "C" (so USE pragmas between them are
// reachable); "A" is the module that is compiled. Nothing may crash, hang,
// leak or assert, and a linked image must load into the virtual machine.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CodeGenerateOptions.h"
#include "ErrorLog.h"
#include "LogicModuleMap.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"
#include "VirtualMachine.h"
#include "ZVString.h"

namespace {

class Sources : public SourceCodeLocator {
public:
    std::map<std::string, std::string, CompareZVStringNoCase> m_Texts;

    CTextInput* GetTextInputForModule(std::string const& name) const override
    {
        auto found = m_Texts.find(name);
        return found == m_Texts.end() ? nullptr : new TextInputZVString(found->second, found->first);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > 16384)
        return 0;
    Sources sources;
    std::string const text(reinterpret_cast<char const*>(data), size);
    char const* const names[] = {"A", "B", "C"};
    std::size_t start = 0;
    for (unsigned i = 0; i < 3; ++i) {
        std::size_t const end = i < 2 ? text.find('\x01', start) : std::string::npos;
        sources.m_Texts[names[i]] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    COutputLogNull log;
    CLogicModuleMap map(&sources, &log);
    map.AddModule("A");
    if (!map.Compile("Root.Host", nullptr, (size & 1) != 0))
        return 0;
    if (!map.LinkImage(378, CCodeGenerateOptions()))
        return 0;
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    map.GenerateCodeImage(size % 3 == 0 ? 336 : 378, out);
    unsigned char* image = out.GetAsByteArray();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, image, out.GetTotalDataSize());
    CVirtualMachine vm;
    CErrorLogToNull vmLog;
    bool const loaded = vm.LoadVMImage(vmLog, in);
    delete[] image;
    if (!loaded)
        __builtin_trap();
    return 0;
}
