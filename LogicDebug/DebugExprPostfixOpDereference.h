/*
 * Declares a stateless operator whose work lies in two overrides, one yielding the target type and
 * one moving an address and its reference in place.
 */
#pragma once

// The dereference operator "^": follows the pointer to the value it points to.
#include "DebugExprPostfixOp.h"

class LOGIC_DEBUG_API CDebugExprPostfixOpDereference : public CDebugExprPostfixOp {
public:
    unsigned char GetType() const override { return KindDereference; }
    bool Parse(CLogicParseContext& context) override;
    void Format(CTextOutput& out) const override;
    // Equal to any dereference.
    bool Compare(CDebugExprPostfixOp const* other) const override;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const override;
    // Reads nothing: the kind byte, which the caller has already consumed, is the whole record of
    // this operator.
    bool LoadDebugExpr(unsigned short version, CBinaryInput& in) override;
    CDebugType const* GetType(CDebugEvaluationContext& context, CDebugType const* type,
                              CErrorLog& log) const override;
    bool GetOffset(CDebugEvaluationContext& context, PointerValue& pointer, CDebugMemoryRef& reference,
                   CErrorLog& log) const override;
};
