#pragma once

// The operand of a variable expression: a literal (kind 0) or a variable
// reference with its operators (kind 1).
#include "LogicDebugExport.h"

class CBinaryInput;
class CBinaryOutput;
class CDebugEvaluationContext;
class CDebugMemoryRef;
class CDebugType;
class CErrorLog;
class CTextOutput;
class CValue;

class LOGIC_DEBUG_API CDebugExprPrimary {
public:
    enum Kind : unsigned char { KindLiteral = 0, KindVariableRef = 1 };

    virtual ~CDebugExprPrimary() = default;

    virtual unsigned char GetType() const = 0;
    virtual void Format(CTextOutput& out) const = 0;
    virtual bool Compare(CDebugExprPrimary const* other) const = 0;
    virtual void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const = 0;
    // False when the body cannot be loaded; a short stream throws.
    virtual bool LoadDebugExpr(unsigned short version, CBinaryInput& in) = 0;
    virtual bool GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const = 0;
    virtual bool SetValue(CDebugEvaluationContext& context, CValue const& value, CErrorLog& log) const;
    virtual CDebugType const* GetVariableType(CDebugEvaluationContext& context, CErrorLog& log) const;
    virtual bool GetVariableAddress(CDebugEvaluationContext& context, CDebugMemoryRef& reference,
                                    CErrorLog& log) const;

    // A new empty primary of the kind, or null for an unknown kind.
    static CDebugExprPrimary* CreatePrimaryFromType(unsigned char kind);

protected:
    CDebugExprPrimary() = default;
    CDebugExprPrimary(CDebugExprPrimary const&) = delete;
    CDebugExprPrimary& operator=(CDebugExprPrimary const&) = delete;
};
