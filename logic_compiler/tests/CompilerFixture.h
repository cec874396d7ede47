#pragma once

// A compilation for tests: module texts by name behind a source locator, a
// module map writing to a string log, the image bytes, and a run of the image
// in the logic virtual machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "BuiltInFunctions.h"
#include "CodeGenerateOptions.h"
#include "Disassembler.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "LogicModule.h"
#include "LogicModuleMap.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemMap.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "TypeBase.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"
#include "VMImageRun.h"
#include "ZVString.h"

// The bytes written to a buffer.
inline std::vector<unsigned char> BufferBytes(BinaryOutputBuffer& out)
{
    unsigned char* raw = out.GetAsByteArray();
    std::vector<unsigned char> bytes(raw, raw + out.GetTotalDataSize());
    delete[] raw;
    return bytes;
}

class TestSources : public SourceCodeLocator {
public:
    std::map<std::string, std::string, CompareZVStringNoCase> m_Texts;

    CTextInput* GetTextInputForModule(std::string const& name) const override
    {
        auto found = m_Texts.find(name);
        return found == m_Texts.end() ? nullptr : new TextInputZVString(found->second, found->first);
    }
};

class TestCompilation {
public:
    using Bytes = std::vector<unsigned char>;

    TestSources m_Sources;
    COutputLogToString m_Log;
    std::unique_ptr<CLogicModuleMap> m_pMap = std::make_unique<CLogicModuleMap>(&m_Sources, &m_Log);
    std::vector<std::unique_ptr<CExpr>> m_Expressions;   // added by AddExpression, freed before the map

    // Adds a module with its text.
    TestCompilation& Module(std::string const& name, std::string const& text)
    {
        m_Sources.m_Texts[name] = text;
        m_pMap->AddModule(name);
        return *this;
    }

    // Parses text as a standalone expression in the context of module and
    // adds it to the image under id; the compilation keeps the expression.
    ::testing::AssertionResult AddExpression(char const* text, unsigned id, char const* module = "F",
                                             char const* source = "E")
    {
        CErrorLogToString log;
        TextInputZVString input(text, source);
        std::unique_ptr<CExpr> expr(m_pMap->ParseStandaloneExpression(module, nullptr, &input, log, ET_UNDEFINED));
        if (expr == nullptr)
            return ::testing::AssertionFailure() << text << ": " << log.GetErrorLog();
        if (!m_pMap->AddStandaloneExpression(module, expr.get(), id))
            return ::testing::AssertionFailure() << text << ": not added";
        m_Expressions.push_back(std::move(expr));
        return ::testing::AssertionSuccess();
    }

    bool Compile(bool secondPass = false) { return m_pMap->Compile("Root.Host", nullptr, secondPass); }
    bool Link(unsigned build = 378) { return m_pMap->LinkImage(build, CCodeGenerateOptions()); }
    bool CompileAndLink() { return Compile() && Link(); }

    Bytes Image(unsigned build = 378) const
    {
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        m_pMap->GenerateCodeImage(build, out);
        return BufferBytes(out);
    }

    std::string const& Messages() const { return m_Log.GetOutputLog(); }
};

// An expression parsed and checked in the scope of every module of a
// compilation (and of extra, when given), expecting a value of expected.
struct CheckedExpression {
    std::unique_ptr<CExpr> expr;
    bool parsed = false;
    bool checked = false;
    std::string type;   // abbreviated name of the result type
    std::string log;
};

inline CheckedExpression CheckExpression(TestCompilation& compilation, char const* text,
                                         CNamedItemMap* extra = nullptr, ElementaryType expected = ET_UNDEFINED)
{
    CheckedExpression result;
    TextInputZVString input(text, "E");
    COutputLogToString log;
    CLogicParseContextEx context(compilation.m_pMap.get(), nullptr, nullptr, &input, &log);
    compilation.m_pMap->AddAllModulesToScopeStack(context.ScopeStack());
    CExpr* expr = nullptr;
    result.parsed = CExpr::ParseNewStandaloneExpr(context, expr) && expr != nullptr;
    result.expr.reset(expr);
    if (result.parsed) {
        CLogicSemanticContext semantic(&log);
        compilation.m_pMap->AddAllModulesToScopeStack(semantic.ScopeStack());
        if (extra != nullptr)
            semantic.ScopeStack().PushScope(extra);
        CTypeBase const* type = nullptr;
        result.checked = result.expr->SemanticCheck(semantic, expected, type);
        if (type != nullptr)
            result.type = type->GetAbbreviatedTypeName();
    }
    result.log = log.GetOutputLog();
    return result;
}

// The linked code as text, one instruction a line, numbered from 0. A jump
// names the number of its target instruction ("JMPZ @7"), so expectations do
// not depend on instruction sizes.
inline std::string CodeListing(CVMInstructionList const* list, unsigned first = 0,
                               unsigned count = static_cast<unsigned>(-1))
{
    std::map<unsigned, unsigned> indexAt;
    for (unsigned k = 0; k < list->GetInstructionCount(); ++k)
        indexAt[list->GetInstruction(k)->m_ByteOffset] = k;
    CBuiltInFunctions table;
    std::string text;
    for (unsigned k = first; k < list->GetInstructionCount() && k - first < count; ++k) {
        CVMInstruction const* instruction = list->GetInstruction(k);
        CTextOutputString out;
        CDisassembler dis(table, instruction->m_ByteOffset, &out);
        std::vector<unsigned char> const& bytes = instruction->m_OpCodes;
        if (dis.FirstByte(bytes[0]) > 0)
            dis.MoreBytes(bytes.data() + 1, static_cast<unsigned>(bytes.size() - 1));
        std::string line = out.GetString();
        std::size_t const colon = line.find(" : ");
        line = colon == std::string::npos ? "?" : line.substr(colon + 3);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.compare(0, 3, "JMP") == 0) {
            std::size_t const open = line.find('(');
            unsigned const target = static_cast<unsigned>(std::strtoul(line.c_str() + open + 1, nullptr, 16));
            auto found = indexAt.find(target);
            line = line.substr(0, line.find(' ')) + " @" +
                   (found != indexAt.end() ? std::to_string(found->second) : std::string("end"));
        }
        text += std::to_string(k) + " " + line + "\n";
    }
    return text;
}

// Runs a program of an image and reads global memory.
class ImageRunner {
public:
    ::testing::AssertionResult Load(std::vector<unsigned char> const& image) { return m_Run.Load(image); }

    // One run of the named program; the run result (0 complete).
    unsigned RunProgram(std::string const& name)
    {
        unsigned entry = 0;
        if (!m_Run.VM().FindProgram(name, entry))
            return 99;
        return m_Run.Run(entry);
    }
    unsigned RunExpression(unsigned id)
    {
        unsigned entry = 0;
        if (!m_Run.VM().FindExpression(id, entry))
            return 99;
        return m_Run.Run(entry);
    }
    int32_t GlobalDINT(unsigned offset) const
    {
        unsigned char const* data = m_Run.Global().GetVMData();
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(data[offset + i]) << (8 * i);
        return static_cast<int32_t>(v);
    }
    VMImageRun& Run() { return m_Run; }

private:
    VMImageRun m_Run;
};
