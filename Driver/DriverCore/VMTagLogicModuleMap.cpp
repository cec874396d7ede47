#include "VMTagLogicModuleMap.h"

#include "BuiltInFunctions.h"
#include "Core61131VM.h"
#include "CoreGroups.h"

CVMTagLogicModuleMap::CVMTagLogicModuleMap(CCore61131VM* host, CDriverInstanceCollection* collection,
                                           COutputLog* log)
    : CLogicModuleMap(host, log), m_pHost(host), m_pCollection(collection)
{
    CBuiltInFunctions& functions = GetBuiltInFn();
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_COMMAND, host->GetTagCommandBlocks());
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_DATABASE, host->GetTagDatabaseBlocks());
    functions.RegisterFunctionGroup(FUNC_GROUP_OBJECT, host->GetObjectFunctions());
    g_FunctionBlockMetadataTagCommand.AddToScopeStack(m_BaseScope);
    g_FunctionBlockMetadataTagDatabase.AddToScopeStack(m_BaseScope);
    g_FunctionMetadataObject.AddToScopeStack(m_BaseScope);
}

CVMTagLogicModuleMap::~CVMTagLogicModuleMap() = default;
