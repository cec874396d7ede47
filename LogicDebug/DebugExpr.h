#pragma once

// A variable expression: a variable of a running logic program followed by
// member, index and dereference operators (Motor.Speed[2]^), or a literal,
// optionally after "-", "+" or NOT. Parsed from the logic lexer's tokens,
// printed back as text, compared, saved as a binary record, and evaluated
// against a program's debug information and memory (CDebugEvaluationContext).
//
// Reference counted: ParseNewExpr and LoadNewExpr hand out the first
// reference, every holder calls Release once. Not thread-safe.
#include "LogicDebugExport.h"

class CBinaryInput;
class CBinaryOutput;
class CDebugEvaluationContext;
class CDebugExprPrimary;
class CDebugMemoryRef;
class CDebugType;
class CErrorLog;
class CLogicParseContext;
class CTextOutput;
class CValue;

// The sign or NOT before the primary, and the primary it applies to.
class LOGIC_DEBUG_API CDebugExprOpUnary {
public:
    // The lexer's codes of the operators.
    enum Operator : int { OpNone = 0, OpPlus = 43, OpMinus = 45, OpNot = 225 };

    CDebugExprOpUnary() = default;
    CDebugExprOpUnary(CDebugExprOpUnary const&) = delete;
    CDebugExprOpUnary& operator=(CDebugExprOpUnary const&) = delete;
    ~CDebugExprOpUnary();

    int GetOperator() const { return m_Operator; }
    CDebugExprPrimary const* GetPrimary() const { return m_pPrimary; }

private:
    friend class CDebugExpr;

    int m_Operator = OpNone;
    CDebugExprPrimary* m_pPrimary = nullptr;   // owned
};

class LOGIC_DEBUG_API CDebugExpr {
public:
    // The version of the literal values inside saved records.
    static constexpr unsigned short LiteralValueVersion = 17;

    // A new expression (one reference), or null after logging the syntax
    // error into the context. Parsing stops after the primary and its
    // operators; the next token stays in the context. Indexes nested deeper
    // than DebugNesting::Limit are a syntax error.
    static CDebugExpr* ParseNewExpr(CLogicParseContext& context);
    // A new expression (one reference) read from its record, or null when
    // the record holds an unknown operator or node kind, an unreadable
    // literal or records nested too deep. A short stream throws.
    static CDebugExpr* LoadNewExpr(unsigned short version, CBinaryInput& in);

    void AddRef() { ++m_RefCount; }
    void Release();

    void Format(CTextOutput& out) const;
    // The same operator and equal primaries.
    bool Compare(CDebugExpr const* other) const;
    void SaveDebugExpr(unsigned short version, CBinaryOutput& out) const;

    CDebugExprOpUnary const& GetUnary() const { return m_Unary; }

    // --- Evaluation (see CDebugEvaluationContext) -----------------------------
    // The value; minus negates and NOT inverts it.
    bool GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const;
    // Converts the value to the variable's type and writes it. False for a
    // literal and under minus or NOT.
    bool SetValue(CDebugEvaluationContext& context, CValue const& value, CErrorLog& log) const;
    // The type of the value, or null (a literal, minus or NOT, or a failure).
    CDebugType const* GetVariableType(CDebugEvaluationContext& context, CErrorLog& log) const;
    // Where the value lies. False for a literal and under minus or NOT.
    bool GetVariableAddress(CDebugEvaluationContext& context, CDebugMemoryRef& reference, CErrorLog& log) const;
    // Prints the value (an enumeration by its name; otherwise in declaration
    // or literal form as the context says); type receives its type and
    // expandable whether a viewer can open it.
    bool GetValueAsDisplayString(CDebugEvaluationContext& context, CTextOutput& out, CDebugType const*& type,
                                 bool& expandable, CErrorLog& log) const;

private:
    CDebugExpr() = default;
    CDebugExpr(CDebugExpr const&) = delete;
    CDebugExpr& operator=(CDebugExpr const&) = delete;
    ~CDebugExpr() = default;

    // Whether the operator passes the primary's variable through unchanged.
    bool IsPlainVariable() const;

    unsigned m_RefCount = 1;
    CDebugExprOpUnary m_Unary;
};
