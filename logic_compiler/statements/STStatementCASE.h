#pragma once

// CASE selector OF label { , label } : ... [ ELSE ... ] END_CASE
// A label is a constant integer or a range lo..hi; the first matching label in
// source order selects its clause, the ELSE statements run when none matches.
#include <list>

#include "STStatement.h"
#include "VMInstructionMarker.h"

class CExpr;
class CNamedItemRef;
class CodeBlockST;
class CTypeBase;

class LOGIC_COMPILER_API CSTStatementCASE : public CSTStatement {
public:
    struct RangeOrSingleValue {
        CExpr* m_pLower = nullptr;
        CExpr* m_pUpper = nullptr;   // null for a single value
        long long m_LowerValue = 0;
        long long m_UpperValue = 0;
    };
    struct CaseClause {
        std::list<RangeOrSingleValue> m_Labels;
        CErrorLocationTextRange m_Colon;
        CodeBlockST* m_pStatements = nullptr;
        mutable VMInstructionMarker m_Marker;
    };

    using CSTStatement::CSTStatement;
    ~CSTStatementCASE() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

private:
    // The labels of one clause up to its ':'.
    void ParseCaseSelector(CLogicParseContextEx& context, CaseClause& clause);
    // One label; false when it was dropped after an error.
    bool ParseRangeOrSingleValue(CLogicParseContextEx& context, RangeOrSingleValue& label);
    bool CheckLabel(CLogicSemanticContext& context, CExpr* label, long long& value);
    // The selector's value: the temporary when there is one, else the selector again.
    void GenerateSelectorValue(CCodeGenerateOptions const& options, CVMInstructionList& list) const;

    CExpr* m_pSelector = nullptr;
    CTypeBase const* m_pSelectorType = nullptr;
    CNamedItemRef* m_pSelectorTemp = nullptr;
    std::list<CaseClause> m_Clauses;
    bool m_bHasElse = false;
    CodeBlockST* m_pElse = nullptr;
    mutable VMInstructionMarker m_ElseMarker;
    mutable VMInstructionMarker m_EndMarker;
};
