#pragma once

// A call with named arguments: name := expression for inputs, name =>
// variable for outputs (either operator is accepted for any argument).
#include <vector>

#include "NamedItemRefOpFuncArguments.h"

class LOGIC_COMPILER_API CNamedItemRefOpFuncFormal
    : public CNamedItemRefOpFuncArguments<CNamedItemRefOpFunc::FormalArgument> {
public:
    // A parameter and the argument given for it (null when omitted).
    struct ArgumentDefinitioAndInstance {
        CTypeFunction::FunctionArgument const* m_pDefinition = nullptr;
        FormalArgument const* m_pArgument = nullptr;
        bool m_bVariable = false;   // an entry for the variable-argument parameter
    };

    explicit CNamedItemRefOpFuncFormal(CLogicToken const& open);

    void GetDeclaration(CTextOutput& out, bool useItemName) const override;

    bool SemanticCheckArguments(CLogicSemanticContext& context) override;
    CExpr* GetEN() const override;
    CNamedItemRef const* GetENO(bool& invert) const override;
    CExpr* GetFirstInputArgumentThatIsNotEN() const override;
    bool GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const override;
    unsigned GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         FunctionArgumentLayout layout) const override;

    // One entry per parameter in signature order, then one per argument that
    // names the variable-argument parameter, in source order.
    void GetArgumentsInDefinitionOrder(std::vector<ArgumentDefinitioAndInstance>& entries) const;

private:
    bool ParseArgument(CLogicParseContextEx& context) override;
    // The entries that a call with this layout pushes, in push order.
    void GetPushedEntries(FunctionArgumentLayout layout, std::vector<ArgumentDefinitioAndInstance>& entries) const;
    // What GeneratePushArgumentOpCodes will count, without emitting.
    unsigned CountPushedValues(FunctionArgumentLayout layout) const;
};
