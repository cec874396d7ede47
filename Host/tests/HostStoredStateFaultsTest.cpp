// Every request type that changes stored state, sent to a host whose disk
// fails as an operator meets it: full, read-only, its files made immutable.
// Each request is refused with nothing changed, or acknowledged, kept,
// and written once the fault ends, so that a restart serves what the
// running host served; and a kill -9 at any moment leaves configuration and
// tag files agreeing. Also: table flushes and tag files put on the disk
// before they are acknowledged (a power cut after that loses none of them),
// a restore done twice in one run, and a tag-file folder replaced by a link.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AlarmConditionList.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DatabaseTableMetadata.h"
#include "HostAlarmAck.h"
#include "HostDataTableText.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagMultiCommand.h"
#include "ServerReqTagTemplate.h"
#include "ServerReqTagTemplateSetPropOverride.h"
#include "ServerStateManager.h"
#include "TextOutputString.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using host_tables::RunSql;
using host_tables::SqlOutcome;

// --- requests the client library has no class for ---------------------------------

// Tag Function (type 9): a tag's function with one argument; the reply is
// that of a tag command.
class TagFunction : public ServerReqTag {
public:
    TagFunction(std::string tag, std::string function, CValue argument)
        : ServerReqTag(0, std::move(tag)), m_Function(std::move(function)), m_Argument(std::move(argument))
    {
    }
    uint16_t GetType() const override { return 9; }
    char const* GetTypeName() const override { return "Tag Function"; }
    bool SaveRequest(uint16_t version, CBinaryOutput& out) override
    {
        out << m_TagName << m_Function;
        m_Argument.SaveValue(version, out);
        return true;
    }
    bool LoadReply(uint16_t version, uint32_t, CBinaryInput& in) override
    {
        std::string summary;
        if (version > 47)
            in >> summary;
        in >> m_Code;
        if (version > ServerReqTagCommand::OutputValueAbove) {
            CValue output;
            output.LoadValue(version, in);
        }
        in >> m_Text;
        m_bComplete = true;
        return true;
    }
    uint8_t m_Code = 0xff;
    std::string m_Text;

private:
    std::string m_Function;
    CValue m_Argument;
};

// Tag File Write Multiple (type 63) of one tag's files.
class TagFileWriteMultiple : public ZVTestTagFlagRequest {
public:
    TagFileWriteMultiple(std::string tag, std::vector<std::pair<std::string, std::string>> files)
        : ZVTestTagFlagRequest(0, std::move(tag)), m_Files(std::move(files))
    {
    }
    uint16_t GetType() const override { return 63; }
    char const* GetTypeName() const override { return "Tag File Write Multiple"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_TagName << static_cast<uint32_t>(m_Files.size());
        for (auto const& [file, text] : m_Files) {
            TagFileContent content;
            content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
            out << file;
            if (!content.SaveFileContent(out))
                return false;
        }
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_Files;
};

// Tag Data Table Write Metadata (type 77): the table's new columns.
class TableWriteMetadata : public ZVTestTagFlagRequest {
public:
    TableWriteMetadata(std::string tag, DatabaseTableMetadata metadata)
        : ZVTestTagFlagRequest(0, std::move(tag)), m_Metadata(std::move(metadata))
    {
    }
    uint16_t GetType() const override { return 77; }
    char const* GetTypeName() const override { return "Tag Data Table Write Metadata"; }
    bool SaveRequest(uint16_t version, CBinaryOutput& out) override
    {
        out << m_TagName;
        m_Metadata.SaveDatabaseTableMetadata(version, out);
        return true;
    }

private:
    DatabaseTableMetadata m_Metadata;
};

// Alarm Ack Multiple (type 72); the reply holds each condition's result.
class AckMultiple : public CServerReq {
public:
    explicit AckMultiple(CAlarmConditionList conditions) : m_Conditions(std::move(conditions)) {}
    uint16_t GetType() const override { return 72; }
    char const* GetTypeName() const override { return "Alarm Ack Multiple"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        m_Conditions.SaveAlarmConditionsRequest(out);
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        m_Conditions.LoadAlarmConditionsReply(in);
        m_bComplete = true;
        return true;
    }
    CAlarmConditionList m_Conditions;
};

// --- the plant ------------------------------------------------------------------------

// Each request type's own tags, so that the rows of one host do not meet.
// Plant.A13 and Plant.A72 start at 95, over their alarms' limit.
std::string PlantText()
{
    std::string text = "TagDatabase Version:=378;\n"
                       "FOLDER \"Plant\";\n"
                       "    InternalAnalog \"V9\" ApplyInitialValue:=1 InitialValue:=1;\n"
                       "    InternalAnalog \"V12\" ApplyInitialValue:=1 InitialValue:=1;\n"
                       "    InternalAnalog \"V14\" ApplyInitialValue:=1 InitialValue:=1;\n"
                       "    InternalAnalog \"V27\";\n"
                       "    InternalAnalog \"A13\" ApplyInitialValue:=1 InitialValue:=95;\n"
                       "    AlarmTagAnalogLevel \"Al13\" SourceTag:='.A13' HighLimit:=90 HighSeverity:=500;\n"
                       "    InternalAnalog \"A72\" ApplyInitialValue:=1 InitialValue:=95;\n"
                       "    AlarmTagAnalogLevel \"Al72\" SourceTag:='.A72' HighLimit:=90 HighSeverity:=500;\n";
    for (char const* notes : {"N23", "N24", "N43", "N63"})
        text += std::string("    GUITextFile \"") + notes + "\" " + TagFileEntry("Text", "old text") + ";\n";
    text += "    CalculatedAnalog \"Calc\" " + TagFileEntry("Calculation", "%'Plant.V12' * 2.0") + ";\n"
            "END_FOLDER\n"
            "FOLDER \"M41\";\nEND_FOLDER\n"
            "FOLDER \"F16\";\n" + host_tables::NameQtyTableTag("T16") + "END_FOLDER\n"
            "FOLDER \"F77\";\n" + host_tables::NameQtyTableTag("T77", {{"first", 1}}) + "END_FOLDER\n"
            "TEMPLATE_FOLDER \"T80\";\n    InternalAnalog \"A\";\n    GUITextFile \"G\" " +
            TagFileEntry("Text", "old text") + ";\nEND_FOLDER\n"
            "FOLDER \"L79\";\nEND_FOLDER\n"
            "FOLDER \"L80\";\nEND_FOLDER\n"
            "End_TagDatabase\n";
    return text;
}

struct Host {
    std::string root;
    int port = 0;
};

template <typename Request> bool Send(Host const& host, Request& request, std::string& why)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(host.root, host.port)) {
        why = "no connection: " + client.Log();
        return false;
    }
    if (!client.Link().ProcessRequestUntilComplete(&request)) {
        why = "no answer: " + client.Log();
        return false;
    }
    return true;
}

// A request's outcome: answered at all, and its success.
struct Answer {
    bool answered = false;
    bool success = false;
    std::string messages;
};

template <typename Request> Answer FlagAnswer(Host const& host, Request& request)
{
    Answer answer;
    answer.answered = Send(host, request, answer.messages);
    if (answer.answered) {
        answer.success = request.GetSuccess();
        request.GetErrorText(answer.messages);
    }
    return answer;
}

// The configuration text of the tag as a client copies it ("(none)" when
// the tag is not there).
std::string CopiedText(Host const& host, std::string const& tag)
{
    ServerReqTagCopyConfig copy(tag, false, 378);
    std::string why;
    if (!Send(host, copy, why))
        return why;
    return copy.GetSuccess() ? copy.GetText() : "(none)";
}

std::string Value(Host const& host, std::string const& tag)
{
    return std::to_string(ReadLrealValue(host.root, host.port, tag, 192));
}

struct AlarmState {
    std::string condition;
    uint64_t activeMs = 0;
    uint32_t cookie = 0;
    std::string comment;
};

std::string Literal(CValue const& value)
{
    CTextOutputString out;
    value.GetAsText(nullptr, out);
    std::string literal = out.GetString();
    if (literal.size() >= 2 && (literal.front() == '\'' || literal.front() == '"') && literal.back() == literal.front())
        literal = literal.substr(1, literal.size() - 2);
    return literal;
}

AlarmState ReadAlarm(Host const& host, std::string const& tag)
{
    SqlOutcome const rows = host_tables::GuestRunsSql(
        host.root, host.port,
        "SELECT ConditionName, ActiveTime, Cookie, AckComment FROM AlarmEvent.Alarms WHERE SourceName = '" + tag +
            "'");
    AlarmState state;
    if (!rows.ok || rows.cells.size() != 1 || rows.cells[0].size() != 4) {
        state.comment = "(no alarm) " + rows.messages;
        return state;
    }
    state.condition = Literal(rows.cells[0][0]);
    state.activeMs = rows.cells[0][1].GetULINT();
    state.cookie = rows.cells[0][2].GetUDINT();
    state.comment = Literal(rows.cells[0][3]);
    return state;
}

std::string TableRows(Host const& host, std::string const& table)
{
    SqlOutcome const rows = host_tables::GuestRunsSql(host.root, host.port, "SELECT * FROM DatabaseTable." + table);
    if (!rows.ok)
        return "(not served) " + rows.messages;
    std::string text;
    for (std::string const& row : rows.rows)
        text += row + "\n";
    return text;
}

DatabaseTableMetadata ColumnsWithExtra()
{
    DatabaseTableMetadata columns;
    DatabaseTableMetadata::Column& text = columns.AddNewColumn();
    text.m_Name.SetRegularIdentifier("Name");
    text.m_Type = CSqlValueType(ET_STRING, 16);
    DatabaseTableMetadata::Column& quantity = columns.AddNewColumn();
    quantity.m_Name.SetRegularIdentifier("Qty");
    quantity.m_Type = CSqlValueType(ET_DINT);
    DatabaseTableMetadata::Column& extra = columns.AddNewColumn();
    extra.m_Name.SetRegularIdentifier("Extra");
    extra.m_Type = CSqlValueType(ET_DINT);
    return columns;
}

// One request type's row: the request that changes its own part of the
// stored state, and that state as a client reads it.
struct RequestRow {
    uint16_t type;
    char const* name;
    std::function<Answer(Host const&)> send;
    std::function<std::string(Host const&)> state;
    // An answered change is on the disk as it is answered (a tag's files,
    // the tree's shape), not only at the next save.
    bool keptAsAnswered = false;
};

std::vector<RequestRow> const& RequestRows()
{
    static std::vector<RequestRow> const rows = {
        {9, "Tag Function",
         [](Host const& h) {
             TagFunction function("Plant.V9", "WriteValue", CValue(9.0));
             Answer answer;
             answer.answered = Send(h, function, answer.messages);
             answer.success = answer.answered && function.m_Code == 0;
             answer.messages += function.m_Text;
             return answer;
         },
         [](Host const& h) { return Value(h, "Plant.V9"); }},
        {12, "Tag Command",
         [](Host const& h) {
             CValue const argument(12.0);
             ServerReqTagCommand write("Plant.V12", "WriteValue", 1, &argument);
             Answer answer;
             answer.answered = Send(h, write, answer.messages);
             answer.success = answer.answered && write.RequestSucceeded();
             answer.messages += write.GetErrorText();
             return answer;
         },
         [](Host const& h) { return Value(h, "Plant.V12"); }},
        {13, "Alarm Ack Condition",
         [](Host const& h) {
             AlarmState const alarm = ReadAlarm(h, "Plant.Al13");
             host_alarms::AckCondition ack("Plant.Al13", alarm.condition, alarm.activeMs, alarm.cookie, "ack13");
             Answer answer;
             answer.answered = Send(h, ack, answer.messages);
             answer.success = answer.answered && ack.m_Code == 0;
             answer.messages += ack.m_Text;
             return answer;
         },
         [](Host const& h) { return ReadAlarm(h, "Plant.Al13").comment; }},
        {14, "Tag Multi Command",
         [](Host const& h) {
             CValue const argument(14.0);
             ServerReqTagMultiCommand multi;
             multi.AddTagCommand(0, "Plant.V14", "WriteValue", 1, &argument);
             Answer answer;
             answer.answered = Send(h, multi, answer.messages);
             answer.success = answer.answered && multi.GetCommands().GetCount() == 1 &&
                              multi.GetCommands().GetTagCommand(0).m_Result == 0;
             if (answer.answered && multi.GetCommands().GetCount() == 1)
                 answer.messages += multi.GetCommands().GetTagCommand(0).m_Message;
             return answer;
         },
         [](Host const& h) { return Value(h, "Plant.V14"); }},
        {16, "SQL Execute",
         [](Host const& h) {
             SqlOutcome const insert = host_tables::GuestRunsSql(
                 h.root, h.port, "INSERT INTO DatabaseTable.T16 (Name, Qty) VALUES ('row16', 16)");
             return Answer {insert.answered, insert.ok, insert.messages};
         },
         [](Host const& h) { return TableRows(h, "T16"); }},
        {23, "Tag Config Change",
         [](Host const& h) {
             ZVTestTagConfigChange change("Plant.N23", 6, TagFileEntry("Text", "text of 23"));
             return FlagAnswer(h, change);
         },
         [](Host const& h) { return ReadTagFile(h.root, h.port, "Plant.N23", "Text"); },
         true},
        {24, "Tag Copy Config",
         [](Host const& h) {
             ServerReqTagCopyConfig copy("Plant.N24", true, 378);
             return FlagAnswer(h, copy);
         },
         [](Host const& h) { return CopiedText(h, "Plant.N24"); }},
        {27, "Tag Config Set Properties",
         [](Host const& h) {
             ZVTestTagSetProperties set("Plant.V27", {{"MaxScale", CValue(270.0)}});
             return FlagAnswer(h, set);
         },
         [](Host const& h) { return CopiedText(h, "Plant.V27"); }},
        {41, "Tag Config Bulk Change",
         [](Host const& h) {
             ZVTestTagConfigBulkChange paste("M41", ZVTestTagConfigBulkChange::Paste,
                                             "GUITextFile \"P41\" " + TagFileEntry("Text", "text of 41") + ";\n");
             return FlagAnswer(h, paste);
         },
         [](Host const& h) { return CopiedText(h, "M41") + ReadTagFile(h.root, h.port, "M41.P41", "Text"); },
         true},
        {43, "Tag File Write",
         [](Host const& h) {
             ZVTestTagFileWrite write("Plant.N43", "Text", "text of 43");
             return FlagAnswer(h, write);
         },
         [](Host const& h) { return ReadTagFile(h.root, h.port, "Plant.N43", "Text"); },
         true},
        {63, "Tag File Write Multiple",
         [](Host const& h) {
             TagFileWriteMultiple write("Plant.N63", {{"Text", "text of 63"}});
             return FlagAnswer(h, write);
         },
         [](Host const& h) { return ReadTagFile(h.root, h.port, "Plant.N63", "Text"); },
         true},
        {72, "Alarm Ack Multiple",
         [](Host const& h) {
             AlarmState const alarm = ReadAlarm(h, "Plant.Al72");
             CAlarmConditionList conditions;
             CZVTimestamp active;
             active.SetVMTimeMS(static_cast<int64_t>(alarm.activeMs));
             conditions.AddCondition("Plant.Al72", alarm.condition, active, alarm.cookie);
             AckMultiple ack(std::move(conditions));
             Answer answer;
             answer.answered = Send(h, ack, answer.messages);
             answer.success = answer.answered && ack.m_Conditions.GetConditions().size() == 1 &&
                              ack.m_Conditions.GetConditions()[0].m_Result == 0;
             if (answer.answered && !ack.m_Conditions.GetConditions().empty())
                 answer.messages += ack.m_Conditions.GetConditions()[0].m_ResultMessage;
             return answer;
         },
         [](Host const& h) {
             // Acknowledged without a comment: the user who did is the mark.
             SqlOutcome const rows = host_tables::GuestRunsSql(
                 h.root, h.port, "SELECT AckUser FROM AlarmEvent.Alarms WHERE SourceName = 'Plant.Al72'");
             return rows.ok && !rows.rows.empty() ? rows.rows[0] : "(no alarm) " + rows.messages;
         }},
        {77, "Tag Data Table Write Metadata",
         [](Host const& h) {
             TableWriteMetadata write("F77.T77", ColumnsWithExtra());
             return FlagAnswer(h, write);
         },
         [](Host const& h) { return TableRows(h, "T77"); }},
        {79, "Tag Template",
         [](Host const& h) {
             ServerReqTagTemplate link("L79", 3, "T80");
             return FlagAnswer(h, link);
         },
         [](Host const& h) { return CopiedText(h, "L79"); },
         true},
        {80, "Tag Template Set Property Override",
         [](Host const& h) {
             ServerReqTagTemplateSetPropOverride set("L80.A", "MaxScale", true);
             return FlagAnswer(h, set);
         },
         [](Host const& h) { return CopiedText(h, "L80.A"); }},
    };
    return rows;
}

// A root of the plant that ran once, L80 linked to the template T80; a guest
// holds every right. Made once, copied by each user.
struct PlantRoot {
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    std::string program = HostWith(dir, {"driver_base"});
    bool made = false;
    PlantRoot()
    {
        RunningHost host;
        if (!host.Start(NewInstallLine(program, dir, root, PlantText()))) {
            ADD_FAILURE() << host.error;
            return;
        }
        ServerReqTagTemplate link("L80", 3, "T80");
        Answer const linked = FlagAnswer(Host {root, host.port}, link);
        EXPECT_TRUE(linked.success) << linked.messages;
        made = host.Stop() == 0 && linked.success;
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    static PlantRoot const& Get()
    {
        static PlantRoot const plant;
        return plant;
    }
    void CopyInto(std::string const& to) const { CopyFolderContents(root, to); }
    // The host on root (its standard error with its output), with the
    // environment given before it.
    bool Start(std::string const& on, RunningHost& host, std::string const& environment = "") const
    {
        return StartPastFileLimits(host, HostLine(program, dir, on, {"-guest"}), environment);
    }
};

// The host started on a copy of the plant in root (a folder of the test's).
::testing::AssertionResult StartOnACopy(std::string const& root, RunningHost& running, Host& host,
                                        std::string const& environment = "")
{
    PlantRoot const& plant = PlantRoot::Get();
    if (!plant.made)
        return ::testing::AssertionFailure() << "the plant was not made";
    plant.CopyInto(root);
    if (!plant.Start(root, running, environment))
        return ::testing::AssertionFailure() << running.error;
    host = Host {root, running.port};
    return ::testing::AssertionSuccess();
}

// Every request type the server counts as changing stored state has a row:
// the list is the server's own, so a new type cannot be left out.
TEST(HostStoredStateFaults, EveryRequestTypeThatChangesStoredStateHasARow)
{
    std::set<uint16_t> rows;
    for (RequestRow const& row : RequestRows())
        rows.insert(row.type);
    for (unsigned type = 0; type <= 0xFFFF; ++type)
        if (ServerStateManager::IsChangingRequestType(static_cast<uint16_t>(type)))
            EXPECT_EQ(rows.count(static_cast<uint16_t>(type)), 1u) << "request type " << type << " has no row";
}

// A fault of the host's disk, begun and ended while it runs: begin says
// why not where it cannot be made here (the test then leaves it out).
struct Fault {
    char const* name;
    std::function<std::string(std::string const& root)> begin;
    std::function<void(std::string const& root)> end;
};

std::vector<Fault> Faults()
{
    static std::vector<std::string> immutable;
    return {
        {"a full disk",
         [](std::string const& root) {
             return SmallDisk::Fill(root + "/filler") ? std::string() : std::string("no filler");
         },
         [](std::string const& root) { fs::remove(root + "/filler"); }},
        {"a read-only file system",
         [](std::string const& root) {
             // The configuration folder on a mount of its own, turned
             // read-only (the rest of the root, with the logs the host holds
             // open, stays writable).
             std::string const folder = root + "/Configuration";
             if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return std::string("no bind mount: ") + std::strerror(errno);
             for (int attempt = 0; attempt < 200; ++attempt) {
                 if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                     return std::string();
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             std::string const why = std::string("no read-only remount: ") + std::strerror(errno);
             umount2(folder.c_str(), MNT_DETACH);
             return why;
         },
         [](std::string const& root) { umount2((root + "/Configuration").c_str(), MNT_DETACH); }},
        {"immutable files",
         [](std::string const& root) {
             immutable.clear();
             for (auto const& entry : fs::recursive_directory_iterator(root + "/Configuration"))
                 if (entry.is_regular_file() && !entry.is_symlink()) {
                     if (!SetImmutable(entry.path().string(), true))
                         return std::string("no immutable flag: ") + std::strerror(errno);
                     immutable.push_back(entry.path().string());
                 }
             return std::string();
         },
         [](std::string const&) {
             for (std::string const& path : immutable)
                 SetImmutable(path, false);
             immutable.clear();
         }},
    };
}

// One host per fault: every row's request sent while the fault lasts. A
// request refused changes nothing (and says why); one acknowledged changes
// its state at once. Once the fault has ended the stop is clean (the host
// wrote what it kept), and a restart serves each state as the running host
// served it.
TEST(HostStoredStateFaults, EachRequestTypeIsRefusedOrKeptAndWrittenOnEachDiskFault)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_TRUE(plant.made);
    for (Fault const& fault : Faults()) {
        SCOPED_TRACE(fault.name);
        ZVTestTempDir dir;
        std::string const root = dir.File("root");
        fs::create_directories(root);
        SmallDisk const disk(root, "16m");
        if (!disk.mounted) {
            std::cout << "no small disk of its own: the disk faults are left out\n";
            return;
        }
        plant.CopyInto(root);
        RunningHost running;
        ASSERT_TRUE(plant.Start(root, running)) << running.error;
        Host const host {root, running.port};
        std::map<uint16_t, std::string> before;
        for (RequestRow const& row : RequestRows())
            before[row.type] = row.state(host);
        std::string const why = fault.begin(root);
        if (!why.empty()) {
            std::cout << fault.name << " cannot be made here (" << why << "): left out\n";
            running.Stop();
            continue;
        }
        std::map<uint16_t, std::string> served;
        std::set<uint16_t> changed;
        for (RequestRow const& row : RequestRows()) {
            SCOPED_TRACE(row.name);
            Answer const answer = row.send(host);
            EXPECT_TRUE(answer.answered) << answer.messages;
            std::cout << "  " << row.name << ": " << (answer.success ? "acknowledged" : "refused: ")
                      << (answer.success ? "" : answer.messages.substr(0, answer.messages.find('\n'))) << "\n";
            served[row.type] = row.state(host);
            if (served[row.type] != before[row.type])
                changed.insert(row.type);
            // Acknowledged: the change is made (a copy changes nothing).
            if (answer.success && row.type != 24)
                EXPECT_EQ(changed.count(row.type), 1u) << "acknowledged, yet it serves what it served before";
            // Refused: nothing changed, and the answer says why (not that
            // the file is one the tag does not have).
            if (!answer.success) {
                EXPECT_EQ(served[row.type], before[row.type]) << "refused (" << answer.messages << "), yet changed";
                EXPECT_NE(answer.messages, "");
                EXPECT_EQ(answer.messages.find("is not writable"), std::string::npos) << answer.messages;
            }
        }
        fault.end(root);
        EXPECT_EQ(running.Stop(), 0) << "the fault ended before the stop";
        std::string out;
        running.process.ReadAll(out, kWaitMs);
        RunningHost again;
        ASSERT_TRUE(plant.Start(root, again)) << again.error;
        Host const restarted {root, again.port};
        for (RequestRow const& row : RequestRows())
            EXPECT_EQ(row.state(restarted), served[row.type])
                << row.name << (changed.count(row.type) != 0 ? " (changed while running)" : "") << "\n" << out;
        EXPECT_EQ(again.Stop(), 0);
        std::cout << fault.name << ": " << changed.size() << " of " << RequestRows().size()
                  << " request types changed their state\n";
    }
}

// The tag files in the folder, by tag and file, read from the files'
// paths (the plant's names need no escapes); the data tables' files and
// the copies kept aside are left out.
std::set<std::pair<std::string, std::string>> StoredTagFiles(std::string const& root)
{
    std::set<std::pair<std::string, std::string>> files;
    std::string const base = root + "/Configuration/TagFiles/";
    for (auto const& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file())
            continue;
        std::string relative = entry.path().string().substr(base.size());
        size_t const mark = relative.rfind("~.");
        if (mark == std::string::npos || relative.find("~Temp") != std::string::npos)
            continue;
        std::string const file = relative.substr(mark + 2);
        // Copies kept aside (".bad-<time>", ".unclaimed-<time>") are no tag's.
        if (file == "zvdata" || file.find('.') != std::string::npos)
            continue;
        std::string tag = relative.substr(0, mark);
        for (char& c : tag)
            if (c == '/')
                c = '.';
        files.emplace(tag, file);
    }
    return files;
}

// A kill -9 at a random moment while every row's request goes to the host,
// round after round: each start after it finds the configuration and the
// tag files agreeing (every tag file on disk is a file its tag serves, and
// every text file a row's tag serves is on disk), and nothing damaged.
TEST(HostStoredStateFaults, AKillAtAnyMomentLeavesConfigurationAndFilesAgreeing)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_TRUE(plant.made);
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    plant.CopyInto(root);
    unsigned const seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::pair<std::string, std::string>> const textFiles = {
        {"Plant.N23", "Text"}, {"Plant.N43", "Text"}, {"Plant.N63", "Text"}, {"M41.P41", "Text"},
        {"Plant.Calc", "Calculation"}};
    constexpr int kKills = 3;
    for (int round = 0; round <= kKills; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        RunningHost running;
        ASSERT_TRUE(plant.Start(root, running)) << running.error;
        Host const host {root, running.port};
        for (auto const& [tag, file] : textFiles) {
            std::string const served = ReadTagFile(root, host.port, tag, file);
            EXPECT_EQ(served == "(none)", StoredTagFiles(root).count({tag, file}) == 0) << tag << " serves " << served;
        }
        for (auto const& [tag, file] : StoredTagFiles(root))
            EXPECT_NE(ReadTagFile(root, host.port, tag, file), "(none)") << tag << " " << file << " is on disk";
        std::string const log = ZVTestServerLog(root);
        EXPECT_EQ(log.find("is damaged"), std::string::npos) << log;
        if (round == kKills) {
            EXPECT_EQ(running.Stop(), 0);
            break;
        }
        // The rows sent on a thread of their own (the paste's tag removed
        // first, so that it is pasted again), the kill comes at a random
        // moment among them.
        ZVTestTagConfigChange remove("M41.P41", 3, "");
        std::string ignored;
        Send(host, remove, ignored);
        std::atomic<bool> killed {false};
        std::thread sender([&] {
            for (int pass = 0; pass < 20 && !killed; ++pass)
                for (RequestRow const& row : RequestRows())
                    if (!killed)
                        row.send(host);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1500));
        running.process.Signal(SIGKILL);
        killed = true;
        running.process.Wait(kWaitMs);
        sender.join();
    }
}

// Every row's request answered, then the host killed (SIGKILL) within the
// save period, before a save holds them: the start serves, for each request
// type, the state the host served before the request or the one it answered
// with, never another; and a change kept as it is answered (a tag's files,
// the tree's shape) as answered.
TEST(HostStoredStateFaults, EachRequestTypeAnsweredBeforeAKillStartsInAStateItAnswered)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    RunningHost running;
    Host host;
    ASSERT_TRUE(StartOnACopy(root, running, host));
    std::string const saved = ZVTestReadFile(root + "/Configuration/Server.zvdbc");
    std::map<uint16_t, std::string> before;
    std::map<uint16_t, std::string> served;
    for (RequestRow const& row : RequestRows())
        before[row.type] = row.state(host);
    for (RequestRow const& row : RequestRows()) {
        Answer const answer = row.send(host);
        EXPECT_TRUE(answer.success) << row.name << ": " << answer.messages;
        served[row.type] = row.state(host);
    }
    if (ZVTestReadFile(root + "/Configuration/Server.zvdbc") != saved)
        std::cout << "a save fell before the kill: the changes it holds are not made again\n";
    running.process.Signal(SIGKILL);
    running.process.Wait(kWaitMs);
    RunningHost again;
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_TRUE(plant.Start(root, again)) << again.error;
    Host const restarted {root, again.port};
    for (RequestRow const& row : RequestRows()) {
        std::string const state = row.state(restarted);
        if (row.keptAsAnswered)
            EXPECT_EQ(state, served[row.type]) << row.name;
        else
            EXPECT_TRUE(state == served[row.type] || state == before[row.type])
                << row.name << " serves\n" << state << "\nbefore\n" << before[row.type] << "\nanswered\n"
                << served[row.type];
    }
    EXPECT_EQ(again.Stop(), 0);
}

// A restore of the whole configuration, and a paste of a whole database,
// done again and again in one run: each is answered as the first (a tag
// with a calculation and data tables among them), and the server runs what
// was restored.
TEST(HostStoredStateFaults, ARestoreOrAPasteOfAWholeDatabaseWorksEachTimeInOneRun)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    RunningHost running;
    Host host;
    ASSERT_TRUE(StartOnACopy(root, running, host));
    struct Road {
        char const* name;
        std::string folder;
        uint8_t code;
    };
    Road const roads[] = {
        {"a restore of the whole configuration", "", ZVTestTagConfigBulkChange::Restore},
        {"a paste of a whole database", "M41", ZVTestTagConfigBulkChange::Paste},
    };
    for (Road const& road : roads)
        for (int time = 1; time <= 3; ++time) {
            ZVTestTagConfigBulkChange change(road.folder, road.code, PlantText());
            Answer const answer = FlagAnswer(host, change);
            EXPECT_TRUE(answer.success) << road.name << ", time " << time << ": " << answer.messages;
        }
    // The restored calculation runs (2 = 1 * 2) and the restored tables serve.
    std::string calc;
    EXPECT_TRUE(WaitUntil([&] { return (calc = Value(host, "Plant.Calc")) == std::to_string(2.0); }, 30)) << calc;
    EXPECT_EQ(TableRows(host, "T77"), "'first'|1\n");
    std::string const log = ZVTestServerLog(root);
    EXPECT_EQ(log.find("was replaced while the server ran"), std::string::npos) << log;
    EXPECT_EQ(running.Stop(), 0);
}

// The files the host wrote below folder and did not put on the disk since,
// as the preloaded recorder noted them (by device and inode, with a path).
std::set<std::string> UnsyncedFiles(std::string const& syncLog)
{
    std::map<std::string, std::string> unsynced;
    std::istringstream lines(ZVTestReadFile(syncLog));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what;
        std::string device;
        std::string inode;
        words >> what >> device >> inode;
        if (what == "unsynced") {
            std::string path;
            std::getline(words, path);
            unsynced[device + " " + inode] = path.substr(path.find_first_not_of(' '));
        } else if (what == "synced" && device == "all") {
            unsynced.clear();
        } else if (what == "synced") {
            unsynced.erase(device + " " + inode);
        }
    }
    std::set<std::string> paths;
    for (auto const& [file, path] : unsynced)
        paths.insert(path);
    return paths;
}

// What a power cut loses: once a table's flush, a Tag File Write or a
// configuration change of a tag's file is acknowledged, each file it wrote
// is on the disk (synced), so a power cut after it loses none of it. A
// recorder preloaded into the host notes every file written and not synced.
TEST(HostStoredStateFaults, TableFlushesAndTagFilesAreOnTheDiskOnceAcknowledged)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    std::string const syncLog = dir.File("sync.log");
    std::string const tagFiles = root + "/Configuration/TagFiles";
    RunningHost running;
    Host host;
    ASSERT_TRUE(StartOnACopy(root, running, host,
                             "LD_PRELOAD=" + ZVTestProcess::ShellQuoted(UNSYNCED_WRITES_PATH) +
                                 " ZV_TEST_SYNC_LOG=" + ZVTestProcess::ShellQuoted(syncLog) +
                                 " ZV_TEST_SYNC_BELOW=" + ZVTestProcess::ShellQuoted(tagFiles)));
    // Rows flushed twice: the first flush after a start may write the file
    // anew, later ones write their slots in place.
    for (int round = 1; round <= 3; ++round) {
        SqlOutcome const insert = host_tables::GuestRunsSql(
            root, host.port, "INSERT INTO DatabaseTable.T16 (Name, Qty) VALUES ('r', " + std::to_string(round) + ")");
        ASSERT_TRUE(insert.ok) << insert.messages;
        ServerReqTagCommand flush("F16.T16", "FlushNow", 0, nullptr);
        std::string why;
        ASSERT_TRUE(Send(host, flush, why)) << why;
        ASSERT_TRUE(flush.RequestSucceeded()) << flush.GetErrorText();
        EXPECT_EQ(UnsyncedFiles(syncLog), std::set<std::string>()) << "after flush " << round;
    }
    ZVTestTagFileWrite write("Plant.N43", "Text", "synced text");
    Answer const written = FlagAnswer(host, write);
    ASSERT_TRUE(written.success) << written.messages;
    ZVTestTagConfigChange change("Plant.N23", 6, TagFileEntry("Text", "synced text"));
    Answer const changed = FlagAnswer(host, change);
    ASSERT_TRUE(changed.success) << changed.messages;
    EXPECT_EQ(UnsyncedFiles(syncLog), std::set<std::string>());
    // The recorder saw the writes it should (else the check proves nothing).
    EXPECT_NE(ZVTestReadFile(syncLog).find("T16~.zvdata"), std::string::npos) << ZVTestReadFile(syncLog);
    EXPECT_EQ(running.Stop(), 0);
}

// A tag-file folder of text tags replaced by a link while the host runs,
// to a copy of it or to the folder itself moved elsewhere on the same disk
// (the same folder, reached through a link): writes of its files (a Tag
// File Write, a configuration change holding the file) are refused naming
// the folder and the link, standard error names the folder at once and the
// stop again (exit code 3); nothing is written where the link leads. The
// moved folder was taken as the one the start found: the refusal named
// neither, and the stop exited 0.
TEST(HostStoredStateFaults, ATagFileFolderReplacedByALinkIsNamedAtTheStop)
{
    for (bool const moved : {false, true}) {
        SCOPED_TRACE(moved ? "the folder moved on the same disk" : "a copy of the folder");
        ZVTestTempDir dir;
        std::string const root = dir.File("root");
        RunningHost running;
        Host host;
        ASSERT_TRUE(StartOnACopy(root, running, host));
        std::string const folder = root + "/Configuration/TagFiles/Plant";
        std::string const outside = dir.File("outside");
        if (moved) {
            fs::rename(folder, outside);
        } else {
            fs::copy(folder, outside, fs::copy_options::recursive);
            fs::rename(folder, folder + ".aside");
        }
        fs::create_directory_symlink(outside, folder);
        std::string const before = ZVTestReadFile(outside + "/N43~.Text");
        std::string const refused = "the folder '" + folder + "' is a symbolic link (to '" + outside + "')";
        ZVTestTagFileWrite write("Plant.N43", "Text", "through the link");
        Answer const answer = FlagAnswer(host, write);
        EXPECT_FALSE(answer.success);
        EXPECT_NE(answer.messages.find(refused), std::string::npos) << answer.messages;
        ZVTestTagConfigChange change("Plant.N43", 6, TagFileEntry("Text", "changed through the link"));
        Answer const changed = FlagAnswer(host, change);
        EXPECT_FALSE(changed.success);
        EXPECT_NE(changed.messages.find(refused), std::string::npos) << changed.messages;
        EXPECT_EQ(ReadTagFile(root, host.port, "Plant.N43", "Text"), "old text");
        EXPECT_EQ(ZVTestReadFile(outside + "/N43~.Text"), before);
        EXPECT_EQ(running.Stop(), 3);
        std::string out;
        running.process.ReadAll(out, kWaitMs);
        EXPECT_NE(out.find("Writes into the folder '" + folder + "' were refused"), std::string::npos) << out;
    }
}

// A FIFO in the place of a data table's file (a table the server goes on
// without): the start does not wait on it, names it, and leaves it as it
// is; the table is not served (never its rows) until it is restored. The
// start named nothing.
TEST(HostStoredStateFaults, AFifoInATablesFileIsNamedAndLeft)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_TRUE(plant.made);
    plant.CopyInto(root);
    std::string const file = root + "/Configuration/TagFiles/F77/T77~.zvdata";
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    RunningHost running;
    ASSERT_TRUE(plant.Start(root, running)) << running.error;
    Host const host {root, running.port};
    EXPECT_EQ(TableRows(host, "T77").find("first"), std::string::npos);
    EXPECT_EQ(running.Stop(), 0);
    std::string const log = ZVTestServerLog(root);
    EXPECT_NE(log.find("DatabaseTable 'F77.T77': no place for its table's file: something that is not a regular "
                       "file is in the place of '" + file + "'"),
              std::string::npos)
        << log;
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A template's file written while its linked copy's file cannot be stored
// (made immutable): the write is answered (the template's own file is
// stored) and the copy's change is kept, written at the next save once the
// file can be written again, else named at the stop (exit code 3).
TEST(HostStoredStateFaults, ALinkedCopysFileThatCannotBeStoredIsKeptAndWrittenOrNamedAtTheStop)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_TRUE(plant.made);
    for (bool const lifted : {true, false}) {
        SCOPED_TRACE(lifted ? "the file writable again before the stop" : "the file still immutable at the stop");
        ZVTestTempDir dir;
        std::string const root = dir.File("root");
        plant.CopyInto(root);
        std::string const copyFile = root + "/Configuration/TagFiles/L80/G~.Text";
        ASSERT_TRUE(fs::exists(copyFile));
        if (!SetImmutable(copyFile, true)) {
            std::cout << "no immutable flag here: left out\n";
            return;
        }
        RunningHost running;
        ASSERT_TRUE(plant.Start(root, running)) << running.error;
        Host const host {root, running.port};
        ZVTestTagFileWrite write("T80.G", "Text", "template text");
        Answer const answer = FlagAnswer(host, write);
        EXPECT_TRUE(answer.success) << answer.messages;
        EXPECT_EQ(ReadTagFile(root, host.port, "L80.G", "Text"), "template text");
        if (lifted)
            SetImmutable(copyFile, false);
        int const stopped = running.Stop();
        std::string out;
        running.process.ReadAll(out, kWaitMs);
        std::string const named = "The last save of '" + copyFile + "' failed: a change of the tag's file was kept";
        SetImmutable(copyFile, false);
        if (!lifted) {
            EXPECT_EQ(stopped, 3) << out;
            EXPECT_NE(out.find(named), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(stopped, 0) << out;
        RunningHost again;
        ASSERT_TRUE(plant.Start(root, again)) << again.error;
        EXPECT_EQ(ReadTagFile(root, again.port, "L80.G", "Text"), "template text");
        EXPECT_EQ(again.Stop(), 0);
    }
}

}  // namespace ZV_TEST_FILE_ID
