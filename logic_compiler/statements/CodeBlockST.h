#pragma once

// A Structured Text body: a list of statements in source order (owned).
#include <vector>

#include "CodeBlock.h"
#include "CompileArena.h"
#include "LogicCompilerExport.h"

class CSTStatement;

class LOGIC_COMPILER_API CodeBlockST : public CodeBlock {
public:
    CodeBlockST() = default;
    explicit CodeBlockST(CErrorLocationTextRange const& where) : CodeBlock(where) {}
    ~CodeBlockST() override;

    bool Parse(CLogicParseContextEx& context) override;
    // Statements until the list ends; true when no error was logged meanwhile.
    bool ParseStatementList(CLogicParseContextEx& context, CSTStatement* parent);
    // False when the list ends here; true when a statement position was
    // consumed (statement null for an empty or dropped statement).
    bool ParseStatement(CLogicParseContextEx& context, CSTStatement* parent, CSTStatement*& statement);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GenerateOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                         CVMInstructionList& list) const override;

    // On the syntax tree's arena (CompileArena.h) when parsed there.
    using StatementList = std::vector<CSTStatement*, CompileArenaAllocator<CSTStatement*>>;
    StatementList const& GetStatements() const { return m_Statements; }

private:
    StatementList m_Statements;
};
