#pragma once

// The member operator ".name" of a structure.
#include <string>

#include "DebugExprPostfixOp.h"

class LOGIC_DEBUG_API CDebugExprPostfixOpStruct : public CDebugExprPostfixOp {
public:
    unsigned char GetType() const override { return KindStruct; }
    // The member name: an identifier, EN or ENO.
    bool Parse(CLogicParseContext& context) override;
    void Format(CTextOutput& out) const override;
    // Names equal without regard to case.
    bool Compare(CDebugExprPostfixOp const* other) const override;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const override;
    bool LoadDebugExpr(unsigned short version, CBinaryInput& in) override;
    CDebugType const* GetType(CDebugEvaluationContext& context, CDebugType const* type,
                              CErrorLog& log) const override;
    bool GetOffset(CDebugEvaluationContext& context, PointerValue& pointer, CDebugMemoryRef& reference,
                   CErrorLog& log) const override;

    std::string const& GetMemberName() const { return m_MemberName; }

private:
    std::string m_MemberName;
};
