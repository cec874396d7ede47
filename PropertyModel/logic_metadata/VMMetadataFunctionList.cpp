/*
 * Fills a declaration list once, on first use, and turns the rows of the derived lists into
 * functions and function blocks. AddToScopeStack goes through FillOnce, which runs the derived
 * class's fill step under a lock if the map is still empty. That step calls DeclareFunction or
 * DeclareFunctionBlock for its rows. Afterwards compilations share the same map.
 */
#include "VMMetadataFunctionList.h"

#include "BuiltInFunctionBlock.h"
#include "CompileArena.h"
#include "LogicScopeStack.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "Value.h"
#include "ZVTimeInterval.h"

VMMetadataFunctionList::~VMMetadataFunctionList() = default;

void VMMetadataFunctionList::AddToScopeStack(CLogicScopeStack& stack)
{
    // The lock covers the filling only and is already released when the map is pushed.
    stack.PushScope(FillOnce());
}

// Returns a pointer to the list's own map, so the list must outlive its users.
CNamedItemMap* VMMetadataFunctionList::FillOnce()
{
    // Taken before the test for emptiness, so that a second thread waits for the first to finish
    // filling and then finds the map filled. The mutex is not recursive: a fill step that came
    // back here would lock up.
    std::lock_guard<std::mutex> const lock(m_FillLock);
    if (m_Items.IsNameMapEmpty()) {
        // The list outlives every compile: its items come from the heap, not
        // from the arena of the compile that happens to fill it.
        CCompileArenaScope const heap(nullptr);
        (this->*m_Fill)();
    }
    return &m_Items;
}

// Adds the arguments in the fixed order EN, ENO, the row's own, result. SQLCommandGetValue thus
// gets EN, ENO, CommandID, ColumnIndex, OUT.
CTypeFunction* VMMetadataFunctionList::DeclareFunction(char const* name, char const* replacement, unsigned version,
                                                       NamedItemType kind, unsigned char group, unsigned char id,
                                                       char const* helpPath, Argument const* arguments,
                                                       unsigned argumentCount, char const* resultName,
                                                       ElementaryType resultType)
{
    CTypeFunction* function = replacement != nullptr
                                  ? AddDeprecatedFunction(name, replacement, version, kind, group, id, helpPath)
                                  : AddFunction(name, version, kind, group, id, helpPath);
    function->AddFixedArgument("EN", ET_BOOL, CTypeFunction::DirectionInput, false);
    function->AddFixedArgument("ENO", ET_BOOL, CTypeFunction::DirectionOutput, false);
    // The count is tested before the name is read, so a completely filled array without a null end
    // is not read past its last element.
    for (unsigned a = 0; a < argumentCount && arguments[a].m_pName != nullptr; ++a)
        function->AddFixedArgument(arguments[a].m_pName, arguments[a].m_Type, arguments[a].m_Direction,
                                   arguments[a].m_bFlag);
    // Without a result name, resultType is ignored.
    if (resultName != nullptr)
        function->AddFixedArgument(resultName, resultType, CTypeFunction::DirectionReturn, false);
    return function;
}

// Adds the variables in row order, which is their order in the instance. Unlike DeclareFunction it
// adds no EN or ENO itself.
CBuiltInFunctionBlock* VMMetadataFunctionList::DeclareFunctionBlock(char const* name, char const* replacement,
                                                                    unsigned version, unsigned char group,
                                                                    unsigned char id, char const* helpPath,
                                                                    BlockVariable const* variables,
                                                                    unsigned variableCount)
{
    CBuiltInFunctionBlock* block = replacement != nullptr
                                       ? AddDeprecatedFunctionBlock(name, replacement, version, group, id, helpPath)
                                       : AddFunctionBlock(name, version, group, id, helpPath);
    for (unsigned v = 0; v < variableCount && variables[v].m_pName != nullptr; ++v) {
        BlockVariable const& variable = variables[v];
        switch (variable.m_Kind) {
        case BlockVariable::Elementary:
            block->AddVariable(variable.m_pName, variable.m_Type, variable.m_Section);
            break;
        case BlockVariable::Generic:
            block->AddGenericVariable(variable.m_pName, variable.m_Type, variable.m_Section);
            break;
        case BlockVariable::String:
        case BlockVariable::WString:
            // Both string kinds share this call; the comparison yields true for WString, and
            // m_Value is the length.
            block->AddStringVariable(variable.m_pName, variable.m_Value, variable.m_Kind == BlockVariable::WString,
                                     variable.m_Section);
            break;
        case BlockVariable::RisingEdge:
            // The row's m_Type and m_Value are not read for this kind.
            block->AddBoolEdgeVariable(variable.m_pName, true, variable.m_Section);
            break;
        case BlockVariable::Time:
            // One millisecond is 10000 units of 100 ns. Widening comes before the multiplication
            // because 300000 ms already gives 3000000000, too large for a 32-bit int.
            block->AddInitialisedVariable(variable.m_pName, ET_TIME, variable.m_Section,
                                          CValue(CZVTimeInterval(static_cast<long long>(variable.m_Value) * 10000)));
            break;
        }
    }
    // Comes after the loop, when the block holds all its variables.
    block->SetFunctionDefinition();
    // Lays the instance out now, while the list is being filled under its
    // lock: compilations that share the filled map then only read it.
    block->GetFunctionBlockType()->GetSize();
    return block;
}
