#pragma once

// A call with positional arguments: the n-th expression goes to the n-th
// parameter, EN, ENO and the return value not counted.
#include <vector>

#include "NamedItemRefOpFuncArguments.h"

class LOGIC_COMPILER_API CNamedItemRefOpFuncInformal
    : public CNamedItemRefOpFuncArguments<CNamedItemRefOpFunc::Argument> {
public:
    explicit CNamedItemRefOpFuncInformal(CLogicToken const& open);

    void GetDeclaration(CTextOutput& out, bool useItemName) const override;

    bool SemanticCheckArguments(CLogicSemanticContext& context) override;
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

private:
    // An empty list "()", else the arguments as the base class parses them.
    bool ParseArguments(CLogicParseContextEx& context) override;
    bool ParseArgument(CLogicParseContextEx& context) override;
    // The parameters after the last positional argument that a user
    // function or block still expects in its argument slots.
    void GetTrailingParameters(std::vector<CTypeFunction::FunctionArgument const*>& out) const;
    unsigned CountPushedValues(FunctionArgumentLayout layout) const;
};
