/*
 * Turns one declaration line, with one or more names and a shared type, into CVariable objects.
 * ParseDeclaration collects the names, their tag references and the type, then derives each
 * allocation from section kind and scope. SemanticCheckType compares the declared type with the
 * types of the tags, so the references handed out by EnumerateDirectlyLocatedVariables have to be
 * resolved before it runs. CheckVariableNamesAndAddToNameMap then makes the variables and enters
 * them in the map.
 */
#include "VariableDeclaration.h"

#include <strings.h>

#include "DirectlyLocatedReference.h"
#include "DirectlyLocatedReferenceList.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemMap.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeDeclarations.h"
#include "Variable.h"
#include "VariableDeclarations.h"

CVariableDeclaration::CVariableDeclaration(int kind, VarQualifier qualifier, VariableDeclaration origin)
    : m_Kind(kind), m_Qualifier(qualifier), m_Origin(origin)
{
}

// The type is owned, whether it came from parsing or from SetType, so nothing else may delete it.
CVariableDeclaration::~CVariableDeclaration() { delete m_pType; }

void CVariableDeclaration::AddName(CLogicToken const& name, VariableAllocation allocation)
{
    VariableName entry;
    entry.m_Name = name;
    entry.m_Allocation = allocation;
    m_Names.push_back(std::move(entry));
}

// Returns false when the line cannot be followed as far as the type, with the offending token put
// back for the caller. A true result does not promise a type: m_pType may still be null.
bool CVariableDeclaration::ParseDeclaration(CLogicParseContextEx& context, CLogicToken& current,
                                            VarDeclarationScope scope)
{
    context.ReplaceToken(std::move(current));
    CLogicToken token;
    for (;;) {
        context.GetToken(token);
        // The missing name is reported but parsing goes on: ":" stays in token, so the test after
        // the loop passes and the type is still read.
        if (token.Type() == ':') {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_EXPECTED_VARIABLE_NAME, ":");
            break;
        }
        if (token.Type() == ',') {
            context.LogError(token.Location(), g_LogicCompilerModule, LC_MSG_EXPECTED_VARIABLE_NAME, ",");
            continue;
        }
        if (!token.IsAnyIdentifier()) {
            context.LogUnexpectedTokenError(token, "Variable Name");
            context.ReplaceToken(std::move(token));
            return false;
        }
        VariableName entry;
        entry.m_Name = token;
        context.GetCurrentComment(entry.m_Comment);
        CLogicToken next;
        context.GetToken(next);
        // The name has to be in the list before an AT clause is parsed, since ParseTagReference
        // fills in m_Names.back().
        m_Names.push_back(std::move(entry));
        if (next.Type() == LogicKeyword_AT) {
            if (!ParseTagReference(context))
                return false;
        } else {
            context.ReplaceToken(std::move(next));
        }
        context.GetToken(token);
        if (token.Type() != ',')
            break;
    }
    if (token.Type() != ':') {
        context.LogUnexpectedTokenError(token, ":");
        context.ReplaceToken(std::move(token));
        return false;
    }
    m_pType = CTypeDeclarations::ParseTypeAndInitialValueDeclaration(context);
    // Allocation waits for the type because GetVarAllocation depends on it; a name with a tag is
    // directly located whatever the section.
    if (m_pType != nullptr)
        for (VariableName& name : m_Names)
            name.m_Allocation = name.m_bDirectlyLocated ? AllocDirectlyLocated : GetVarAllocation(scope);
    return true;
}

bool CVariableDeclaration::ParseTagReference(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == '%') {
        CLogicToken next;
        context.GetToken(next);
        context.LogUnexpectedTokenError(next, "tag reference");
        context.ReplaceToken(std::move(next));
        return false;
    }
    // A string without the leading "%" is reported yet still taken as the reference, so the rest
    // of the line can be parsed.
    if (token.Type() == LogicTokenString || token.Type() == LogicTokenWString) {
        context.LogMissingTokenBeforeError(token, "%");
    } else if (token.Type() != LogicTokenTagReference) {
        context.LogUnexpectedTokenError(token, "%");
        context.ReplaceToken(std::move(token));
        return false;
    }
    VariableName& name = m_Names.back();
    name.m_bDirectlyLocated = true;
    name.m_pReference = std::make_shared<CDirectlyLocatedReference>();
    name.m_pReference->SetTagReferenceToken(token);
    name.m_TagReferenceLocation = token.Location();
    return true;
}

// Chooses the storage from section, scope and type. In a function an INT input is a stack value,
// while a composite one is a stack reference whose slot holds an address. Elsewhere an input is a
// local argument unless its type code is above 39. A global goes to constant memory for CONSTANT
// and CONSTANT VOLATILE alike. With no type set, the type code is ET_UNDEFINED.
VariableAllocation CVariableDeclaration::GetVarAllocation(VarDeclarationScope scope) const
{
    ElementaryType const type = m_pType != nullptr ? m_pType->GetType()->GetElementaryType() : ET_UNDEFINED;
    switch (m_Kind) {
    case LogicKeyword_VAR:
        return scope == ScopeFunction || scope == ScopeCodeBlock ? AllocTemporary : AllocLocal;
    case LogicKeyword_VAR_INPUT:
        if (scope == ScopeFunction)
            return type == ET_COMPOSITE ? AllocStackReference : AllocStackValue;
        return type > 39 ? AllocStackValue : AllocLocalArgument;
    case LogicKeyword_VAR_OUTPUT:
        return scope == ScopeFunction ? AllocStackReference : AllocLocalArgument;
    case LogicKeyword_VAR_IN_OUT:
        return AllocStackReference;
    case VarKindFunctionResult:
        return type == ET_COMPOSITE ? AllocStackReference : AllocStackValue;
    case LogicKeyword_VAR_TEMP:
        return AllocTemporary;
    case LogicKeyword_VAR_EXTERNAL:
        return AllocExternal;
    case LogicKeyword_VAR_GLOBAL:
        return IsDeclaredConstant() ? AllocGlobalConstant : AllocGlobal;
    default:
        return AllocNone;
    }
}

bool CVariableDeclaration::MatchesAnyName(std::string const& name) const
{
    // Case is ignored, so Motor and MOTOR are the same name.
    for (VariableName const& entry : m_Names)
        if (strcasecmp(entry.m_Name.Text().c_str(), name.c_str()) == 0)
            return true;
    return false;
}

void CVariableDeclaration::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    // The list is given raw pointers while the names keep the shared ownership, so this
    // declaration must stay alive as long as the pointers are used.
    for (VariableName const& name : m_Names)
        if (name.m_pReference != nullptr)
            list.AddDirectlyLocatedReference(name.m_pReference.get());
}


// Needs a non-null m_pType. Once the type itself has passed, a name that fails does not end the
// loop, so one call can report errors for several names.
bool CVariableDeclaration::SemanticCheckType(CLogicSemanticContext& context, VarDeclarationScope)
{
    if (!m_pType->SemanticCheckType(context))
        return false;
    bool ok = true;
    CTypeBase const* type = m_pType->GetType();
    for (VariableName const& name : m_Names) {
        if (name.m_bDirectlyLocated) {
            // An unresolved reference has been reported by the tag lookup.
            CTypeAndInitialValue const* tag = name.m_pReference != nullptr ? name.m_pReference->GetType() : nullptr;
            if (tag == nullptr) {
                ok = false;
                continue;
            }
            // The direction matters: the declared type must be able to take the tag's type. A tag
            // type that is assignable but not the same brings only the warning below.
            if (type->CanAssignFrom(tag->GetType()) == TypeNotAssignable) {
                context.LogError(name.m_TagReferenceLocation, g_LogicCompilerModule, LC_MSG_TAG_TYPE_NOT_COMPATIBLE,
                                 name.m_pReference->GetTagName().c_str(), tag->GetType()->GetAbbreviatedTypeName().c_str(),
                                 type->GetAbbreviatedTypeName().c_str());
                ok = false;
                continue;
            }
            // The variable takes the tag's type, not the one written: code
            // that counts on the declared type would compute otherwise.
            if (!type->IsSameType(tag->GetType()))
                context.LogWarning(name.m_TagReferenceLocation, g_LogicCompilerModule, LC_MSG_TAG_TYPE_TAKEN,
                                   name.m_pReference->GetTagName().c_str(),
                                   tag->GetType()->GetAbbreviatedTypeName().c_str(),
                                   type->GetAbbreviatedTypeName().c_str());
            // The parser accepts an AT clause in any section; the limit to VAR and VAR_GLOBAL is
            // enforced here.
            if (m_Kind != LogicKeyword_VAR && m_Kind != LogicKeyword_VAR_GLOBAL) {
                context.LogError(name.m_TagReferenceLocation, g_LogicCompilerModule, LC_MSG_TAG_SECTION,
                                 name.m_pReference->GetTagName().c_str());
                ok = false;
                continue;
            }
        }
        // Such a type may live in a program's VAR section, which gives AllocLocal, but not in a
        // function's, where VAR becomes AllocTemporary. Stack slots and tags are refused as well.
        bool const volatileStorage = name.m_Allocation == AllocTemporary || name.m_Allocation == AllocStackValue ||
                                     name.m_Allocation == AllocStackReference ||
                                     name.m_Allocation == AllocDirectlyLocated;
        if (type->RequiresNonVolatileStorage() && volatileStorage) {
            context.LogError(m_Names.front().m_Name.Location(), g_LogicCompilerModule, LC_MSG_NON_VOLATILE_REQUIRED,
                             type->GetAbbreviatedTypeName().c_str());
            ok = false;
        }
    }
    // An external names storage that a global defines, so it cannot bring an initial value of its
    // own. This is tested only when the names have passed.
    if (ok && m_Kind == LogicKeyword_VAR_EXTERNAL && m_pType->HasInitialValue()) {
        context.LogError(m_pType->GetAssignOperatorLocation(), g_LogicCompilerModule, LC_MSG_EXTERNAL_INITIALISED);
        return false;
    }
    return ok;
}

bool CVariableDeclaration::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    // Without a type there is no initial value to check, which counts as success.
    if (m_pType == nullptr)
        return true;
    m_pType->GetSize();
    return m_pType->SemanticCheckInitialValue(context);
}

bool CVariableDeclaration::CheckVariableNamesAndAddToNameMap(CLogicSemanticContext& context, CNamedItemMap* map)
{
    bool ok = true;
    for (VariableName const& name : m_Names) {
        if (name.m_Name.IsReservedWord()) {
            context.LogError(name.m_Name.Location(), g_LogicCompilerModule, LC_MSG_RESERVED_VARIABLE_NAME,
                             name.m_Name.Text().c_str());
            continue;
        }
        // A name whose tag was not resolved gets no variable, because SetDirectlyLocated below
        // needs the tag's type.
        if (name.m_bDirectlyLocated && (name.m_pReference == nullptr || name.m_pReference->GetType() == nullptr))
            continue;
        // A map that is a CVariableDeclarations supplies the variable itself; for another map a
        // new one is made. Only plain CONSTANT sets the constant flag, so a CONSTANT VOLATILE
        // variable is read-only while GetConstantValue still refuses it.
        auto* owner = dynamic_cast<CVariableDeclarations*>(map);
        CVariable* variable =
            owner != nullptr
                ? owner->TakeVariable(name.m_Name, name.m_Comment, this, name.m_Allocation, m_Qualifier == QualifierConstant)
                : new CVariable(name.m_Name, name.m_Comment, this, name.m_Allocation, m_Qualifier == QualifierConstant);
        // A variable located at a tag takes the tag's type, address and read-only flag.
        if (name.m_bDirectlyLocated)
            variable->SetDirectlyLocated(name.m_pReference->GetType(), name.m_pReference->GetAddress(),
                                         name.m_pReference->IsReadOnly());
        // A failed add is remembered but does not stop the loop, so the remaining names are still
        // entered.
        if (!map->AddItemToNameMap(context, variable))
            ok = false;
    }
    return ok;
}
