#include "Core61131VM.h"

#include "BaseTag.h"
#include "BuiltInFunctions.h"
#include "CoreGroups.h"
#include "DriverInstanceCollection.h"
#include "IEC61131ObjectCollection.h"
#include "MemoryBlock.h"
#include "VMFunctionBlockPlaceholder.h"
#include "VMTagCommandFunctionBlocks.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

namespace {

// The access context of a host's logic: acting as clientName with every
// right, logging tracking events, formatting as the server does.
CClientAccessContext HostAccessContext(CDriverInstanceCollection const& collection, char const* clientName)
{
    CClientAccessContext context(clientName, CCore61131VM::AllRights);
    context.SetEnableTrackingEvents(true);
    context.SetDataFormatSettings(collection.GetDataFormatSettings());
    return context;
}

// The tag database's blocks are not built into this server yet: one
// process-wide stand-in serves every host and outlives them all.
CVMFunctionBlock* TagDatabaseBlocks()
{
    static CVMFunctionBlockPlaceholder blocks(g_FunctionBlockMetadataTagDatabase, FB_GROUP_TAG_DATABASE);
    return &blocks;
}

} // namespace

CCore61131VM::CCore61131VM(TagCreationContext& context, char const* clientName)
    : VMTagSourceCodeLocator(&context.m_Collection),
      m_AccessContext(HostAccessContext(context.m_Collection, clientName)), m_pVM(new CVirtualMachine),
      m_pGlobalMemory(new CMemoryBlock),
      m_pExec(new CVirtualMachineExec(m_AccessContext, context.m_FullName, m_pVM, m_pGlobalMemory, nullptr)),
      m_pTagCommandBlocks(new CVMTagCommandFunctionBlocks(&context.m_Collection, m_AccessContext)),
      m_pTagDatabaseBlocks(TagDatabaseBlocks()), m_pObjectFunctions(context.m_pObjectCollection)
{
    CBuiltInFunctions& functions = m_pExec->GetBuiltInFn();
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_COMMAND, m_pTagCommandBlocks);
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_DATABASE, m_pTagDatabaseBlocks);
    functions.RegisterFunctionGroup(FUNC_GROUP_OBJECT, m_pObjectFunctions);
}

CCore61131VM::~CCore61131VM()
{
    delete m_pExec;
    delete m_pGlobalMemory;
    delete m_pVM;
    delete m_pTagCommandBlocks;
}
