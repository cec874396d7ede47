#pragma once

// IF c THEN ... { ELSEIF c THEN ... } [ ELSE ... ] END_IF
#include <list>

#include "STStatement.h"
#include "VMInstructionMarker.h"

class CExpr;
class CLogicToken;
class CodeBlockST;

class LOGIC_COMPILER_API CSTStatementIF : public CSTStatement {
public:
    struct IFClause {
        CErrorLocationTextRange m_Keyword;
        CExpr* m_pCondition = nullptr;
        CodeBlockST* m_pStatements = nullptr;
        mutable VMInstructionMarker m_Marker;
    };

    using CSTStatement::CSTStatement;
    ~CSTStatementIF() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

private:
    // Parses a clause's condition and, after THEN, its statements; false
    // (nothing left in the clause) when THEN is missing.
    bool ParseClause(CLogicParseContextEx& context, CLogicToken const& keyword, IFClause& clause);

    std::list<IFClause, CompileArenaAllocator<IFClause>> m_Clauses;
    bool m_bHasElse = false;
    CErrorLocationTextRange m_ElseKeyword;
    CodeBlockST* m_pElse = nullptr;
    mutable VMInstructionMarker m_ElseMarker;
    mutable VMInstructionMarker m_EndMarker;
};
