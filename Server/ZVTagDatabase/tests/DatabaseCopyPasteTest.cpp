/*
 * Checks that configuration copied as text can be pasted below a folder or restored as the whole
 * tree of a running database. The tests look at the results from several sides: the tag tree, the
 * run-time tags, the tag files and the tracking events. For refused or failed calls they compare
 * snapshots taken before and after, which must be equal. The last test runs restores while other
 * threads read values and post commands. Shared helpers copy, paste and drain the event queue, so
 * the order of the calls within a test matters.
 */
#include "ConfigFileTestSupport.h"

#include "BaseTag.h"
#include "BaseTagDataPoint.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "EventQueue.h"
#include "LinkedTagChanges.h"
#include "RecordingRequestCallback.h"
#include "TagConfigSummary.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// A second database in a folder of its own.
struct Fresh : ConfigFixture {
    // GoogleTest leaves this pure virtual; with a body, the fixture can be created as an ordinary
    // local object inside another test.
    void TestBody() override {}
};

// A running database holding Plant { Pump, Logic (a program with source) }
// and an empty folder Empty.
struct CopyPaste : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    // Collects messages over all calls of a test. Tests that check the text of one particular
    // refusal mostly use a log of their own.
    CErrorLogToString errors;
    LinkedTagChanges linked;

    CopyPaste()
    {
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Set(*Tag(*plant, Type("InternalAnalog"), "Pump"), "Units", CValue(std::string("bar")));
        CDatabaseTagDriver* program = Tag(*plant, Type("Program"), "Logic");
        TagFileContent source;
        std::string const code = "PROGRAM MAIN\r\nEND_PROGRAM\r\n";
        source.SetNewContent(code.data(), static_cast<unsigned>(code.size()));
        // Gives the program a tag file, so that copies, pastes and failures can be checked for the
        // file as well as for the tag.
        program->GetTagFiles()->FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(source));
        Folder(db, "Empty");
        // The tree is complete before the database is initialised and started, so its tags already
        // have run-time counterparts when a test begins.
        db.InitialiseBlankDatabase();
        // An ASSERT would not compile here, because it returns a value expression from the
        // constructor.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
        // Throws away the events of the start, so that the next call returns only what the test
        // itself caused.
        Events();
    }
    // Stops the tag tasks in the destructor's body, before the members and the base fixture are
    // destroyed.
    ~CopyPaste() override { db.ShutdownDatabaseInstance(); }

    // A failed copy is reported but does not end the test; the caller then gets whatever text was
    // written.
    std::string Copy(std::string const& fullName, CTagConfigSummary& summary)
    {
        CTextOutputString out;
        EXPECT_TRUE(db.CopyContent(fullName, 378, false, out, summary, errors)) << errors.GetErrorLog();
        return out.GetString();
    }
    std::string Copy(std::string const& fullName)
    {
        CTagConfigSummary summary;
        return Copy(fullName, summary);
    }
    // The tree, the indexes and the run-time tags still agree.
    void ExpectIntegrity()
    {
        COutputLogToString check;
        EXPECT_TRUE(db.ValidateIntegrity(check)) << check.GetOutputLog();
    }
    bool Paste(std::string const& folder, std::string const& text, std::string& firstName)
    {
        // "clipboard" is the name of the source that error messages quote, which the test of
        // failed pastes relies on.
        TextInputZVString input(text, "clipboard");
        return db.PasteNewContent(admin, folder, 378, input, firstName, linked, errors);
    }
    // Takes all waiting events out of the queue and returns the tracking events as "source:
    // message". Since the queue is emptied, a second call only sees later events; tests call it
    // once to discard and again to check.
    std::vector<std::string> Events()
    {
        CEventQueue taken;
        drivers.GetEventLogQueue().GetAllEvents(taken);
        std::vector<std::string> texts;
        // Source and message are byte arrays with a length of their own, so the strings are built
        // from both and do not depend on a terminator.
        for (auto const& event : taken.GetEvents())
            if (event.m_Record.m_EventType == EventRecord::TypeTracking)
                texts.push_back(std::string(reinterpret_cast<char const*>(event.m_Record.m_Source),
                                            event.m_Record.m_SourceLength) +
                                ": " +
                                std::string(reinterpret_cast<char const*>(event.m_Record.m_Message),
                                            event.m_Record.m_MessageLength));
        return texts;
    }
    std::vector<std::pair<std::string, std::string>> TagFiles()
    {
        std::vector<std::pair<std::string, std::string>> files;
        db.GetTagFilesFolder()->ListTagFiles(files);
        return files;
    }
    // Reads through the database's files folder by full tag name and not through the tag object. A
    // pasted or restored program is therefore only found if its file was stored under the right
    // name.
    std::string SourceOf(std::string const& fullName)
    {
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(db.GetTagFilesFolder()->ReadTagFile(fullName, "SourceCode", bytes)) << fullName;
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(CopyPaste, CopyWritesTheTextFormOfATagAFolderOrTheRoot)
{
    // Each part is searched for separately, so the rows say what the text contains but not in
    // which order.
    struct Row {
        char const* fullName;
        std::vector<char const*> parts;
    } const rows[] = {
        {"Plant.Pump", {"InternalAnalog \"Pump\"", "Units:=\"bar\""}},
        {"Plant", {"FOLDER ", "Pump", "Logic", "SourceCode:=[", "END_FOLDER"}},
        {"", {"TagDatabase Version:=378", "FOLDER ", "Empty", "SourceCode:=[", "End_TagDatabase"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.fullName);
        CTagConfigSummary summary;
        std::string const text = Copy(row.fullName, summary);
        EXPECT_EQ(summary.GetFullTagName(), row.fullName);
        for (char const* part : row.parts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    CTagConfigSummary summary;
    CTextOutputString out;
    // An unknown name must fail without writing anything, since a partial text could be taken for
    // a valid copy.
    EXPECT_FALSE(db.CopyContent("Plant.None", 378, false, out, summary, errors));
    EXPECT_NE(errors.GetErrorLog().find("Tag 'Plant.None', not found."), std::string::npos) << errors.GetErrorLog();
    EXPECT_EQ(out.GetString(), "");
}

TEST_F(CopyPaste, PastedRecordsLandInTheFolderWithRunTimeTagsFilesAndEvents)
{
    // The copied text starts with the folder itself, so pasting it into "Empty" makes
    // "Empty.Plant" and not just its children.
    std::string const text = Copy("Plant");
    std::string first;
    ASSERT_TRUE(Paste("Empty", text, first)) << errors.GetErrorLog();
    EXPECT_EQ(first, "Plant");
    for (char const* name : {"Empty.Plant", "Empty.Plant.Pump", "Empty.Plant.Logic"})
        EXPECT_NE(db.FindTagByFullName(name), nullptr) << name;
    // The folder is missing from this list because only the two tags below it are expected to have
    // run-time tags.
    for (char const* name : {"Empty.Plant.Pump", "Empty.Plant.Logic"})
        EXPECT_NE(db.GetTagManager().FindDriverTag(name), nullptr) << name;
    // The program's file must be duplicated under the new full name, and the original must still
    // have its own.
    EXPECT_EQ(SourceOf("Empty.Plant.Logic"), SourceOf("Plant.Logic"));
    std::vector<std::string> const events = Events();
    for (char const* name : {"Empty.Plant", "Empty.Plant.Pump", "Empty.Plant.Logic"})
        EXPECT_NE(std::find(events.begin(), events.end(), std::string(name) + ": Tag imported or pasted"),
                  events.end())
            << name;
    EXPECT_TRUE(db.IsConfigurationModifiedAndNotSaved());
    // A second paste of the same text takes the next free name.
    ASSERT_TRUE(Paste("Empty", text, first)) << errors.GetErrorLog();
    EXPECT_EQ(first, "Plant 001");
    ExpectIntegrity();
}

TEST_F(CopyPaste, ADatabaseBlockGoesIntoANewFolderWhenTheTargetHasChildren)
{
    // Taken before any paste, so the text holds only "Plant" and "Empty" and stays the same for
    // all three pastes below.
    std::string const text = Copy("");
    std::string first;
    // "Plant" has children, so the whole block is put under a new folder: its "Plant.Pump" becomes
    // "Plant.Database.Plant.Pump".
    ASSERT_TRUE(Paste("Plant", text, first)) << errors.GetErrorLog();
    EXPECT_EQ(first, "Database");
    ASSERT_TRUE(Paste("Plant", text, first)) << errors.GetErrorLog();
    EXPECT_EQ(first, "Database 001");
    for (char const* name : {"Plant.Database.Plant.Pump", "Plant.Database 001.Plant.Logic"})
        EXPECT_NE(db.GetTagManager().FindDriverTag(name), nullptr) << name;
    // The program's source came along under its new name, and nothing of
    // the scratch database's folder is left.
    EXPECT_EQ(SourceOf("Plant.Database.Plant.Logic"), SourceOf("Plant.Logic")) << log.GetOutputLog();
    EXPECT_FALSE(std::filesystem::exists(folder.File("PastedConfiguration")));
    std::vector<std::string> const events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Plant.Database.Plant.Pump: Tag imported or pasted"),
              events.end());

    // Into an empty folder the block's tags land directly; the first of
    // them names the result.
    std::string bareName;
    std::string bareFullName;
    ASSERT_TRUE(db.AddNewFolder(admin, "", false, "Bare", bareName, bareFullName, linked, errors));
    ASSERT_TRUE(Paste("Bare", text, first)) << errors.GetErrorLog();
    // "Empty" comes first in the block although the fixture made "Plant" first, so the order of
    // the text is not the order of creation.
    EXPECT_EQ(first, "Empty");
    EXPECT_NE(db.GetTagManager().FindDriverTag("Bare.Plant.Pump"), nullptr);
    ExpectIntegrity();
}

// Logs nothing; at each message it notes the mode of the folders it
// watches that are there, so that a folder made and removed within one
// call is seen.
struct FolderModeLog : COutputLog {
    std::vector<std::string> folders;
    // Holds the mode last seen for each watched path. A path without an entry was not there at any
    // message.
    std::map<std::string, unsigned> modes;
    // Does nothing, so clearing the log does not lose the modes collected so far.
    void Clear() override {}
    // A folder is seen only if something is logged while it exists, so the test depends on the
    // database logging during the paste and the restore.
    void AppendMessage(LogType, int, char const*, unsigned) override
    {
        for (std::string const& watched : folders) {
            struct stat info {};
            // lstat looks at the entry itself and does not follow a link. The mask removes the
            // file type and keeps the permission bits, so a plain private folder gives 0700.
            if (::lstat(watched.c_str(), &info) == 0)
                modes[watched] = info.st_mode & 07777;
        }
    }
};

// The scratch folders a paste of a whole database block and a restore read
// into hold a configuration: the owner's alone, whatever the umask.
TEST_F(CopyPaste, TheScratchFoldersOfAPasteAndARestoreAreTheOwnersAlone)
{
    ZVTestTempDir working;
    // Declared before the database that logs to it, so it is destroyed after that database.
    FolderModeLog watch;
    watch.folders = {working.File("PastedConfiguration"), working.File("RestoredConfiguration"),
                     working.File("RestoredConfiguration/HistoricData")};
    CDatabase other{drivers, nullptr, formats, parameters, &watch};
    other.SetTestWorkingFolder(working.Path(), watch);
    other.InitialiseBlankDatabase();
    ASSERT_TRUE(other.StartDatabaseInstance(4096));
    std::string const text = "TagDatabase Version:=378;\nInternalAnalog \"A\";\nEnd_TagDatabase\n";
    // With this umask a folder made with mode 0777 would end up as 0775, so 0700 can only come
    // from a deliberate choice. The umask belongs to the whole process; the results are therefore
    // kept in variables and checked after it is put back, as an ASSERT in between would leave it
    // changed.
    mode_t const before = ::umask(002);
    TextInputZVString pasted(text, "clipboard");
    std::string first;
    bool const paste = other.PasteNewContent(admin, "", 378, pasted, first, linked, errors);
    TextInputZVString restored(text, "backup");
    bool const restore = other.RestoreConfiguration(admin, restored, errors);
    ::umask(before);
    other.ShutdownDatabaseInstance();
    EXPECT_TRUE(paste) << errors.GetErrorLog();
    EXPECT_TRUE(restore) << errors.GetErrorLog();
    for (std::string const& watched : watch.folders) {
        // Checked first because the operator[] below would add a missing path with mode 0 and hide
        // that the folder was never seen.
        ASSERT_EQ(watch.modes.count(watched), 1u) << watched;
        EXPECT_EQ(watch.modes[watched], 0700u) << watched;
        EXPECT_FALSE(std::filesystem::exists(watched)) << watched;
    }
}

TEST_F(CopyPaste, ALegacyBlockIsReadAtTheRequestedVersion)
{
    TextInputZVString input("TagDB skipped 1 'x';\nInternalAnalog A Units:='m';\nEnd_TagDB", "legacy");
    std::string first;
    // The text is read by the rules of version 300, which is passed by the caller as this header
    // carries no Version entry. The tag made from it must nevertheless be stored at 378.
    ASSERT_TRUE(db.PasteNewContent(admin, "Empty", 300, input, first, linked, errors)) << errors.GetErrorLog();
    CDatabaseTag* pasted = db.FindTagByFullName("Empty.A");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetTagConfigurationAndData().GetVersion(), 378u);
    EXPECT_NE(db.GetTagManager().FindDriverTag("Empty.A"), nullptr);
}

TEST_F(CopyPaste, AFailedPasteLeavesEverythingAsItWas)
{
    // In every text good records come before the stray "42;", and it lies inside a folder. The
    // error is thus met when tags have already been read, and these must be gone afterwards. The
    // programs in two of the texts do the same for tag files.
    struct Row {
        char const* form;
        char const* folder;
        std::string text;
    } const rows[] = {
        {"records into a folder with children", "Plant",
         "Program P SourceCode:='PROGRAM MAIN$N' 'END_PROGRAM';\nFOLDER F;\n  InternalAnalog B;\n  InternalAnalog C;\n"
         "  42;\nEND_FOLDER\n"},
        {"records into an empty folder", "Empty", "InternalAnalog A;\nFOLDER F;\nInternalAnalog B;\n42;\nEND_FOLDER\n"},
        {"database block", "Plant",
         "TagDatabase Version:=378;\nProgram P SourceCode:='PROGRAM MAIN$N' 'END_PROGRAM';\nFOLDER F;\n"
         "InternalAnalog B;\n42;\nEND_FOLDER\nEnd_TagDatabase\n"},
        {"legacy block", "Empty", "TagDB skipped 1 'x';\nInternalAnalog A;\nFOLDER F;\n42;\nEND_FOLDER\nEnd_TagDB\n"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.form);
        // The snapshots cover the saved form of the configuration, the list of tag files and the
        // run-time tags, since a paste touches all three.
        Bytes const saved = Saved(db);
        auto const files = TagFiles();
        auto const runTime = db.GetTagManager().GetDriverTags();
        // Starts with a text in it to show that a failed paste clears the name instead of leaving
        // an old one for the caller.
        std::string first = "left over";
        CErrorLogToString failed;
        TextInputZVString input(row.text, "clipboard");
        EXPECT_FALSE(db.PasteNewContent(admin, row.folder, 378, input, first, linked, failed));
        EXPECT_EQ(first, "");
        EXPECT_GT(failed.GetErrorCount(), 0u);
        EXPECT_NE(failed.GetErrorLog().find("clipboard"), std::string::npos) << failed.GetErrorLog();
        EXPECT_EQ(Saved(db), saved);
        EXPECT_EQ(TagFiles(), files);
        EXPECT_EQ(db.GetTagManager().GetDriverTags(), runTime);
        EXPECT_FALSE(std::filesystem::exists(folder.File("PastedConfiguration")));
        ExpectIntegrity();
    }
}

TEST_F(CopyPaste, APasteNeedsARunningDatabaseAndAWritableFolder)
{
    // Has a right, but not one that allows changing the configuration, so the third row fails on
    // access and not on the folder.
    CClientAccessContext reader{"reader", Rights::Refresh};
    struct Row {
        char const* folder;
        CClientAccessContext const* client;
        char const* message;
    } const rows[] = {
        {"Nowhere", &admin, "Tag 'Nowhere', not found."},
        {"Plant.Pump", &admin, "is not a folder"},
        {"Plant", &reader, "Plant"},
    };
    // Every row uses the same valid text, so the refusal can only come from the target folder or
    // the client.
    for (Row const& row : rows) {
        SCOPED_TRACE(row.folder);
        CErrorLogToString refused;
        TextInputZVString input("InternalAnalog A;", "clipboard");
        std::string first;
        EXPECT_FALSE(db.PasteNewContent(*row.client, row.folder, 378, input, first, linked, refused));
        EXPECT_NE(refused.GetErrorLog().find(row.message), std::string::npos) << refused.GetErrorLog();
    }
    // "Plant" is the one target that exists and is a folder, so this is where a refused paste
    // could have left its tag.
    EXPECT_EQ(db.FindTagByFullName("Plant.A"), nullptr);
    db.ShutdownDatabaseInstance();
    CErrorLogToString stopped;
    TextInputZVString input("InternalAnalog A;", "clipboard");
    std::string first;
    // Folder, client and text are all acceptable here; the stopped database is the only reason
    // left for the failure.
    EXPECT_FALSE(db.PasteNewContent(admin, "Empty", 378, input, first, linked, stopped));
    EXPECT_NE(stopped.GetErrorLog().find("The database is not in the Run state."), std::string::npos);
}

TEST_F(CopyPaste, ARestoreNeedsTheRightAndAGoodTextAndElseChangesNothing)
{
    CClientAccessContext reader{"reader", Rights::Refresh};
    // The refusals come from different steps: the client's right, the version in the header, and a
    // record in the middle of a block whose first tag was already read.
    struct Row {
        char const* refusal;
        CClientAccessContext const* client;
        char const* text;
        char const* message;
    } const rows[] = {
        {"no configuration right", &reader, "TagDatabase Version:=378; End_TagDatabase",
         "You do not have the access rights to restore database configuration."},
        {"version too old", &admin, "TagDatabase Version:=209; End_TagDatabase", "209"},
        {"parse error in the middle", &admin,
         "TagDatabase Version:=378;\nInternalAnalog A;\nFOLDER F;\n42;\nEND_FOLDER\nEnd_TagDatabase", "backup"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.refusal);
        Bytes const saved = Saved(db);
        auto const files = TagFiles();
        auto const runTime = db.GetTagManager().GetDriverTags();
        // A successful restore raises this id by one, as the next test shows, so an unchanged id
        // means that no new tree was put in place.
        auto const instance = db.GetDatabaseInstanceId();
        CErrorLogToString refused;
        TextInputZVString input(row.text, "backup");
        EXPECT_FALSE(db.RestoreConfiguration(*row.client, input, refused));
        EXPECT_NE(refused.GetErrorLog().find(row.message), std::string::npos) << refused.GetErrorLog();
        EXPECT_EQ(Saved(db), saved);
        EXPECT_EQ(TagFiles(), files);
        EXPECT_EQ(db.GetTagManager().GetDriverTags(), runTime);
        EXPECT_EQ(db.GetDatabaseInstanceId(), instance);
        EXPECT_FALSE(std::filesystem::exists(folder.File("RestoredConfiguration")));
    }
}

TEST_F(CopyPaste, ARestoreReplacesTheTreeAndKeepsTheValuesOfSurvivingTags)
{
    // Set before the copy, so the backup holds "Plant.Pump"; the later change to "Plant.Logic"
    // must be undone by the restore.
    Set(db, "DefaultGraphic", CValue(std::string("Plant.Pump")));
    std::string const backup = Copy("");
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    // After the backup: a tag added, a root property changed, a value set.
    std::string name;
    std::string fullName;
    ASSERT_TRUE(db.AddNewTag(admin, "Plant", "InternalAnalog", name, fullName, linked, errors))
        << errors.GetErrorLog();
    ASSERT_NE(db.GetTagManager().FindDriverTag(fullName), nullptr);
    Set(db, "DefaultGraphic", CValue(std::string("Plant.Logic")));
    {
        // The tasks are running, so the value is set under the write lock. The block ends before
        // the restore, which takes the write lock itself and could not get it while this one is
        // held.
        CConfigurationWriteLock lock(db.GetTagManager().GetConfigurationLock());
        auto* pump = dynamic_cast<CBaseTagDataPointAnalog*>(db.GetTagManager().FindDriverTag("Plant.Pump"));
        ASSERT_NE(pump, nullptr);
        pump->SetVQT(false, 42.5, 192, CZVTimestamp::UTCNow());
    }
    auto const instance = db.GetDatabaseInstanceId();
    // Drops the events of the edits above, so the list read after the restore starts with the
    // restore.
    Events();

    TextInputZVString input(backup, "backup");
    ASSERT_TRUE(db.RestoreConfiguration(admin, input, errors)) << errors.GetErrorLog();
    EXPECT_EQ(db.GetDatabaseInstanceId(), instance + 1);
    // The added tag is not in the backup, so it has to vanish from the tree and from the run-time
    // tags as well.
    EXPECT_EQ(db.FindTagByFullName(fullName), nullptr);
    EXPECT_EQ(db.GetTagManager().FindDriverTag(fullName), nullptr);
    for (char const* tag : {"Plant.Pump", "Plant.Logic"})
        EXPECT_NE(db.GetTagManager().FindDriverTag(tag), nullptr) << tag;
    // Looked up again after the restore, since the tag found earlier need not be the object now in
    // use.
    auto* pump = dynamic_cast<CBaseTagDataPointAnalog*>(db.GetTagManager().FindDriverTag("Plant.Pump"));
    ASSERT_NE(pump, nullptr);
    // The value is not part of the copied text, so it can only have been carried over from the tag
    // before the restore. 42.5 is exact in binary, so a plain comparison is enough.
    EXPECT_EQ(pump->GetValue(), 42.5);
    std::string description;
    db.GetPropertyValue(378, "DefaultGraphic", description);
    EXPECT_EQ(description, "Plant.Pump");
    EXPECT_NE(SourceOf("Plant.Logic").find("PROGRAM MAIN"), std::string::npos);
    std::vector<std::string> const events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Velmarck SCADA: Configuration restored from 'backup'"),
              events.end());
    // The working folder keeps what is not a tag file; the next save writes
    // the restored tree.
    for (char const* kept : {"Server.zvdbc", "Data.zvdat", "HistoricData"})
        EXPECT_TRUE(std::filesystem::exists(folder.File(kept))) << kept;
    EXPECT_FALSE(std::filesystem::exists(folder.File("RestoredConfiguration")));
    ASSERT_TRUE(db.SaveDatabaseConfiguration());
    // Loads the saved file into a second database. Equal bytes show that the save wrote the
    // restored tree and that it can be read back in full.
    Fresh fresh;
    ASSERT_TRUE(fresh.db.InitialiseDatabaseInstance("Saved", CZVFilePath(ConfigPath()), false));
    EXPECT_EQ(Saved(fresh.db), Saved(db));
    ExpectIntegrity();
}

TEST_F(CopyPaste, ARestoreUnderLoadLosesNoCompletion)
{
    std::string const backup = Copy("");
    driver_kit_testing::RecordingCallback callback;
    // These are shared between the test and its load threads without any lock, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> posted{0};
    std::atomic<unsigned> passes{0};
    // The configuration lock prefers readers: each pass ends with a pause,
    // so that the restore's write lock gets its turn.
    auto const pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    std::vector<std::thread> load;
    load.emplace_back([&] {
        while (!stop) {
            {
                // Held for as long as the tag pointer is used. The pointer is fetched anew in each
                // pass, because a restore between two passes may replace the tag.
                CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
                if (auto* pump = dynamic_cast<CBaseTagDataPoint*>(db.GetTagManager().FindDriverTag("Plant.Pump"))) {
                    CValue value;
                    pump->GetCurrentValue(value);
                }
                std::set<std::string> schemas;
                db.GetSqlDataSourceList().QuerySchemaNames(schemas);
            }
            ++passes;
            pause();
        }
    });
    load.emplace_back([&] {
        CValue const value(1.5);
        while (!stop) {
            // The ids run from 0 without gaps, and the counter is raised before posting. Once the
            // thread has been joined, it therefore equals the number of commands posted.
            uint32_t const id = posted++;
            db.GetTagManager().PostTagCommandRequest(admin, "Plant.Pump", "WriteValue", 1, &value, &callback,
                                                     {nullptr, id, 0});
            pause();
        }
    });

    // The whole run is bounded: should the restores not finish, the load
    // stops so that they can.
    auto restores = std::async(std::launch::async, [&] {
        bool ok = true;
        for (int round = 0; round < 3; ++round) {
            CErrorLogToString restoreErrors;
            TextInputZVString input(backup, "backup");
            // The restore stands before the && so that every round runs, even after an earlier one
            // has failed.
            ok = db.RestoreConfiguration(admin, input, restoreErrors) && ok;
        }
        return ok;
    });
    bool const finished = restores.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    // Stopping and joining come before any check that could leave the test, as destroying a thread
    // that was not joined ends the program. restores.get() follows, because it waits without a
    // limit.
    stop = true;
    for (std::thread& thread : load)
        thread.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(restores.get());
    // Without at least one pass the restores would have met no reader and the test would prove
    // little.
    EXPECT_GT(passes.load(), 0u);

    // Every posted command completes, and exactly once.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Commands may still be completing on the tag tasks after the threads have ended, so they get
    // up to 60 seconds before the count is checked.
    while (callback.Completions().size() < posted && std::chrono::steady_clock::now() < deadline)
        pause();
    std::vector<driver_kit_testing::Completion> const done = callback.Completions();
    EXPECT_EQ(done.size(), posted.load());
    // The count alone could hide a loss behind a repeat: with five commands, completions 0, 1, 1,
    // 3, 4 have the right number. The second 1 fails to go into the set and gives it away.
    std::set<uint32_t> ids;
    for (auto const& completion : done)
        EXPECT_TRUE(ids.insert(completion.m_Id).second) << completion.m_Id;
    EXPECT_NE(db.GetTagManager().FindDriverTag("Plant.Pump"), nullptr);
    // The callback is local to this test and is gone before the fixture shuts the database down,
    // so requests that still refer to it are withdrawn here.
    db.GetTagManager().WithdrawTagRequests(&callback);
}

} // namespace ZV_TEST_FILE_ID
