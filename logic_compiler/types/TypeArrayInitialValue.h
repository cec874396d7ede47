#pragma once

// The bracketed initial value of an array: [1, 2, 3], [3(0)], [2(1), 5(0), 7].
// Items fill the elements in order; a repeat count writes its value that many
// times; elements after the last covered one keep their default bytes.
#include <list>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeInitialValueBase.h"

class CLogicParseContextEx;
class CTypeArray;

class LOGIC_COMPILER_API CTypeArrayInitialValue : public CTypeInitialValueBase {
public:
    struct InitialValue {
        CLogicToken m_CountToken;   // empty without a repeat count
        long long m_Count = 1;
        CTypeInitialValueBase* m_pValue = nullptr;   // owned
    };

    explicit CTypeArrayInitialValue(CTypeArray const* array) : m_pArray(array) {}
    ~CTypeArrayInitialValue() override;

    bool Parse(CLogicParseContextEx& context);
    bool ParseInitialValue(CLogicParseContextEx& context);
    void AddInitialValue(CTypeInitialValueBase* value);

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

    long long GetCoveredCount() const { return m_Covered; }

private:
    CTypeArray const* m_pArray;
    std::list<InitialValue> m_Items;
    long long m_Covered = 0;
    CErrorLocationTextRange m_Location;
};
