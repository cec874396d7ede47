/*
 * Owns the argument records of a call and answers what a plain walk over them can tell: cost,
 * located variables, the composite type that decides a result, and whether variables are written.
 * Parsing in the derived class fills the list, the semantic check then sets each record's
 * definition, type and reference, and code generation reads them. Queries on definitions or
 * references are therefore meaningful only after that check.
 */
#pragma once

// The argument list of a call, held as records of one kind: positional calls
// keep plain argument records, formal calls records with the parameter name
// and operator written. Everything that only walks the records, whatever
// their kind, is done here.
#include <list>

#include "Expr.h"
#include "NamedItemRefOpFunc.h"

template <class TArgument>
class CNamedItemRefOpFuncArguments : public CNamedItemRefOpFunc {
public:
    using CNamedItemRefOpFunc::CNamedItemRefOpFunc;

    ~CNamedItemRefOpFuncArguments() override
    {
        // The expression and the output temporary belong to the record, which has no destructor of
        // its own; definition, type and reference are borrowed and stay untouched.
        for (TArgument& argument : m_Arguments) {
            delete argument.m_pExpr;
            delete argument.m_pOutputTemporary;
        }
    }

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override
    {
        for (TArgument& argument : m_Arguments)
            argument.m_pExpr->EnumerateDirectlyLocatedVariables(list);
    }

    unsigned GetComplexity() const override
    {
        // The call itself costs 1, so two arguments of complexity 1 and 3 give 5.
        unsigned complexity = 1;
        for (TArgument const& argument : m_Arguments)
            complexity += argument.m_pExpr->GetComplexity();
        return complexity;
    }

    // The type of the first composite or pointer input that decides the
    // result type, else null.
    bool CheckCompositeInputArguments(CLogicSemanticContext&, CTypeBase const*& type) override
    {
        type = nullptr;
        for (TArgument const& argument : m_Arguments) {
            // A record that found no parameter or failed its check can have a null definition or
            // type, so both are tested before use.
            if (argument.m_pDefinition == nullptr || argument.m_pType == nullptr ||
                !argument.m_pDefinition->IsPassByValue() || !argument.m_pDefinition->m_bResultTypeArgument)
                continue;
            ElementaryType const code = argument.m_pType->GetElementaryType();
            if (code == ET_COMPOSITE || code == ET_POINTER) {
                type = argument.m_pType;
                break;
            }
        }
        return true;
    }

    bool HasReferenceArguments() const override
    {
        for (TArgument const& argument : m_Arguments)
            if (argument.m_pReference != nullptr)
                return true;
        return false;
    }

    void GenerateOutputStoreOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                    FunctionArgumentLayout layout) const override
    {
        if (m_pENTemporary == nullptr) {
            for (TArgument const& argument : m_Arguments)
                StoreOutput(options, list, layout, argument);
            return;
        }
        // Outputs that do not depend on EN, such as ENO, are stored ahead of the test; inside it
        // they would be skipped when EN is FALSE. For Q and ENO of a user function, ENO is stored
        // first, then the test encloses Q.
        for (TArgument const& argument : m_Arguments)
            if (!IsDeliveredOnlyWhenEnabled(argument))
                StoreOutput(options, list, layout, argument);
        GenerateENTestBeforeOutputs(options, list);
        for (TArgument const& argument : m_Arguments)
            if (IsDeliveredOnlyWhenEnabled(argument))
                StoreOutput(options, list, layout, argument);
        GenerateENTestAfterOutputs(list);
    }

protected:
    bool OutputsWaitForEN() const override
    {
        if (GetEN() == nullptr)
            return false;
        for (TArgument const& argument : m_Arguments)
            if (IsDeliveredOnlyWhenEnabled(argument))
                return true;
        return false;
    }

    // In the order written. List nodes keep their address as records are added, so pointers to a
    // record stay valid.
    std::list<TArgument> m_Arguments;
};
