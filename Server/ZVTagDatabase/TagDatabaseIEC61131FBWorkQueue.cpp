/*
 * Runs slow commands of logic programs one at a time on a single thread. Each Start method wraps
 * its arguments in a command, files it in the map under the next id and, if there is work left to
 * do, wakes the thread, which goes through the incomplete commands in id order. A finished command
 * stays in the map, where GetCommand finds it, until it is freed, its machine goes or the thread
 * stops. Messages collect in the command's own log.
 */
#include "TagDatabaseIEC61131FBWorkQueue.h"

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "ErrorLog.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"
#include "TagCommandList.h"

#include <pthread.h>

namespace {

// Wakes the thread to run the commands waiting.
constexpr unsigned int FBQueueRunCommandsEvent = 0;

constexpr char const* FBQueueTagUpdateRefusedText =
    "The SQLCommand Function Block does not currently support UPDATE statements on Database Tags.";

} // namespace

TagDatabaseIEC61131FBWorkQueue::Command::~Command() = default;

TagDatabaseIEC61131FBWorkQueue::CommandSQLCommandOnTagDB::CommandSQLCommandOnTagDB(CVirtualMachineExec* machine,
                                                                                   SqlCommandOnServer* statement)
    : Command(machine), m_pStatement(statement)
{
    // Balanced by the Release in the destructor, so the statement lasts as long as the command,
    // even when the map has dropped it.
    m_pStatement->AddRef();
}

TagDatabaseIEC61131FBWorkQueue::CommandSQLCommandOnTagDB::~CommandSQLCommandOnTagDB()
{
    m_pStatement->Release();
}

void TagDatabaseIEC61131FBWorkQueue::CommandSQLCommandOnTagDB::ExecuteCommand(CDatabase*,
                                                                              CDataFormatSettings const* settings)
{
    // The writes an UPDATE of a tag table asks for land here and are never run.
    CTagCommandList tagCommands;
    bool result = m_pStatement->Execute(settings != nullptr ? &settings->GetTimeZone() : nullptr, &GetLog(),
                                        &tagCommands, 0, nullptr);
    // A successful Execute still counts as failed if it left tag writes behind; the refusal text
    // then ends up in the log.
    if (result && tagCommands.GetCount() > 0) {
        GetLog().PrintString(FBQueueTagUpdateRefusedText);
        result = false;
    }
    Complete(result);
}

void TagDatabaseIEC61131FBWorkQueue::CommandTagConfigChange::ExecuteCommand(CDatabase* database,
                                                                            CDataFormatSettings const*)
{
    CClientAccessContext const program(ProgramClientName, 0xFFFFFFFF);
    CErrorLog errors(&GetLog());
    Complete(database->SetTagConfiguration(program, m_TagName, m_Configuration, errors));
}

void TagDatabaseIEC61131FBWorkQueue::CommandTextDocFromTagFile::ExecuteCommand(CDatabase* database,
                                                                               CDataFormatSettings const*)
{
    CErrorLog errors(&GetLog());
    Complete(database->ReadTagFile(m_TagName, m_FileType, m_bExists, m_bLinked, m_Content, m_FileMessages, errors));
}

TagDatabaseIEC61131FBWorkQueue::TagDatabaseIEC61131FBWorkQueue(CDatabase& database,
                                                               CDataFormatSettings const& settings,
                                                               int64_t sqlCommandLimit, CSqlDataSourceList& sources)
    : m_Database(database), m_Settings(settings), m_SqlCommandLimit(sqlCommandLimit), m_Sources(sources)
{
    SetThreadName("FB Command Queue");
}

TagDatabaseIEC61131FBWorkQueue::~TagDatabaseIEC61131FBWorkQueue() = default;

uint32_t TagDatabaseIEC61131FBWorkQueue::AllocateNewCommandId()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return ++m_LastCommandId;
}

uint32_t TagDatabaseIEC61131FBWorkQueue::AddCommand(std::shared_ptr<Command> command)
{
    // Asked before the move below empties the pointer. Only a statement that failed to prepare
    // arrives here complete.
    bool const wake = !command->IsComplete();
    uint32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Counter and map change under one lock, so ids enter the map in rising order; the first
        // is 0x10000 + 1 = 0x10001.
        id = ++m_LastCommandId;
        m_Commands.emplace(id, std::move(command));
    }
    // Comes after the insert, so the woken thread finds the command, and outside the lock, so it
    // need not wait for it.
    if (wake)
        DoThreadEvent(FBQueueRunCommandsEvent);
    return id;
}

uint32_t TagDatabaseIEC61131FBWorkQueue::StartSQLCommandOnTagDB(CVirtualMachineExec* machine, std::string const& sql)
{
    auto* statement = new SqlCommandOnServer(&m_Settings, SqlUserName, m_SqlCommandLimit, 0, true);
    // Keeps the statement alive until the command has taken its own reference; from then on the
    // pointer is good as long as the command lives.
    statement->AddRef();
    auto command = std::make_shared<CommandSQLCommandOnTagDB>(machine, statement);
    statement->Release();   // the command holds its own reference
    // Prepared on the caller's thread, so a syntax error is known at once; Execute comes later on
    // the queue's thread.
    if (!statement->Prepare(m_Sources, sql, false, &command->GetLog()))
        command->Complete(false);
    return AddCommand(std::move(command));
}

uint32_t TagDatabaseIEC61131FBWorkQueue::StartConfigureTag(CVirtualMachineExec* machine,
                                                          std::string const& absoluteTagName,
                                                          std::string const& configuration)
{
    return AddCommand(std::make_shared<CommandTagConfigChange>(machine, absoluteTagName, configuration));
}

uint32_t TagDatabaseIEC61131FBWorkQueue::StartTextDocFromTagFile(CVirtualMachineExec* machine,
                                                                std::string const& absoluteTagName,
                                                                std::string const& fileType)
{
    return AddCommand(std::make_shared<CommandTextDocFromTagFile>(machine, absoluteTagName, fileType));
}

std::shared_ptr<TagDatabaseIEC61131FBWorkQueue::Command> TagDatabaseIEC61131FBWorkQueue::GetCommand(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto found = m_Commands.find(id);
    return found != m_Commands.end() ? found->second : nullptr;
}

// An unknown id is ignored, so a second call for the same id does nothing. Declaring freed before
// the lock makes it go last: the destructor, which may release an SQL statement, then runs with
// the mutex open.
void TagDatabaseIEC61131FBWorkQueue::FreeCommand(uint32_t id)
{
    std::shared_ptr<Command> freed;   // released after the lock
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (auto found = m_Commands.find(id); found != m_Commands.end()) {
        freed = std::move(found->second);
        m_Commands.erase(found);
    }
}

void TagDatabaseIEC61131FBWorkQueue::DeleteCommandsFromTag(CVirtualMachineExec* machine)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The machine is only compared, not used. A command of it that is running right now finishes
    // on the thread's own reference.
    std::erase_if(m_Commands, [machine](auto const& entry) { return entry.second->GetVirtualMachine() == machine; });
}

unsigned TagDatabaseIEC61131FBWorkQueue::GetQueueLength()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return static_cast<unsigned>(m_Commands.size());
}

std::shared_ptr<TagDatabaseIEC61131FBWorkQueue::Command> TagDatabaseIEC61131FBWorkQueue::NextCommandToRun(uint32_t& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // upper_bound starts strictly above id, so a pass tries each command once. With 0x10001
    // complete and 0x10002 and 0x10003 waiting, id 0 gives 0x10002 and, once that has run, the
    // next call gives 0x10003.
    for (auto it = m_Commands.upper_bound(id); it != m_Commands.end(); ++it)
        if (!it->second->IsComplete()) {
            id = it->first;
            return it->second;
        }
    return nullptr;
}

bool TagDatabaseIEC61131FBWorkQueue::OnThreadStart()
{
    // Linux allows 15 characters and a terminating null and refuses longer names, so "FB Command
    // Queue" with its 16 becomes "FB Command Queu".
    pthread_setname_np(pthread_self(), m_ThreadName.substr(0, 15).c_str());
    return true;
}

void TagDatabaseIEC61131FBWorkQueue::OnThreadEvent(unsigned int)
{
    // In id order, without the lock while a command runs; commands started
    // meanwhile have higher ids and run in this pass too. A command freed
    // while it runs is kept alive by this reference until it has finished.
    uint32_t id = 0;
    while (std::shared_ptr<Command> command = NextCommandToRun(id))
        command->ExecuteCommand(&m_Database, &m_Settings);
}

void TagDatabaseIEC61131FBWorkQueue::OnThreadStop()
{
    // Declared before the lock, so the commands are destroyed after it opens. A block still
    // polling gets null from GetCommand.
    std::map<uint32_t, std::shared_ptr<Command>> released;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    released.swap(m_Commands);
}
