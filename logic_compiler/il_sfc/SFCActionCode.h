#pragma once

// An ACTION ... END_ACTION element: a body of Structured Text or Instruction
// List that runs in every scan in which its action control block sets A.
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "SFCAction.h"

class CLogicParseContextEx;
class CodeBlock;

class LOGIC_COMPILER_API SFCActionCode : public SFCAction {
public:
    SFCActionCode(CodeBlockSFC* chart, CErrorLocationTextRange const& keyword);
    ~SFCActionCode() override;

    // name ':' body END_ACTION; false when END_ACTION is missing.
    bool ParseSFCAction(CLogicParseContextEx& context);

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool CreateVariableReferences(CLogicSemanticContext& context) override;
    bool SemanticCheckAction(CLogicSemanticContext& context) override;
    // The control block, then the body when A is set; skip is where the scan
    // goes on otherwise.
    void GenerateCodeActionOpCodes(CLogicModule const* module, CCodeGenerateOptions const& options,
                                   VMInstructionMarker const* skip, CVMInstructionList& list) const;

    CErrorLocationTextRange const& GetKeywordLocation() const { return m_Keyword; }
    CodeBlock const* GetBody() const { return m_pBody; }

private:
    CErrorLocationTextRange m_Keyword;
    CodeBlock* m_pBody = nullptr;
    CNamedItemRef* m_pARef = nullptr;
    CTypeBase const* m_pAType = nullptr;
};
