#pragma once

// A call with named arguments: name := expression for inputs, name =>
// variable for outputs (either operator is accepted for any argument).
#include <list>
#include <vector>

#include "LogicToken.h"
#include "NamedItemRefOpFunc.h"

class LOGIC_COMPILER_API CNamedItemRefOpFuncFormal : public CNamedItemRefOpFunc {
public:
    struct FormalArgument : Argument {
        CLogicToken m_Name;
        CLogicToken m_Operator;
    };
    // A parameter and the argument given for it (null when omitted).
    struct ArgumentDefinitioAndInstance {
        CTypeFunction::FunctionArgument const* m_pDefinition = nullptr;
        FormalArgument const* m_pArgument = nullptr;
        bool m_bVariable = false;   // an entry for the variable-argument parameter
    };

    explicit CNamedItemRefOpFuncFormal(CLogicToken const& open);
    ~CNamedItemRefOpFuncFormal() override;

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override;

    bool SemanticCheckArguments(CLogicSemanticContext& context) override;
    bool CheckCompositeInputArguments(CLogicSemanticContext& context, CTypeBase const*& type) override;
    CExpr* GetEN() const override;
    CNamedItemRef const* GetENO(bool& invert) const override;
    CExpr* GetFirstInputArgumentThatIsNotEN() const override;
    bool GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const override;
    unsigned GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         FunctionArgumentLayout layout) const override;
    bool HasReferenceArguments() const override;
    void GenerateInvertedOutputOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                       FunctionArgumentLayout layout) const override;

    // One entry per parameter in signature order, then one per argument that
    // names the variable-argument parameter, in source order.
    void GetArgumentsInDefinitionOrder(std::vector<ArgumentDefinitioAndInstance>& entries) const;

private:
    bool ParseArguments(CLogicParseContextEx& context) override;
    bool ParseFormalArgument(CLogicParseContextEx& context);
    // What GeneratePushArgumentOpCodes will count, without emitting.
    unsigned CountPushedValues(FunctionArgumentLayout layout) const;

    std::list<FormalArgument> m_Arguments;
};
