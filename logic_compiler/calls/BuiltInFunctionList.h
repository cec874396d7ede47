#pragma once

// A named collection of built-in functions and function blocks that can be
// pushed on a scope stack. Subclasses (the standard library, the host's
// function lists) fill it on first use and then push its map. The lists are
// process-wide: once filled, compilations on any thread only read them, and
// their items record no references (the map is marked shared; each
// compilation records its own references, CSharedItemReferences).
#include <list>
#include <string>

#include "LogicCompilerExport.h"
#include "NamedItem.h"
#include "NamedItemMap.h"

class CBuiltInFunctionBlock;
class CLogicScopeStack;
class CTypeAndInitialValue;
class CTypeFunction;

class LOGIC_COMPILER_API CBuiltInFunctionList {
public:
    CBuiltInFunctionList() { m_Items.MarkShared(); }
    CBuiltInFunctionList(CBuiltInFunctionList const&) = delete;
    CBuiltInFunctionList& operator=(CBuiltInFunctionList const&) = delete;
    virtual ~CBuiltInFunctionList();

    virtual void AddToScopeStack(CLogicScopeStack& stack) = 0;

    // Declares a function; the caller adds its parameters to the returned
    // type. A name already declared keeps its first definition.
    CTypeFunction* AddFunction(char const* name, unsigned int minimumBuild, NamedItemType kind, unsigned char group,
                               unsigned char id, char const* helpPath);
    CTypeFunction* AddDeprecatedFunction(char const* name, std::string const& replacement, unsigned int minimumBuild,
                                         NamedItemType kind, unsigned char group, unsigned char id,
                                         char const* helpPath);
    // Declares a function block with EN and ENO; the caller adds the members
    // and calls SetFunctionDefinition.
    CBuiltInFunctionBlock* AddFunctionBlock(std::string const& name, unsigned int minimumBuild, unsigned char group,
                                            unsigned char id, char const* helpPath);
    CBuiltInFunctionBlock* AddDeprecatedFunctionBlock(std::string const& name, std::string const& replacement,
                                                      unsigned int minimumBuild, unsigned char group, unsigned char id,
                                                      char const* helpPath);
    // Deletes every item and type.
    void Clear();

    CNamedItemMap& GetNamedItemMap() { return m_Items; }

protected:
    CTypeFunction* AddFunctionItem(char const* name, std::string const* replacement, unsigned int minimumBuild,
                                   NamedItemType kind, unsigned char group, unsigned char id, char const* helpPath);
    CBuiltInFunctionBlock* AddFunctionBlockItem(std::string const& name, std::string const* replacement,
                                                unsigned int minimumBuild, unsigned char group, unsigned char id,
                                                char const* helpPath);

    CNamedItemMap m_Items;
    std::list<CTypeAndInitialValue*> m_Types;
    // Blocks declared under a name already taken: kept alive for the caller
    // that fills them, never entered in the map.
    std::list<CNamedItem*> m_Retired;
};
