#pragma once

// The "FB Command Queue": a thread of the tag database that does the slow
// work logic programs start through their function blocks (an SQL statement
// on the tag database, a configuration change of a tag, the reading of a tag
// file). A block starts a command, which gets an id, and polls it on later
// runs of its program until the command is complete; it then frees it.
//
// Ids count up from 0x10001 and are never given out twice while the queue
// lives. The map of commands and the id counter are guarded by one lock,
// which is never held while a command runs: a slow statement does not keep
// another program from starting or polling its own. Commands are shared
// (std::shared_ptr) between the map, the thread and the polling block; a
// command's result is written before its complete flag, so a block that sees
// it complete reads the final result and log.
#include "ZVTagDatabaseExport.h"

#include "OutputLog.h"
#include "TagFileContent.h"
#include "ZVThread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CDatabase;
class CDataFormatSettings;
class CSqlDataSourceList;
class CVirtualMachineExec;
class SqlCommandOnServer;

class TAG_DATABASE_API TagDatabaseIEC61131FBWorkQueue : public CZVThread {
public:
    // The last id given out before the first one.
    static constexpr uint32_t FirstCommandIdBase = 0x10000;
    // The name of the SQL user of the statements logic programs run.
    static constexpr char const* SqlUserName = "IEC61131-3 FB";
    // The name under which configuration changes of logic programs are made.
    static constexpr char const* ProgramClientName = "IEC 61131 Program";

    class TAG_DATABASE_API Command {
    public:
        explicit Command(CVirtualMachineExec* machine) : m_pMachine(machine) {}
        Command(Command const&) = delete;
        Command& operator=(Command const&) = delete;
        virtual ~Command();

        // Runs on the queue's thread; sets the result, then completes.
        virtual void ExecuteCommand(CDatabase* database, CDataFormatSettings const* settings) = 0;

        CVirtualMachineExec* GetVirtualMachine() const { return m_pMachine; }
        bool IsComplete() const { return m_bComplete.load(std::memory_order_acquire); }
        // Valid once complete.
        bool GetResult() const { return m_bResult; }
        std::string const& GetLogText() const { return m_Log.GetOutputLog(); }
        COutputLogToString& GetLog() { return m_Log; }

        void Complete(bool result)
        {
            m_bResult = result;
            m_bComplete.store(true, std::memory_order_release);
        }

    private:
        CVirtualMachineExec* m_pMachine;
        std::atomic<bool> m_bComplete{false};
        bool m_bResult = false;
        COutputLogToString m_Log;
    };

    // An SQL statement prepared when it was started.
    class TAG_DATABASE_API CommandSQLCommandOnTagDB : public Command {
    public:
        // Holds a reference to the statement.
        CommandSQLCommandOnTagDB(CVirtualMachineExec* machine, SqlCommandOnServer* statement);
        ~CommandSQLCommandOnTagDB() override;
        // Runs it. A statement that wants to run tag commands (an UPDATE of a
        // tag table) runs none of them and fails.
        void ExecuteCommand(CDatabase* database, CDataFormatSettings const* settings) override;
        SqlCommandOnServer* GetSqlCommand() const { return m_pStatement; }

    private:
        SqlCommandOnServer* m_pStatement;
    };

    // A configuration text applied to a tag as a program with every right.
    class TAG_DATABASE_API CommandTagConfigChange : public Command {
    public:
        CommandTagConfigChange(CVirtualMachineExec* machine, std::string tagName, std::string configuration)
            : Command(machine), m_TagName(std::move(tagName)), m_Configuration(std::move(configuration))
        {
        }
        void ExecuteCommand(CDatabase* database, CDataFormatSettings const* settings) override;

    private:
        std::string m_TagName;
        std::string m_Configuration;
    };

    // A tag file read into the command; the tag name also names the text
    // document made from it.
    class TAG_DATABASE_API CommandTextDocFromTagFile : public Command {
    public:
        CommandTextDocFromTagFile(CVirtualMachineExec* machine, std::string tagName, std::string fileType)
            : Command(machine), m_TagName(std::move(tagName)), m_FileType(std::move(fileType))
        {
        }
        void ExecuteCommand(CDatabase* database, CDataFormatSettings const* settings) override;
        std::string const& GetTagName() const { return m_TagName; }
        // Valid once complete.
        TagFileContent const& GetContent() const { return m_Content; }
        bool FileExists() const { return m_bExists; }

    private:
        std::string m_TagName;
        std::string m_FileType;
        bool m_bExists = false;
        bool m_bLinked = false;
        TagFileContent m_Content;
        COutputLogToRawList m_FileMessages;
    };

    // Nothing is referenced until the database's own members are built; all
    // references outlive the queue.
    TagDatabaseIEC61131FBWorkQueue(CDatabase& database, CDataFormatSettings const& settings, int64_t sqlCommandLimit,
                                   CSqlDataSourceList& sources);
    ~TagDatabaseIEC61131FBWorkQueue() override;

    // Prepares the statement against the data sources; a statement that does
    // not prepare is complete at once (false, the parser's messages in its
    // log) and never reaches the thread.
    uint32_t StartSQLCommandOnTagDB(CVirtualMachineExec* machine, std::string const& sql);
    uint32_t StartConfigureTag(CVirtualMachineExec* machine, std::string const& absoluteTagName,
                               std::string const& configuration);
    uint32_t StartTextDocFromTagFile(CVirtualMachineExec* machine, std::string const& absoluteTagName,
                                     std::string const& fileType);
    // An id for work done elsewhere (URL transfers).
    uint32_t AllocateNewCommandId();

    std::shared_ptr<Command> GetCommand(uint32_t id);
    void FreeCommand(uint32_t id);
    // Forgets every command of the machine (its program goes).
    void DeleteCommandsFromTag(CVirtualMachineExec* machine);
    unsigned GetQueueLength();

    bool OnThreadStart() override;
    void OnThreadEvent(unsigned int event) override;
    // Forgets every command.
    void OnThreadStop() override;

private:
    uint32_t AddCommand(std::shared_ptr<Command> command);
    // The first command above id that is not complete (id set to its id).
    std::shared_ptr<Command> NextCommandToRun(uint32_t& id);

    CDatabase& m_Database;
    CDataFormatSettings const& m_Settings;
    int64_t m_SqlCommandLimit;
    CSqlDataSourceList& m_Sources;
    std::recursive_mutex m_Lock;   // guards the map and the counter
    uint32_t m_LastCommandId = FirstCommandIdBase;
    std::map<uint32_t, std::shared_ptr<Command>> m_Commands;
};
