#pragma once

// The compiler's standard library: the IEC 61131-3 standard functions
// (numeric, arithmetic, bit-shift, bitwise, selection, comparison, string,
// date and time), BCD and text conversions, system functions and the nine
// standard function blocks, each declared with the group and id under which
// the virtual machine executes it. One process-wide instance, filled on first
// use (under a lock; any compiling thread may be first) and again after the
// library's static clean-up, which must not run while a compilation does.
#include "BuiltInFunctionList.h"
#include "ElementaryType.h"

class CNamedItemMap;
class CTypeFunction;

class LOGIC_COMPILER_API CBuiltInStandardFunctions : public CBuiltInFunctionList {
public:
    CBuiltInStandardFunctions() = default;
    ~CBuiltInStandardFunctions() override = default;

    void AddToScopeStack(CLogicScopeStack& stack) override;
    // The filled map (filling it when it is empty); safe from any thread.
    CNamedItemMap* GetBuiltInStandardFunctions();

    struct BitStringType {
        char const* m_pName;
        ElementaryType m_Type;
    };
    static BitStringType const m_BitStringTypes[5];

private:
    void AddFunctions();
    void AddTable25Function(char const* name, unsigned char id, char const* helpPath);
    void AddTable26Function(char const* name, unsigned char id, char const* helpPath);
    void AddTable28Function(char const* name, unsigned char id, char const* helpPath);
    void AddTable30Function(char const* name, unsigned char id, char const* helpPath, ElementaryType in1,
                            ElementaryType in2, ElementaryType out);
    void AddSelectionFunctions();
    void AddComparisonFunctions();
    void AddStringFunctions();
    void AddDateAndTimeFunctions();
    void AddSystemFunctions();
    void AddStandardFunctionBlocks();
    void AddNonStandardFunctionBlocks();

    // A function with EN and ENO; kind 8 under its own name, 10 for a typed variant.
    CTypeFunction* Declare(char const* name, unsigned int build, bool variant, unsigned char group,
                           unsigned char id, char const* helpPath);
};

extern LOGIC_COMPILER_API CBuiltInStandardFunctions g_StandardFunctions;
