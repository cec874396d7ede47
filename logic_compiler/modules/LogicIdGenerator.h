#pragma once

// Numbers standalone expressions and code blocks of one owner: (base << 10)
// OR a counter, one counter per kind.
#include "LogicCompilerExport.h"

class LOGIC_COMPILER_API CLogicIdGenerator {
public:
    explicit CLogicIdGenerator(unsigned base) : m_Base(base) {}

    unsigned GetNextExpressionId() { return (m_Base << 10) | m_ExpressionCounter++; }
    unsigned GetNextCodeBlockId() { return (m_Base << 10) | m_CodeBlockCounter++; }

private:
    unsigned m_Base;
    unsigned m_ExpressionCounter = 0;
    unsigned m_CodeBlockCounter = 0;
};
