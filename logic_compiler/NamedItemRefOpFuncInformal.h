#pragma once

// A call with positional arguments: the n-th expression goes to the n-th
// parameter, EN, ENO and the return value not counted.
#include <list>
#include <vector>

#include "NamedItemRefOpFunc.h"

class LOGIC_COMPILER_API CNamedItemRefOpFuncInformal : public CNamedItemRefOpFunc {
public:
    explicit CNamedItemRefOpFuncInformal(CLogicToken const& open);
    ~CNamedItemRefOpFuncInformal() override;

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override;

    bool SemanticCheckArguments(CLogicSemanticContext& context) override;
    bool CheckCompositeInputArguments(CLogicSemanticContext& context, CTypeBase const*& type) override;
    CExpr* GetEN() const override { return nullptr; }
    CNamedItemRef const* GetENO(bool& invert) const override
    {
        invert = false;
        return nullptr;
    }
    CExpr* GetFirstInputArgumentThatIsNotEN() const override;
    bool GetConstantInputArguments(CErrorLog& log, std::vector<CValue>& values) const override;
    unsigned GeneratePushArgumentOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         FunctionArgumentLayout layout) const override;
    bool HasReferenceArguments() const override;
    void GenerateInvertedOutputOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                       FunctionArgumentLayout layout) const override;

private:
    bool ParseArguments(CLogicParseContextEx& context) override;
    // The parameters after the last positional argument that a user
    // function or block still expects in its argument slots.
    void GetTrailingParameters(std::vector<CTypeFunction::FunctionArgument const*>& out) const;
    unsigned CountPushedValues(FunctionArgumentLayout layout) const;

    std::list<Argument> m_Arguments;
};
