#pragma once

// A list of debug bindings, "target := source" separated by ";", parsed for
// compilation: each target is a variable expression of a running program,
// each source a logic expression that becomes a standalone expression of a
// module map. The list is filled by parsing, then takes expression ids, is
// checked, and hands its sources to the module map, in that order.
//
//     bindings: binding { ";" binding }
//     binding:  variable-expression ":=" expression
//
// An empty text (whitespace and comments only) is an empty list.
#include "PropertyModelExport.h"

#include "ValueType.h"

#include <string>
#include <vector>

class CDebugExpr;
class CDirectlyLocatedReferenceList;
class CExpr;
class CLogicIdGenerator;
class CLogicModuleMap;
class CLogicParseContextEx;
class CLogicSemanticContext;

class PROPERTY_MODEL_API CDebugBindings {
public:
    struct Binding {
        CDebugExpr* m_pTarget = nullptr;   // one reference held
        CExpr* m_pSource = nullptr;        // owned
        ElementaryType m_ResultType = ET_UNDEFINED;
        unsigned int m_ExpressionId = 0;
        bool m_bChecked = false;
    };

    CDebugBindings() = default;
    CDebugBindings(CDebugBindings const&) = delete;
    CDebugBindings& operator=(CDebugBindings const&) = delete;
    ~CDebugBindings();

    // An empty text gives true and a null result; otherwise a new list that
    // must reach the end of the text. On failure the result is null, false.
    static bool ParseNewDebugBindings(CLogicParseContextEx& context, CDebugBindings*& result);
    // Clears the list and parses one or more bindings separated by ";".
    bool ParseDebugBindings(CLogicParseContextEx& context);
    // One binding, appended with id 0 and not checked.
    bool ParseBinding(CLogicParseContextEx& context);
    // Releases every target and deletes every source.
    void Clear();

    std::vector<Binding> const& GetBindings() const { return m_Bindings; }

    // Every source expression adds the tags it refers to.
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    // Every binding takes the generator's next expression id.
    void AllocateUniqueExpressionIds(CLogicIdGenerator& ids);
    // Checks every source, even after one failed, recording each outcome and
    // result type; true when all passed.
    bool SemanticCheckSourceExpressions(CLogicSemanticContext& context);
    // Adds every source as a standalone expression under name and its id.
    // The list keeps the sources: it must outlive the map's use of them.
    void AddExpressionsToModuleMap(std::string const& name, CLogicModuleMap& map);

private:
    std::vector<Binding> m_Bindings;
};
