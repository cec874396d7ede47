/*
 * Collects the number, name and instance size of the blocks in one group from the built-in
 * declarations, once, in the constructor. The size and name lookups and the error message all read
 * that one map, which does not change afterwards.
 */
#include "VMFunctionBlockPlaceholder.h"

#include "BuiltInFunctionBlock.h"
#include "BuiltInFunctionContext.h"
#include "BuiltInFunctionList.h"
#include "CoreModule.h"
#include "ErrorLog.h"
#include "LogicScopeStack.h"
#include "TypeFunctionBlockBuiltIn.h"

CVMFunctionBlockPlaceholder::CVMFunctionBlockPlaceholder(CBuiltInFunctionList& declarations, unsigned char group)
    : m_Group(group)
{
    CLogicScopeStack fill;   // pushing the list fills it on its first use
    declarations.AddToScopeStack(fill);
    for (CNamedItem* item : declarations.GetNamedItemMap().GetItems()) {
        // Items that are not built-in function blocks come out of the cast as null and are
        // skipped.
        auto const* block = dynamic_cast<CBuiltInFunctionBlock const*>(item);
        CTypeFunctionBlockBuiltIn const* type = block != nullptr ? block->GetFunctionBlockType() : nullptr;
        // Should two blocks share a number, emplace keeps the first.
        if (type != nullptr && type->GetGroup() == group)
            m_Blocks.emplace(type->GetNumber(), Block{item->GetName(), type->GetSize()});
    }
}

unsigned CVMFunctionBlockPlaceholder::ExecuteFunctionBlock(CVirtualMachineExec&, CBuiltInFunctionContext& context,
                                                           CMemoryRef&, unsigned, unsigned char, CValue*,
                                                           CErrorLog& log)
{
    unsigned char const id = context.GetFunctionId();
    log.LogError(context, g_CoreModule, CORE_MSG_FUNCTION_BLOCK_NOT_AVAILABLE, GetName(id),
                 static_cast<unsigned>(m_Group), static_cast<unsigned>(id));
    return 3;
}

unsigned CVMFunctionBlockPlaceholder::GetDataSize(unsigned char id) const
{
    auto found = m_Blocks.find(id);
    return found != m_Blocks.end() ? found->second.m_Size : 0;
}

char const* CVMFunctionBlockPlaceholder::GetName(unsigned char id) const
{
    auto found = m_Blocks.find(id);
    // The pointer leads into the map's own string, so it holds only as long as this object.
    return found != m_Blocks.end() ? found->second.m_Name.c_str() : "????";
}
