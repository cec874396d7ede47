#pragma once

// The initial value of a structure: (b := 3, a := TRUE), members in any
// order, each at most once. Members without an item keep the bytes that the
// structure's own initial data gave them.
#include <list>

#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeInitialValueBase.h"
#include "TypeStructBase.h"

class CLogicParseContextEx;

class LOGIC_COMPILER_API CTypeStructBaseInitialValue : public CTypeInitialValueBase {
public:
    struct InitialValue {
        CLogicToken m_Member;
        CTypeStructBase::StructMember const* m_pMember = nullptr;   // found by the check
        CTypeInitialValueBase* m_pValue = nullptr;                 // owned
    };

    explicit CTypeStructBaseInitialValue(CTypeStructBase const* structure) : m_pStruct(structure) {}
    ~CTypeStructBaseInitialValue() override;

    bool Parse(CLogicParseContextEx& context);
    bool ParseInitialValue(CLogicParseContextEx& context);
    void AddInitialValue(CLogicToken const& member, CTypeInitialValueBase* value);

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

private:
    CTypeStructBase const* m_pStruct;
    std::list<InitialValue> m_Items;
};
