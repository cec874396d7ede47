#pragma once

// The data address of a value of a running logic program: a watch
// expression over its variables, such as Motor.Speed[2] or NOT Pump1.Run.
// The logic program tag evaluates it for the I/O tags bound to it.
#include "DataAddress.h"

class CDebugExpr;
class COutputLog;

class PROPERTY_MODEL_API DataAddressDebugExpr : public DataAddress {
public:
    // No expression.
    DataAddressDebugExpr() = default;
    // A copy shares the expression (one more reference).
    DataAddressDebugExpr(DataAddressDebugExpr const& other);
    DataAddressDebugExpr& operator=(DataAddressDebugExpr const& other);
    // Releases the expression's reference.
    ~DataAddressDebugExpr() override;

    // The expression from the start of the input, syntax errors reported to
    // log; the previous expression is released first. Returns whether one
    // was parsed; what follows it is not examined.
    bool ParseAddress(CTextInput& in, COutputLog& log);
    // The same with messages discarded.
    bool ParseAddress(CTextInput& in) override;
    // The expression's text; nothing when there is none.
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

    // The held expression, or null.
    CDebugExpr* GetDebugExpr() const { return m_pExpr; }

private:
    void Reset(CDebugExpr* expr);

    CDebugExpr* m_pExpr = nullptr;
};
