// libFuzzer target for the compiler: arbitrary text compiled as modules,
// linked and written as a code image. The input is split at byte 0x01 into
// at most three modules "A", "B" and "C" (so USE pragmas between them are
// reachable); "A" is the module that is compiled, and the text after a byte
// 0x02 in "A" is also compiled as standalone expressions, one between each
// further 0x02 (several expressions check the modules several times in one
// compilation). Nothing may crash,
// hang, leak or assert, a linked image must load into the virtual machine, and
// its debug image, listing and debug dump must be written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CodeGenerateOptions.h"
#include "DirectlyLocatedVariables.h"
#include "Expr.h"
#include "ErrorLog.h"
#include "LogicModuleMap.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextOutputString.h"
#include "TextInputZVString.h"
#include "VirtualMachine.h"
#include "ZVString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

class Sources : public SourceCodeLocator {
public:
    std::map<std::string, std::string, CompareZVStringNoCase> m_Texts;

    CTextInput* GetTextInputForModule(std::string const& name) const override
    {
        auto found = m_Texts.find(name);
        return found == m_Texts.end() ? nullptr : new TextInputZVString(found->second, found->first);
    }
};

// Every non-empty tag name is found; its type is chosen by the name's length
// so that each tag type form is reached.
class Tags : public CDirectlyLocatedVariables {
public:
    unsigned FindLocatedVariableAddress(std::string const& name, PointerValue& address,
                                        DirectlyLocatedType& type) override
    {
        if (name.empty())
            return 0;
        static ElementaryType const types[] = {ET_INT, ET_STRING, ET_COMPOSITE, ET_POINTER, ET_WSTRING, ET_REAL};
        type = DirectlyLocatedType();
        type.m_Type = types[name.size() % 6];
        type.m_ElementType = ET_DINT;
        type.m_Length = static_cast<uint32_t>(name.size() % 5 + 1);
        type.m_Reference = name.size() % 2 == 0;
        address = PointerValue{PointerValue::Tag, 0, static_cast<uint32_t>(name.size())};
        return 1;
    }
    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const*, unsigned, CMemoryRef&) const override
    {
        return false;
    }
};

ZV_FUZZ_TARGET(CompileFuzz)(uint8_t const* data, size_t size)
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

    std::string& moduleA = sources.m_Texts["A"];
    std::size_t const marker = moduleA.find('\x02');
    std::string expressionText;
    if (marker != std::string::npos) {
        expressionText = moduleA.substr(marker + 1);
        moduleA.erase(marker);
    }

    COutputLogNull log;
    CLogicModuleMap map(&sources, &log);
    map.AddModule("A");
    // Tags resolve for half of the inputs; the others report every reference.
    Tags tags;
    CDirectlyLocatedVariables* host = (size & 4) != 0 ? &tags : nullptr;
    if (!map.Compile("Root.Host", host, (size & 1) != 0))
        return 0;
    std::vector<std::unique_ptr<CExpr>> expressions;
    for (std::size_t from = 0; marker != std::string::npos && from <= expressionText.size();) {
        std::size_t end = expressionText.find('\x02', from);
        if (end == std::string::npos)
            end = expressionText.size();
        std::string const part = expressionText.substr(from, end - from);
        TextInputZVString input(part, "Expr");
        CErrorLogToNull errors;
        // The first expression is checked against a type chosen by the size, the others against none.
        ElementaryType const expected = from == 0 ? static_cast<ElementaryType>(size % 28) : ET_UNDEFINED;
        std::unique_ptr<CExpr> expression(map.ParseStandaloneExpression("Field", host, &input, errors, expected));
        from = end + 1;
        if (expression == nullptr)
            continue;
        if (!map.AddStandaloneExpression("Field", expression.get(), static_cast<unsigned>(7 + expressions.size())))
            __builtin_trap();
        expressions.push_back(std::move(expression));
    }
    if (!map.LinkImage(378, CCodeGenerateOptions()))
        return 0;
    // The debug image of every format version and the complete listing.
    BinaryOutputBuffer debug(BinaryStringLength7Bit);
    unsigned const builds[] = {211, 300, 337, 378};
    if (!map.GenerateDebugImage(builds[size % 4], nullptr, debug))
        __builtin_trap();
    CTextOutputString listing;
    listing.SetMaxLength(1u << 20);
    map.GenerateCompleteListing((size & 2) != 0 ? &sources : nullptr, listing);
    map.DumpDebugInfo(listing);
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

} // namespace ZV_TEST_FILE_ID
