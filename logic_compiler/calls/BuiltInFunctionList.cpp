/*
 * Creates built-in functions and function blocks, enters them in a name map and owns their types.
 * A declaration makes a type pair, keeps it in m_Types, and then offers the named item to the map,
 * which refuses a name already taken. The caller gets back an object to fill with parameters or
 * members, and that object stays valid until Clear even if the name was refused. Clear takes the
 * parts down in dependency order and leaves the list empty.
 */
#include "BuiltInFunctionList.h"

#include "BuiltInFunction.h"
#include "BuiltInFunctionBlock.h"
#include "TypeAndInitialValue.h"
#include "TypeFunction.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "VariableDeclarations.h"

CBuiltInFunctionList::~CBuiltInFunctionList() { Clear(); }

// Makes the type and the named item, and returns the type without its parameters. A null
// replacement means that the function is not deprecated; the pointer decides this, not the text.
CTypeFunction* CBuiltInFunctionList::AddFunctionItem(char const* name, std::string const* replacement,
                                                     unsigned int minimumBuild, NamedItemType kind,
                                                     unsigned char group, unsigned char id, char const* helpPath)
{
    auto* function = new CTypeFunction(std::string(name), false);
    auto* pair = new CTypeAndInitialValue(function, CErrorLocationTextRange(), nullptr);
    // The list owns the pair from here on, whether or not the item gets into the map.
    m_Types.push_back(pair);
    auto* item = new CBuiltInFunction(name, minimumBuild, CErrorLocationTextRange(), pair, kind, group, id, helpPath);
    if (replacement != nullptr)
        item->SetDeprecated(*replacement);
    // A duplicate item can be deleted at once, because the caller is given the type, which m_Types
    // keeps. A block differs: there the caller is given the item itself.
    if (!m_Items.AddItemToNameMap(item))
        delete item;
    return function;
}

CTypeFunction* CBuiltInFunctionList::AddFunction(char const* name, unsigned int minimumBuild, NamedItemType kind,
                                                 unsigned char group, unsigned char id, char const* helpPath)
{
    return AddFunctionItem(name, nullptr, minimumBuild, kind, group, id, helpPath);
}

CTypeFunction* CBuiltInFunctionList::AddDeprecatedFunction(char const* name, std::string const& replacement,
                                                           unsigned int minimumBuild, NamedItemType kind,
                                                           unsigned char group, unsigned char id, char const* helpPath)
{
    return AddFunctionItem(name, &replacement, minimumBuild, kind, group, id, helpPath);
}

CBuiltInFunctionBlock* CBuiltInFunctionList::AddFunctionBlockItem(std::string const& name,
                                                                  std::string const* replacement,
                                                                  unsigned int minimumBuild, unsigned char group,
                                                                  unsigned char id, char const* helpPath)
{
    // The block type and the item share these declarations, and the item deletes them.
    auto* vars = new CVariableDeclarations(ScopeFunctionBlock);
    auto* blockType = new CTypeFunctionBlockBuiltIn(name, minimumBuild, vars, group, id, helpPath);
    auto* pair = new CTypeAndInitialValue(blockType, CErrorLocationTextRange(), nullptr);
    m_Types.push_back(pair);
    auto* item = new CBuiltInFunctionBlock(name, minimumBuild, pair, blockType, vars);
    // EN and ENO go in before the block is returned, so they come ahead of the members that the
    // caller adds.
    item->AddENandENO();
    if (replacement != nullptr)
        item->SetDeprecated(*replacement);
    if (!m_Items.AddItemToNameMap(item)) {
        // The first declaration stays; this one is still filled by the caller.
        m_Retired.push_back(item);
    }
    return item;
}

CBuiltInFunctionBlock* CBuiltInFunctionList::AddFunctionBlock(std::string const& name, unsigned int minimumBuild,
                                                              unsigned char group, unsigned char id,
                                                              char const* helpPath)
{
    return AddFunctionBlockItem(name, nullptr, minimumBuild, group, id, helpPath);
}

CBuiltInFunctionBlock* CBuiltInFunctionList::AddDeprecatedFunctionBlock(std::string const& name,
                                                                        std::string const& replacement,
                                                                        unsigned int minimumBuild, unsigned char group,
                                                                        unsigned char id, char const* helpPath)
{
    return AddFunctionBlockItem(name, &replacement, minimumBuild, group, id, helpPath);
}

// Pointers returned by the Add methods are invalid after this. The lists are emptied as well, so
// the destructor can run after an explicit call without deleting anything twice.
void CBuiltInFunctionList::Clear()
{
    // Items refer to the type pairs, so the items go first. The retired blocks are not in the map
    // and need a loop of their own.
    m_Items.ClearNamedItemMap();
    for (CNamedItem* item : m_Retired)
        delete item;
    m_Retired.clear();
    for (CTypeAndInitialValue* type : m_Types)
        delete type;
    m_Types.clear();
}
