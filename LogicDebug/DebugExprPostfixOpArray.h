#pragma once

// An index operator: one index per dimension from the first and, for a
// slice of the dimension after them, a range low..high.
#include <vector>

#include "DebugExprPostfixOp.h"

class CDebugExpr;
class CDebugTypeArray;

class LOGIC_DEBUG_API CDebugExprPostfixOpArray : public CDebugExprPostfixOp {
public:
    CDebugExprPostfixOpArray() = default;
    ~CDebugExprPostfixOpArray() override;

    unsigned char GetType() const override { return KindArray; }
    bool Parse(CLogicParseContext& context) override;
    void Format(CTextOutput& out) const override;
    // Equal index lists and equal range bounds.
    bool Compare(CDebugExprPostfixOp const* other) const override;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const override;
    bool LoadDebugExpr(unsigned short version, CBinaryInput& in) override;
    CDebugType const* GetType(CDebugEvaluationContext& context, CDebugType const* type,
                              CErrorLog& log) const override;
    bool GetOffset(CDebugEvaluationContext& context, PointerValue& pointer, CDebugMemoryRef& reference,
                   CErrorLog& log) const override;

    std::vector<CDebugExpr*> const& GetIndices() const { return m_Indices; }
    CDebugExpr const* GetRangeLow() const { return m_pRangeLow; }
    CDebugExpr const* GetRangeHigh() const { return m_pRangeHigh; }

private:
    // Checks the indexes against the array; with a pointer, evaluates them
    // and moves it. The type after the operator, or null after logging.
    CDebugType const* Apply(CDebugEvaluationContext& context, CDebugType const* type, PointerValue* pointer,
                            CErrorLog& log) const;
    // The value of an index or bound of dimension (counted from 0), checked
    // against its bounds; false after logging.
    static bool GetIndexValue(CDebugEvaluationContext& context, CDebugExpr const* index, CDebugTypeArray const& array,
                              unsigned dimension, long long& value, CErrorLog& log);

    std::vector<CDebugExpr*> m_Indices;   // one reference each
    CDebugExpr* m_pRangeLow = nullptr;     // both null or both set
    CDebugExpr* m_pRangeHigh = nullptr;
};
