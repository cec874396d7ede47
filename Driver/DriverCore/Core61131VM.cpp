/*
 * Builds the run-time surroundings of a tag's logic, tears them down in a fixed order, and turns
 * run errors and refused writes into readable text. The constructor ties the execution to the
 * machine, memory, access context and tag references, then registers the function groups the logic
 * can call. Completions of tag writes come back to the refusal recorder, which keeps its state
 * under a mutex and must be withdrawn before the rest is destroyed.
 */
#include "Core61131VM.h"

#include "BaseTag.h"
#include "BuiltInFunctions.h"
#include "CoreGroups.h"
#include "DriverInstanceCollection.h"
#include "IEC61131ObjectCollection.h"
#include "MemoryBlock.h"
#include "OutputLog.h"
#include "TagCompletionCodes.h"
#include "TagStatusReport.h"
#include "VMFunctionBlockPlaceholder.h"
#include "VMTagCommandFunctionBlocks.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

#include <cstdio>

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

// The tag database's blocks, or, for a host made outside a tag database,
// one process-wide stand-in that outlives every host and fails each call.
CVMFunctionBlock* TagDatabaseBlocks(TagCreationContext const& context)
{
    if (context.m_pFunctionBlocks != nullptr)
        return context.m_pFunctionBlocks;
    // The destructor does not delete the database blocks, so a shared static can take their place
    // without an ownership flag.
    static CVMFunctionBlockPlaceholder blocks(g_FunctionBlockMetadataTagDatabase, FB_GROUP_TAG_DATABASE);
    return &blocks;
}

} // namespace

// The initialisers depend on the declaration order of the members: the access context, tag
// references, machine and memory must exist before the execution that receives them.
CCore61131VM::CCore61131VM(TagCreationContext& context, char const* clientName)
    : VMTagSourceCodeLocator(&context.m_Collection),
      m_AccessContext(HostAccessContext(context.m_Collection, clientName)),
      m_WriteRefusals(context.m_Collection, context.m_FullName), m_TagReferences(context.m_pPropertyHost),
      m_pVM(new CVirtualMachine), m_pGlobalMemory(new CMemoryBlock),
      m_pExec(new CVirtualMachineExec(m_AccessContext, context.m_FullName, m_pVM, m_pGlobalMemory, &m_TagReferences)),
      m_pTagCommandBlocks(new CVMTagCommandFunctionBlocks(&context.m_Collection, m_AccessContext)),
      m_pTagDatabaseBlocks(TagDatabaseBlocks(context)), m_pObjectFunctions(context.m_pObjectCollection)
{
    CBuiltInFunctions& functions = m_pExec->GetBuiltInFn();
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_COMMAND, m_pTagCommandBlocks);
    functions.RegisterFunctionBlockGroup(FB_GROUP_TAG_DATABASE, m_pTagDatabaseBlocks);
    functions.RegisterFunctionGroup(FUNC_GROUP_OBJECT, m_pObjectFunctions);
    m_TagReferences.SetWriteCompletion(&m_WriteRefusals);
}

CCore61131VM::~CCore61131VM()
{
    // No write of this logic reports to it any more.
    m_WriteRefusals.Withdraw();
    // The execution goes first because it was given the memory and the machine and has the command
    // blocks registered; they must outlast it.
    delete m_pExec;
    delete m_pGlobalMemory;
    delete m_pVM;
    delete m_pTagCommandBlocks;
}

std::string CCore61131VM::GetRunErrorLocation()
{
    unsigned const pc = m_pExec->GetFinalPC();
    char text[32];
    // Pads to at least five hex digits, so 0x1A3 reads "PC 001A3"; larger values simply take more
    // digits.
    std::snprintf(text, sizeof text, "PC %05X", pc);
    std::string location = text;
    std::string module;
    int line = 0;
    if (m_DebugInfo.FindSourceFileAndLineFromPCLocation(pc, module, line))
        location += ": " + module + "(" + std::to_string(line) + ")";
    return location;
}

void CCore61131VM::AddRunErrorStatus(CTagStatusReport& report, std::string const& message,
                                     std::string const& location)
{
    if (!message.empty())
        report.AddZVString("Error", CTagStatusReport::StatusColour_Error, CTagStatusReport::StatusLineHint_Normal,
                           message);
    if (!location.empty())
        report.AddZVString("Error Location", CTagStatusReport::StatusColour_Error,
                           CTagStatusReport::StatusLineHint_ErrorLocation, location);
}

std::string CCore61131VM::CutAtCodePoint(std::string const& text, unsigned int limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // The byte at end is the first one dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut would split a character, so it moves back: "ab€" with limit 3 would cut inside the
    // three-byte sign and gives "ab".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void CCore61131VM::WriteRefusals::SetWriterName(std::string const& fullName)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Writer = fullName;
}

void CCore61131VM::WriteRefusals::Withdraw()
{
    m_Collection.WithdrawTagRequests(this);
}

void CCore61131VM::WriteRefusals::OnTagRequestComplete(TagRequestCallbackArg const&, std::string const& tagName,
                                                       uint8_t code, COutputLogToRawList const& messages,
                                                       TaskQueueReq*)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A successful write forgets the tag, so refused, refused, taken, refused logs the first and
    // the last refusal.
    if (code == TagCompletionSuccess) {
        m_Refusing.erase(tagName);
        return;
    }
    if (!m_Refusing.insert(tagName).second)
        return;
    // Copied under the lock because a rename can replace the name; the text work and logging then
    // run without holding the mutex.
    std::string const writer = m_Writer;
    lock.unlock();
    std::string reason;
    messages.GetConsolidatedOutputLogText(reason);
    // Trailing line ends go before the inner ones become spaces, which keeps the log entry on one
    // line without blanks at its end.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    for (char& c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (COutputLog* log = m_Collection.GetOutputLog())
        log->PrintError("Program '%s': a write to tag '%s' was refused (logged once until the tag takes one): %s",
                        writer.c_str(), tagName.c_str(), reason.empty() ? "no reason given" : reason.c_str());
}
