#pragma once

// The error log and visible names of one semantic check; it also places
// compiler-generated variables in the innermost variable scope.
#include <utility>
#include <vector>

#include "ErrorLog.h"
#include "LogicCompilerExport.h"
#include "LogicScopeStack.h"
#include "VariableDeclaration.h"

class CExpr;
class CLogicToken;
class CNamedItem;
class CNamedItemRef;
class CTypeAndInitialValue;
class CTypeBase;
class CVariable;
class CVariableDeclarations;

class LOGIC_COMPILER_API CLogicSemanticContext : public CErrorLog, public CLogicScopeStack {
public:
    explicit CLogicSemanticContext(COutputLog* log);

    // Error 327 unless the checked expression gives a value: a type name
    // alone generates no code, so it cannot serve as an operand, condition,
    // bound or IL operand.
    bool RequireValue(CExpr const* expr);

    // Adds and allocates a variable in the innermost variable scope; null when none is visible.
    CVariable* AllocateVariable(CLogicToken const& name, CTypeAndInitialValue* type, int kind,
                                VariableDeclaration origin);
    // A numbered temporary of the type in the innermost variable scope; a new
    // reference to it (owned by the caller), or null (also when that scope is
    // a module's globals).
    CNamedItemRef* AllocateTemporaryVariable(CTypeBase const* type, CErrorLocationTextRange const& where,
                                             VariableDeclaration origin);
    // Error 392 with the formatted text (at most 255 characters).
    void LogInternalLogicError(CErrorLocationTextRange const& where, char const* format, ...)
        __attribute__((format(printf, 3, 4)));

    CLogicScopeStack& ScopeStack() { return *this; }

    // While a list is given, every reference that the check registers with an
    // item is appended to it too.
    using ReferenceList = std::vector<std::pair<CNamedItem*, CNamedItemRef*>>;
    void RecordReferencesInto(ReferenceList* list) { m_pRecordedReferences = list; }
    void NoteReference(CNamedItem* item, CNamedItemRef* ref)
    {
        if (m_pRecordedReferences != nullptr)
            m_pRecordedReferences->emplace_back(item, ref);
    }

private:
    CVariableDeclarations* FindVariableScope() const;

    ReferenceList* m_pRecordedReferences = nullptr;
};
