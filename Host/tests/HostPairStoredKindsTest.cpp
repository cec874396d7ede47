// Every kind of stored state a pair carries, through every pair operation,
// on two host processes set up as the operator's guide sets up a pair. The
// kinds: a tag's value, its configuration (a property), an alarm's state
// (an acknowledgement with its comment), the event log's records, a data
// point's history, a data table's rows, a text-file tag's text, and each
// tag file kind (a calculation, a text, a program's source) set by each
// road that sets a file (file write, configuration text, paste), read back
// running. The
// operations: a new standby (its Configuration/ removed), a rename of the
// tag that holds the kind (and of its folder) on the main, a change sent to
// the standby, an orderly stop of the main, and a split (the loser's work
// served by a copy of its root made by the guide's split block). Each
// change a server acknowledged is a mark the kind's check looks for; each
// cell is one kind's check after one operation.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "GuideShell.h"
#include "HostAlarmAck.h"
#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReq.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagFileRead.h"
#include "TagFileContent.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

// A server a client reaches.
struct Server {
    std::string root;
    int port = 0;
};

// What a server answered to a change: acknowledged, or refused with its
// messages.
struct Answer {
    bool acknowledged = false;
    std::string messages;
};

Answer WriteValue(Server const& server, std::string const& tag, double value)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(server.root, server.port))
        return {false, client.Log()};
    CValue const argument(value);
    ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
    if (!client.Link().ProcessRequestUntilComplete(&write))
        return {false, client.Log()};
    return {write.RequestSucceeded(), write.GetErrorText()};
}

SqlOutcome Sql(Server const& server, std::string const& sql)
{
    return host_tables::GuestRunsSql(server.root, server.port, sql);
}

template <typename Request> Answer Send(Server const& server, Request& request)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(server.root, server.port))
        return {false, client.Log()};
    if (!client.Link().ProcessRequestUntilComplete(&request))
        return {false, client.Log()};
    Answer answer {request.GetSuccess(), ""};
    request.GetErrorText(answer.messages);
    return answer;
}

using host_alarms::AckCondition;

// The alarm's row as the server serves it: its condition, the instance's
// active time and cookie, and the comment of its acknowledgement.
struct AlarmRow {
    bool found = false;
    std::string condition;
    uint64_t activeMs = 0;
    uint32_t cookie = 0;
    std::string comment;
    bool active = false;
};

AlarmRow ReadAlarm(Server const& server, std::string const& tag)
{
    SqlOutcome const rows = Sql(server, "SELECT ConditionName, ActiveTime, Cookie, AckComment, State "
                                        "FROM AlarmEvent.Alarms "
                                        "WHERE SourceName = '" + tag + "'");
    AlarmRow row;
    if (!rows.ok || rows.cells.size() != 1 || rows.cells[0].size() != 5)
        return row;
    auto text = [](CValue const& value) {
        CTextOutputString out;
        value.GetAsText(nullptr, out);
        std::string literal = out.GetString();
        bool const quoted = literal.size() >= 2 && (literal.front() == '\'' || literal.front() == '"') &&
                            literal.back() == literal.front();
        if (quoted)
            literal = literal.substr(1, literal.size() - 2);
        return literal;
    };
    row.found = true;
    row.condition = text(rows.cells[0][0]);
    row.activeMs = rows.cells[0][1].GetULINT();
    row.cookie = rows.cells[0][2].GetUDINT();
    row.comment = text(rows.cells[0][3]);
    row.active = (rows.cells[0][4].GetINT() & 2) != 0;
    return row;
}

// A tag's file as a client reads it ("(none)" or why when it reads none).
std::string ReadFile(Server const& server, std::string const& tag, std::string const& file)
{
    return ReadTagFile(server.root, server.port, tag, file);
}

double ReadValue(Server const& server, std::string const& tag)
{
    return ReadLrealValue(server.root, server.port, tag);
}

// Every kind's holder tag, below the folder Plant.
constexpr char kPlant[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Value\" ApplyInitialValue:=1 InitialValue:=1;\n"
                          "    InternalAnalog \"Config\" Units:='u0';\n"
                          "    InternalAnalog \"AlarmSource\" ApplyInitialValue:=1 InitialValue:=50;\n"
                          "    AlarmTagAnalogLevel \"Alarm\" SourceTag:='.AlarmSource' HighLimit:=90 LowLimit:=10 "
                          "HighSeverity:=500;\n"
                          "    InternalAnalog \"Events\";\n"
                          "    InternalAnalog \"History\" HistoricEnable:=TRUE;\n"
                          "    GUITextFile \"Notes\";\n";

// The tag files by the roads a user sets them: each file kind (a
// calculation, a text file's text, a program's source) written by Tag File
// Write, set in the tag's configuration text (Tag Config Change code 6),
// and pasted (the tag deleted and pasted again under its name with the
// file). Each is read back as the file a client reads and, for a
// calculation and a program, running: the calculation's value and the
// value the program writes are the mark.
enum FileRoad { FileWrite, ConfigurationText, PasteAgain };
char const* const kFileRoadNames[] = {"file write", "code 6", "paste"};

struct FileKind {
    char const* name;
    char const* type;
    char const* file;
    char const* holder;
    char const* extra;  // the holder's other properties
};

std::vector<FileKind> const kFileKinds = {
    {"calculation", "CalculatedAnalog", "Calculation", "Calc", ""},
    {"text", "GUITextFile", "Text", "Text", ""},
    {"program source", "Program", "SourceCode", "Prog", " Interval:=10"},
};

// The road in the holder's name is a letter: names that differ only in
// leading zeros of a number are the same name.
std::string HolderName(FileKind const& kind, FileRoad road)
{
    return std::string(kind.holder) + "WCP"[road];
}

// What a program writes to: a tag beside it, by a relative reference, so
// that the folder's rename leaves it right.
std::string ProgramOutput(FileRoad road)
{
    return std::string("ProgOut") + "WCP"[road];
}

// The file's content of the mark.
std::string FileContent(FileKind const& kind, FileRoad road, int mark)
{
    std::string const file = kind.file;
    if (file == "Calculation")
        return std::to_string(mark) + ".0";
    if (file == "Text")
        return "notes " + std::to_string(mark);
    return "PROGRAM MAIN\n %'." + ProgramOutput(road) + "' := " + std::to_string(mark) + ".0;\nEND_PROGRAM\n";
}

std::string FileKindsPlant()
{
    std::string text;
    for (int road = FileWrite; road <= PasteAgain; ++road) {
        text += "    InternalAnalog \"" + ProgramOutput(static_cast<FileRoad>(road)) + "\";\n";
        for (FileKind const& kind : kFileKinds)
            text += std::string("    ") + kind.type + " \"" + HolderName(kind, static_cast<FileRoad>(road)) + "\"" +
                    kind.extra + ";\n";
    }
    return text;
}

std::string PlantText()
{
    return std::string(kPlant) + FileKindsPlant() + "    " + TableTag("Table", "Recipes", 1) +
           "END_FOLDER\nEnd_TagDatabase\n";
}

// A kind of stored state: the tag that holds it (its name below the
// folder), a change made with a mark, and whether a server serves the
// marks acknowledged (each of them where the kind keeps every change, the
// last where a change replaces the one before).
struct Kind {
    char const* name;
    char const* holder;
    bool keepsEveryChange;
    std::function<Answer(Server const&, std::string const& folder, std::string const& tag, int mark)> change;
    std::function<bool(Server const&, std::string const& tag, int mark)> serves;
    // What the server holds of the kind, for a failure's message.
    std::function<std::string(Server const&)> shown = [](Server const&) { return std::string(); };
};

// An alarm instance made active through the server (its source written
// below and above the limit) and acknowledged there with the mark in its
// comment.
Answer AcknowledgeANewInstance(Server const& server, std::string const& folder, std::string const& tag, int mark)
{
    std::string const source = folder + ".AlarmSource";
    AlarmRow row;
    for (double value : {50.0, 95.0}) {
        Answer const written = WriteValue(server, source, value);
        if (!written.acknowledged)
            return written;
        bool const active = value > 90;
        if (!WaitUntil([&] { return (row = ReadAlarm(server, tag)).found && row.active == active; }, 30))
            return {false, tag + (active ? " did not become active: " : " did not become inactive: ") +
                               [&] {
                                   std::string text = "source " + std::to_string(ReadValue(server, source)) +
                                                      " seen " +
                                                      std::to_string(ReadValue(server, tag + ".SourceTagValue")) + "\n";
                                   for (std::string const& line : Sql(server, "SELECT * FROM AlarmEvent.Alarms").rows)
                                       text += line + "\n";
                                   return text;
                               }()};
    }
    AckCondition ack(tag, row.condition, row.activeMs, row.cookie, "ack" + std::to_string(mark));
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(server.root, server.port) || !client.Link().ProcessRequestUntilComplete(&ack))
        return {false, client.Log()};
    return {ack.m_Code == 0, ack.m_Text};
}

bool HistoryHolds(Server const& server, std::string const& tag, int mark)
{
    SqlOutcome const index =
        Sql(server, "SELECT TableName FROM HistoricSchema.HistoricDataIndex WHERE SourceName = '" + tag + "'");
    if (!index.ok || index.cells.size() != 1)
        return false;
    CTextOutputString name;
    index.cells[0][0].GetAsText(nullptr, name);
    // Read through the view of every LREAL history, by the table's name.
    SqlOutcome const records = Sql(server, "SELECT Value FROM HistoricSchema.HistoricDataViewLREAL WHERE TableName = " +
                                               name.GetString() + " AND Value = " + std::to_string(mark));
    return records.ok && !records.rows.empty();
}

std::vector<Kind> BasicKinds();

// A file kind set by one road.
Kind FileKindByRoad(FileKind const& file, FileRoad road)
{
    // The kinds name and hold their texts for the test's run.
    static std::list<std::string> names;
    names.push_back(std::string(file.name) + " (" + kFileRoadNames[road] + ")");
    static std::list<std::string> holders;
    holders.push_back(HolderName(file, road));
    Kind kind {names.back().c_str(), holders.back().c_str(), false, nullptr, nullptr};
    kind.change = [file, road](Server const& s, std::string const& folder, std::string const& tag, int mark) {
        std::string const content = FileContent(file, road, mark);
        if (road == FileWrite) {
            ZVTestTagFileWrite write(tag, file.file, content);
            return Send(s, write);
        }
        if (road == ConfigurationText) {
            ZVTestTagConfigChange set(tag, 6, TagFileEntry(file.file, content));
            return Send(s, set);
        }
        ZVTestTagConfigChange remove(tag, 3, "");
        Answer const removed = Send(s, remove);
        if (!removed.acknowledged)
            return removed;
        std::string const name = tag.substr(folder.size() + 1);
        ZVTestTagConfigBulkChange paste(folder, ZVTestTagConfigBulkChange::Paste,
                                        std::string(file.type) + " \"" + name + "\"" + file.extra + " " +
                                            TagFileEntry(file.file, content) + ";\n");
        return Send(s, paste);
    };
    kind.serves = [file, road](Server const& s, std::string const& tag, int mark) {
        if (ReadFile(s, tag, file.file) != FileContent(file, road, mark))
            return false;
        std::string const type = file.type;
        if (type == "CalculatedAnalog")
            return ReadValue(s, tag) == mark;
        if (type == "Program")
            return ReadValue(s, tag.substr(0, tag.rfind('.') + 1) + ProgramOutput(road)) == mark;
        return true;
    };
    return kind;
}

std::vector<Kind> const& Kinds()
{
    static std::vector<Kind> const kinds = [] {
        std::vector<Kind> all = BasicKinds();
        for (FileKind const& file : kFileKinds)
            for (int road = FileWrite; road <= PasteAgain; ++road)
                all.push_back(FileKindByRoad(file, static_cast<FileRoad>(road)));
        return all;
    }();
    return kinds;
}

std::vector<Kind> BasicKinds()
{
    return {
        {"value", "Value", false,
         [](Server const& s, std::string const&, std::string const& tag, int mark) { return WriteValue(s, tag, mark); },
         [](Server const& s, std::string const& tag, int mark) { return ReadValue(s, tag) == mark; }},
        {"configuration", "Config", false,
         [](Server const& s, std::string const&, std::string const& tag, int mark) {
             ZVTestTagSetProperties set(tag, {{"Units", CValue(("u" + std::to_string(mark)).c_str(), ET_WSTRING)}});
             return Send(s, set);
         },
         [](Server const& s, std::string const& tag, int mark) {
             ServerReqTagCopyConfig copy(tag, false, 378);
             Send(s, copy);
             return copy.GetText().find("Units:=\"u" + std::to_string(mark) + "\"") != std::string::npos;
         }},
        {"alarm", "Alarm", false, AcknowledgeANewInstance,
         [](Server const& s, std::string const& tag, int mark) {
             return ReadAlarm(s, tag).comment == "ack" + std::to_string(mark);
         }},
        {"events", "Events", true,
         [](Server const& s, std::string const&, std::string const& tag, int mark) { return WriteValue(s, tag, mark); },
         [](Server const& s, std::string const&, int mark) {
             SqlOutcome const events = Sql(s, "SELECT Message FROM AlarmEvent.EventLog WHERE Message = "
                                              "'Write new tag value " + std::to_string(mark) + ".000.'");
             return events.ok && !events.rows.empty();
         }},
        {"history", "History", true,
         [](Server const& s, std::string const&, std::string const& tag, int mark) { return WriteValue(s, tag, mark); },
         HistoryHolds,
         [](Server const& s) {
             std::string text = "; the history index: ";
             for (std::string const& row :
                  Sql(s, "SELECT SourceName, TableName FROM HistoricSchema.HistoricDataIndex").rows)
                 text += row + " ";
             return text;
         }},
        {"data table", "Table", true,
         [](Server const& s, std::string const&, std::string const&, int mark) {
             SqlOutcome const insert = Sql(s, "INSERT INTO DatabaseTable.Recipes (Name, Qty) VALUES ('m" +
                                                  std::to_string(mark) + "', " + std::to_string(mark) + ")");
             return Answer {insert.ok, insert.messages};
         },
         [](Server const& s, std::string const&, int mark) {
             SqlOutcome const rows =
                 Sql(s, "SELECT Name FROM DatabaseTable.Recipes WHERE Qty = " + std::to_string(mark));
             return rows.ok && rows.rows == Rows {"'m" + std::to_string(mark) + "'"};
         }},
        {"tag file", "Notes", false,
         [](Server const& s, std::string const&, std::string const& tag, int mark) {
             ZVTestTagFileWrite write(tag, "Text", "notes " + std::to_string(mark));
             return Send(s, write);
         },
         [](Server const& s, std::string const& tag, int mark) {
             return ReadFile(s, tag, "Text") == "notes " + std::to_string(mark);
         }},
    };
}

enum Operation { NewStandby, Rename, ToTheStandby, OrderlyStop, Split, kOperations };
char const* const kOperationNames[kOperations] = {"new standby", "rename", "to the standby", "orderly stop", "split"};

// What each kind's holder is called now and the marks acknowledged on it.
struct Model {
    std::string folder = "Plant";
    std::map<std::string, std::string> holder;  // kind -> name below the folder
    std::map<std::string, std::vector<int>> marks;
    Model()
    {
        for (Kind const& kind : Kinds())
            holder[kind.name] = kind.holder;
    }
    std::string Tag(Kind const& kind) const { return folder + "." + holder.at(kind.name); }
};

// The matrix: a cell's failures (empty: it holds).
struct Matrix {
    std::map<std::pair<std::string, Operation>, std::string> failures;
    std::map<std::pair<std::string, Operation>, std::string> notes;
    std::set<std::pair<std::string, Operation>> checked;

    void Record(Kind const& kind, Operation operation, std::string const& failure)
    {
        checked.insert({kind.name, operation});
        if (failure.empty())
            return;
        failures[{kind.name, operation}] += failure + "\n";
        std::cout << kind.name << " at " << kOperationNames[operation] << ": " << failure << std::endl;
    }
    std::string Table() const
    {
        std::ostringstream out;
        out << "kind";
        for (char const* name : kOperationNames)
            out << " | " << name;
        out << "\n";
        for (Kind const& kind : Kinds()) {
            out << kind.name;
            for (int op = 0; op < kOperations; ++op) {
                std::pair<std::string, Operation> const cell {kind.name, static_cast<Operation>(op)};
                out << " | "
                    << (checked.count(cell) == 0 ? "-" : failures.count(cell) != 0 ? "FAILS" : "holds");
                if (notes.count(cell) != 0)
                    out << " (" << notes.at(cell) << ")";
            }
            out << "\n";
        }
        return out.str();
    }
};

// A cell: the server serves every mark of the kind the model holds (the
// last one where a change replaces the one before), within a bound.
std::string Serves(Server const& server, Kind const& kind, Model const& model, char const* where)
{
    auto const acknowledged = model.marks.find(kind.name);
    if (acknowledged == model.marks.end())
        return std::string(where) + ": no change of " + kind.name + " was acknowledged to check";
    std::vector<int> marks = acknowledged->second;
    if (!kind.keepsEveryChange && !marks.empty())
        marks = {marks.back()};
    auto const servesEvery = [&] {
        for (int mark : marks)
            if (!kind.serves(server, model.Tag(kind), mark))
                return false;
        return true;
    };
    std::string missing;
    if (!WaitUntil(servesEvery, 30))
        for (int mark : marks)
            if (!kind.serves(server, model.Tag(kind), mark))
                missing += " " + std::to_string(mark);
    return missing.empty() ? std::string()
                           : std::string(where) + " does not serve " + kind.name + " of " + model.Tag(kind) +
                                 ": mark(s)" + missing + kind.shown(server);
}

// Every kind changed through the server, each with a new mark; a mark the
// server acknowledged joins the model.
void ChangeEveryKind(Server const& server, Model& model, int& mark)
{
    for (Kind const& kind : Kinds()) {
        ++mark;
        Answer const answer = kind.change(server, model.folder, model.Tag(kind), mark);
        EXPECT_TRUE(answer.acknowledged) << kind.name << " " << mark << ": " << answer.messages;
        if (answer.acknowledged)
            model.marks[kind.name].push_back(mark);
    }
}

// The last name a server's log gives its kept split files.
std::string KeptSplitName(std::string const& root)
{
    std::string const log = ZVTestServerLog(root);
    std::regex const without(R"(without '(Split-from-\d+-to-\d+(-\d+)?)-')");
    std::string name;
    for (std::sregex_iterator match(log.begin(), log.end(), without), end; match != end; ++match)
        name = (*match)[1].str();
    return name;
}

TEST(HostPairStoredKinds, EveryKindIsCarriedThroughEveryPairOperation)
{
    GuidePair pair;
    pair.MakeAndStart(PlantText());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    Server const a {pair.a, pair.portA};
    Server const b {pair.b, pair.portB};
    Model model;
    Matrix matrix;
    int mark = 100;

    // A new standby: stopped, its Configuration/ removed, started again; the
    // main's changes before and while it was down reach it whole.
    ChangeEveryKind(a, model, mark);
    pair.WaitForTransfers();
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    fs::remove_all(pair.b + "/Configuration");
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Logs");
    ChangeEveryKind(a, model, mark);
    pair.StartStandby();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.WaitForTransfers();
    for (Kind const& kind : Kinds())
        matrix.Record(kind, NewStandby, Serves(b, kind, model, "the new standby"));

    // Each holder renamed on the main, then their folder; changes after that
    // reach the standby under the new names.
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(a.root, a.port)) << client.Log();
        for (Kind const& kind : Kinds()) {
            ZVTestTagConfigChange rename(model.Tag(kind), ZVTestTagConfigChange::Rename,
                                         std::string(kind.holder) + "2");
            ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&rename)) << client.Log();
            std::string messages;
            rename.GetErrorText(messages);
            EXPECT_TRUE(rename.GetSuccess()) << model.Tag(kind) << ": " << messages;
            model.holder[kind.name] = std::string(kind.holder) + "2";
        }
        ZVTestTagConfigChange folder("Plant", ZVTestTagConfigChange::Rename, "Works");
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&folder)) << client.Log();
        std::string messages;
        folder.GetErrorText(messages);
        ASSERT_TRUE(folder.GetSuccess()) << messages;
        model.folder = "Works";
    }
    ChangeEveryKind(a, model, mark);
    pair.WaitForTransfers();
    for (Kind const& kind : Kinds())
        matrix.Record(kind, Rename, Serves(b, kind, model, "the standby after the renames"));

    // A change sent to the standby is passed to the main or refused; one
    // acknowledged is on the main.
    for (Kind const& kind : Kinds()) {
        Answer const answer = kind.change(b, model.folder, model.Tag(kind), ++mark);
        if (!answer.acknowledged) {
            std::string const firstLine = answer.messages.substr(0, answer.messages.find('\n'));
            matrix.notes[{kind.name, ToTheStandby}] = "refused: " + firstLine;
            matrix.Record(kind, ToTheStandby,
                          answer.messages.empty() ? "the standby refused the change without a reason" : "");
            continue;
        }
        Model acknowledged = model;
        acknowledged.marks[kind.name] = {mark};
        std::string const failure =
            Serves(a, kind, acknowledged, "the main, after the standby acknowledged a change,");
        matrix.notes[{kind.name, ToTheStandby}] = "passed to the main";
        matrix.Record(kind, ToTheStandby, failure);
        if (failure.empty())
            model.marks[kind.name].push_back(mark);
    }
    pair.WaitForTransfers();

    // The main stops in order: the new main serves every kind.
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (Kind const& kind : Kinds())
        matrix.Record(kind, OrderlyStop, Serves(b, kind, model, "the new main"));

    // A split: the new main (b) changes every kind, and more values, while
    // the old one (a), held apart from it, starts alone and changes every
    // kind too. When they meet, b keeps the pair (more changes since they
    // parted) and a keeps its work aside: a copy of a's root made by the
    // guide's split block serves a's marks.
    Model winner = model;
    ChangeEveryKind(b, winner, mark);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(WriteValue(b, winner.Tag(Kinds()[0]), ++mark).acknowledged);
    winner.marks["value"].push_back(mark);
    Model loser = model;
    {
        pair.standby.process.Signal(SIGSTOP);
        fs::remove(pair.a + "/scada-host.lock");
        fs::remove_all(pair.a + "/Logs");
        bool const started = pair.main.Start(pair.Line(pair.a, pair.portA, ZVTestFreePort()));
        bool const alone = started && WaitUntil([&] { return LastPairState(pair.a) == "MainWithoutStandby"; });
        if (alone)
            ChangeEveryKind(Server {pair.a, pair.main.port}, loser, mark);
        pair.standby.process.Signal(SIGCONT);
        ASSERT_TRUE(started) << pair.main.error;
        ASSERT_TRUE(alone) << ZVTestServerLog(pair.a);
    }
    ASSERT_TRUE(WaitUntil([&] {
        return LastPairState(pair.b) == "MainWithStandbyTransferring" &&
               LastPairState(pair.a) == "StandbySynchronised";
    })) << ZVTestServerLog(pair.a)
        << ZVTestServerLog(pair.b);
    std::string const kept = KeptSplitName(pair.a);
    ASSERT_FALSE(kept.empty()) << ZVTestServerLog(pair.a);
    std::string const block = guide_shell::GuideShellBlockHolding("kept=Split-from-");
    ASSERT_FALSE(block.empty());
    // The guide's block names B's root; here the loser is a.
    std::string const followed = std::regex_replace(
        std::regex_replace(block, std::regex(R"(kept=Split-from-\d+-to-\d+)"), "kept=" + kept),
        std::regex("/srv/scada/b"), "/srv/scada/a");
    std::map<std::string, int> ports;
    guide_shell::ShellPlace const place {pair.dir.Path(), pair.dir.Path(), {"-guest"}, true};
    guide_shell::GuideShellRun shell;
    ASSERT_TRUE(shell.Start(followed, place, ports, pair.dir.File("bin"))) << followed << shell.Output();
    ASSERT_EQ(ports.size(), 1u) << followed;
    Server const copy {pair.dir.File("a-split"), ports.begin()->second};
    for (Kind const& kind : Kinds())
        matrix.Record(kind, Split,
                      Serves(copy, kind, loser, "the copy of the loser's root made by the guide's split block"));
    EXPECT_EQ(shell.Finish(), 0) << shell.Output();

    std::cout << "Stored kinds through the pair's operations:\n" << matrix.Table();
    for (auto const& [cell, failure] : matrix.failures)
        ADD_FAILURE() << cell.first << " at " << kOperationNames[cell.second] << ": " << failure;
}

}  // namespace ZV_TEST_FILE_ID
