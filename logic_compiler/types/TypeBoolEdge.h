#pragma once

// BOOL R_EDGE / BOOL F_EDGE: an edge-detecting BOOL kept as three BOOL
// members, Q (the detected edge) at 0, CLK (the input) at 1 and M (the
// previous input) at 2. M starts TRUE for a falling edge so that the first
// run does not report one. It must keep its value between runs.
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeStructBase.h"

class LOGIC_COMPILER_API CTypeBoolEdge : public CTypeStructBase {
public:
    CTypeBoolEdge(CLogicToken const& name, bool rising);
    ~CTypeBoolEdge() override;

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    unsigned CalculateMemberOffsets() override;
    unsigned GetSize() const override { return 3; }
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return ET_COMPOSITE; }
    NamedItemType GetNamedItemType() const override { return NamedItemStructureType; }
    CTypeAndInitialValue* GetMemberType(std::string const& name) const override;
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    bool RequiresNonVolatileStorage() const override { return true; }

    bool IsRisingEdge() const { return m_bRising; }
    // type as an edge, null when it is none. Code generation asks this of
    // every variable it reads or writes: a type that is not composite is
    // answered without a cast across the virtual base.
    static CTypeBoolEdge const* Of(CTypeBase const* type)
    {
        return type != nullptr && type->GetElementaryType() == ET_COMPOSITE ? dynamic_cast<CTypeBoolEdge const*>(type)
                                                                             : nullptr;
    }

private:
    bool m_bRising;
    CTypeAndInitialValue* m_pBool;       // BOOL
    CTypeAndInitialValue* m_pBoolTrue;   // BOOL := TRUE
};
