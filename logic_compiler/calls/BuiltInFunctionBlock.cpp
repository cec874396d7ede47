/*
 * Builds the type and variables of a function block that the virtual machine executes. The Add
 * methods wrap a name and a type into a declaration and allocate its storage at once in the shared
 * variable list, so the order of the calls is the order of the members. SetFunctionDefinition then
 * derives the call signature and the instance structure from that list and fixes the layout, so it
 * has to come after the last member.
 */
#include "BuiltInFunctionBlock.h"

#include "BuiltInTypes.h"
#include "LogicSemanticContext.h"
#include "LogicToken.h"
#include "OutputLog.h"
#include "TypeAndInitialValue.h"
#include "TypeBoolEdge.h"
#include "TypeDerived.h"
#include "TypeElementaryInitialValue.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "TypeGeneric.h"
#include "TypeString.h"
#include "Value.h"
#include "VariableDeclarations.h"

CBuiltInFunctionBlock::CBuiltInFunctionBlock(std::string const& name, unsigned int minimumBuild,
                                             CTypeAndInitialValue* type, CTypeFunctionBlockBuiltIn* blockType,
                                             CVariableDeclarations* vars)
    : CNamedItem(name, minimumBuild, CErrorLocationTextRange(), type, NamedItemBuiltInFunctionBlockType),
      m_pBlockType(blockType), m_pVars(vars)
{
}

// Deletes the declarations alone. The type pair, which holds the block type, stays with the list
// that created it.
CBuiltInFunctionBlock::~CBuiltInFunctionBlock() { delete m_pVars; }

namespace {

// A member's initial value is a constant; folding it here gives the
// instance data and the parameter defaults their bytes without a compile.
CTypeAndInitialValue* Folded(CTypeAndInitialValue* pair)
{
    // Messages from the check go to this local log and are dropped when the function returns. The
    // same pointer comes back, so a call can wrap the new pair in place.
    COutputLogToString log;
    CLogicSemanticContext context(&log);
    pair->SemanticCheckInitialValue(context);
    return pair;
}

} // namespace

// Common end of the Add methods for ordinary members. It marks them DeclaredBuiltInMember, whereas
// EN and ENO are added directly under DeclaredENENO and can so be told apart.
void CBuiltInFunctionBlock::AddMember(char const* name, CTypeAndInitialValue* type, int section)
{
    m_pVars->AddVariableAndAllocateStorage(CLogicToken(name, CErrorLocationTextRange()), type, section,
                                           DeclaredBuiltInMember);
}

// EN starts as TRUE, so a block is enabled unless something is written to EN. ENO gets no initial
// value.
void CBuiltInFunctionBlock::AddENandENO()
{
    CLogicToken const en("EN", CErrorLocationTextRange());
    CLogicToken const eno("ENO", CErrorLocationTextRange());
    CTypeBase const* boolType = CBuiltInTypes::GetElementaryType(ET_BOOL);
    m_pVars->AddVariableAndAllocateStorage(
        en,
        Folded(new CTypeAndInitialValue(new CTypeDerived(boolType, en), CErrorLocationTextRange(),
                                        new CTypeElementaryInitialValue(CValue(true), CErrorLocationTextRange()))),
        LogicKeyword_VAR_INPUT, DeclaredENENO);
    m_pVars->AddVariableAndAllocateStorage(
        eno, new CTypeAndInitialValue(new CTypeDerived(boolType, eno), CErrorLocationTextRange(), nullptr),
        LogicKeyword_VAR_OUTPUT, DeclaredENENO);
}

void CBuiltInFunctionBlock::AddVariable(char const* name, ElementaryType type, int section)
{
    CLogicToken const token(name, CErrorLocationTextRange());
    AddMember(name,
              new CTypeAndInitialValue(new CTypeDerived(CBuiltInTypes::GetElementaryType(type), token),
                                       CErrorLocationTextRange(), nullptr),
              section);
}

// The initial value must be a constant that suits the type, since it is folded here and not during
// a compile.
void CBuiltInFunctionBlock::AddInitialisedVariable(char const* name, ElementaryType type, int section,
                                                   CValue const& initial)
{
    CLogicToken const token(name, CErrorLocationTextRange());
    AddMember(name,
              Folded(new CTypeAndInitialValue(new CTypeDerived(CBuiltInTypes::GetElementaryType(type), token),
                                              CErrorLocationTextRange(),
                                              new CTypeElementaryInitialValue(initial, CErrorLocationTextRange()))),
              section);
}

// The type is a category such as ET_ANY_INT, so it goes into a CTypeGeneric and not into a type
// derived from an elementary one.
void CBuiltInFunctionBlock::AddGenericVariable(char const* name, ElementaryType generic, int section)
{
    AddMember(name, new CTypeAndInitialValue(new CTypeGeneric(generic), CErrorLocationTextRange(), nullptr), section);
}

// The keyword token and the wide flag are both taken from wide, which keeps the type's spelling
// and its character width in agreement.
void CBuiltInFunctionBlock::AddStringVariable(char const* name, int length, bool wide, int section)
{
    CLogicToken const keyword(wide ? "WSTRING" : "STRING", CErrorLocationTextRange());
    AddMember(name,
              new CTypeAndInitialValue(new CTypeString(static_cast<unsigned>(length), keyword, wide),
                                       CErrorLocationTextRange(), nullptr),
              section);
}

void CBuiltInFunctionBlock::AddBoolEdgeVariable(char const* name, bool rising, int section)
{
    auto* edge = new CTypeBoolEdge(CLogicToken(name, CErrorLocationTextRange()), rising);
    edge->GetSize();   // lays the detector's members out now
    AddMember(name, new CTypeAndInitialValue(edge, CErrorLocationTextRange(), nullptr), section);
}

// Takes over the type of the given pair but not its initial value. A new pair is made for the
// member, so the caller's pair is not handed on.
void CBuiltInFunctionBlock::AddTypedVariable(char const* name, CTypeAndInitialValue const* type, int section)
{
    CLogicToken const token(name, CErrorLocationTextRange());
    AddMember(name, new CTypeAndInitialValue(new CTypeDerived(type->GetType(), token), CErrorLocationTextRange(), nullptr),
              section);
}

void CBuiltInFunctionBlock::SetFunctionDefinition()
{
    // Both definitions are written into the block type before GetSize is called, because the size
    // depends on the members they bring.
    m_pVars->GetFunctionDefinition(m_pBlockType);
    m_pVars->GetStructDefinition(m_pBlockType);
    // Lay the members out now, while the list is filled under its lock: the
    // layout is otherwise computed on first use, and compilations on several
    // threads would write it at once.
    m_pBlockType->GetSize();
}
