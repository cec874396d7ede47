#pragma once

// An operator after a variable: an index (kind 0), a dereference (kind 1)
// or a structure member (kind 2). Evaluation passes a type (GetType) or a
// pointer with its memory reference (GetOffset) through the operators.
#include "LogicDebugExport.h"

class CBinaryInput;
class CBinaryOutput;
class CDebugEvaluationContext;
class CDebugMemoryRef;
class CDebugType;
class CErrorLog;
class CLogicParseContext;
class CTextOutput;
struct PointerValue;

class LOGIC_DEBUG_API CDebugExprPostfixOp {
public:
    enum Kind : unsigned char { KindArray = 0, KindDereference = 1, KindStruct = 2 };

    virtual ~CDebugExprPostfixOp() = default;

    virtual unsigned char GetType() const = 0;
    // Reads the operator after its first token; false after logging.
    virtual bool Parse(CLogicParseContext& context) = 0;
    virtual void Format(CTextOutput& out) const = 0;
    virtual bool Compare(CDebugExprPostfixOp const* other) const = 0;
    virtual void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const = 0;
    // False when the body cannot be loaded; a short stream throws.
    virtual bool LoadDebugExpr(unsigned short version, CBinaryInput& in) = 0;
    // The type after the operator, or null after logging.
    virtual CDebugType const* GetType(CDebugEvaluationContext& context, CDebugType const* type,
                                      CErrorLog& log) const = 0;
    // Moves the pointer and sets the reference's type (and comment); false
    // after logging.
    virtual bool GetOffset(CDebugEvaluationContext& context, PointerValue& pointer, CDebugMemoryRef& reference,
                           CErrorLog& log) const = 0;

    // A new empty operator of the kind, or null for an unknown kind.
    static CDebugExprPostfixOp* CreatePostfixOpFromType(unsigned char kind);

protected:
    CDebugExprPostfixOp() = default;
    CDebugExprPostfixOp(CDebugExprPostfixOp const&) = delete;
    CDebugExprPostfixOp& operator=(CDebugExprPostfixOp const&) = delete;
};
