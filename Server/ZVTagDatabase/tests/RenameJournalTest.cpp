// The rename journal on its own, in a temporary folder with real tag files:
// what a start finds (the configuration file, the journal's lines) decides
// which tag-file moves it undoes and which renames it makes again.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "RenameJournal.h"
#include "TagFilesFolder.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

struct JournalPlace {
    ZVTestTempDir dir;
    std::string config = dir.File("Server.zvdbc");
    TagFilesFolder files {CZVFilePath(dir.Path())};
    RenameJournal journal;
    COutputLogNull quiet;

    JournalPlace()
    {
        journal.SetPaths(dir.File(RenameJournal::FileName), config);
        ZVTestWriteFile(config, "the configuration saved first");
        Put("Plant.A");
    }
    void Put(std::string const& tag)
    {
        std::string const text = "text of " + tag;
        ASSERT_TRUE(files.WriteTagFile(tag, "Text", text.data(), text.size(), quiet));
    }
    bool Has(std::string const& tag) const
    {
        std::vector<unsigned char> bytes;
        return files.ReadTagFile(tag, "Text", bytes);
    }
    // A client's rename of Plant.A to B: recorded, then its files moved.
    uint64_t RenameAToB()
    {
        uint64_t seq = 0;
        std::string reason;
        EXPECT_TRUE(journal.RecordMoves({'N', "Plant.A", "B"}, {{"Plant.A", "Plant.B"}}, seq, reason)) << reason;
        EXPECT_TRUE(files.RenameTagFiles("Plant.A", "Plant.B", quiet));
        return seq;
    }
    // A save of the configuration: recorded, then put in place (unless
    // placed is false: a crash between).
    void Save(std::string const& content, bool placed = true)
    {
        BinaryOutputBuffer bytes(BinaryStringLength7Bit);
        bytes.Write(content.data(), static_cast<unsigned>(content.size()));
        RenameJournal::FileIdentity const identity = RenameJournal::IdentityOf(bytes);
        std::string reason;
        ASSERT_TRUE(journal.RecordSave(journal.GetLastSeq(), identity, reason)) << reason;
        if (!placed)
            return;
        ZVTestWriteFile(config, content);
        journal.Compact(journal.GetLastSeq(), identity);
    }
};

TEST(RenameJournal, AStartUndoesTheMovesTheConfigurationFoundDoesNotHoldAndMakesThemAgain)
{
    struct Case {
        char const* what;
        std::function<void(JournalPlace&)> before;
        char const* filesAt;     // where Plant.A's file is after the start
        size_t madeAgain;        // renames to make again
    } const cases[] = {
        {"renamed, never saved", [](JournalPlace& p) { p.RenameAToB(); }, "Plant.A", 1},
        {"renamed, then saved", [](JournalPlace& p) { p.RenameAToB(); p.Save("the configuration with B"); },
         "Plant.B", 0},
        {"renamed, a save recorded but not in place",
         [](JournalPlace& p) { p.RenameAToB(); p.Save("the configuration with B", false); }, "Plant.A", 1},
        {"recorded, files not moved (a crash between)",
         [](JournalPlace& p) {
             uint64_t seq = 0;
             std::string reason;
             EXPECT_TRUE(p.journal.RecordMoves({'N', "Plant.A", "B"}, {{"Plant.A", "Plant.B"}}, seq, reason));
         },
         "Plant.A", 1},
        {"refused after it was recorded",
         [](JournalPlace& p) {
             uint64_t const seq = p.RenameAToB();
             EXPECT_TRUE(p.files.RenameTagFiles("Plant.B", "Plant.A", p.quiet));
             std::string reason;
             EXPECT_TRUE(p.journal.CancelMoves(seq, reason)) << reason;
             // A later tag of that name keeps its own file.
             p.Put("Plant.B");
         },
         "Plant.A", 0},
        {"a line cut short after the rename",
         [](JournalPlace& p) {
             p.RenameAToB();
             ZVTestWriteFile(p.journal.GetPath(), ZVTestReadFile(p.journal.GetPath()) + "R\t9\tPlant.B\tPlant.C");
         },
         "Plant.A", 1},
        {"a configuration file put in place by hand",
         [](JournalPlace& p) {
             p.RenameAToB();
             ZVTestWriteFile(p.config, "a configuration from a backup");
         },
         "Plant.B", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        JournalPlace place;
        c.before(place);
        RenameJournal started;
        started.SetPaths(place.journal.GetPath(), place.config);
        std::vector<std::pair<std::string, std::string>> undone;
        std::vector<RenameJournal::Operation> const again =
            started.Reconcile(place.config, place.files, place.quiet,
                              [&](std::string const& from, std::string const& to) { undone.emplace_back(from, to); });
        EXPECT_TRUE(place.Has(c.filesAt));
        EXPECT_EQ(place.Has(std::string(c.filesAt) == "Plant.A" ? "Plant.B" : "Plant.A"),
                  std::string(c.what) == "refused after it was recorded");
        ASSERT_EQ(again.size(), c.madeAgain);
        using Moves = std::vector<std::pair<std::string, std::string>>;
        Moves const back = c.madeAgain == 1 ? Moves {{"Plant.B", "Plant.A"}} : Moves {};
        EXPECT_EQ(undone, back);
        if (c.madeAgain == 1) {
            EXPECT_EQ(again[0].m_Kind, 'N');
            EXPECT_EQ(again[0].m_FullName, "Plant.A");
            EXPECT_EQ(again[0].m_Parameter, "B");
        }
        // Made again under its own number, then a crash before any save:
        // the next start undoes and makes it again, once.
        if (c.madeAgain == 1) {
            uint64_t seq = 0;
            std::string reason;
            ASSERT_TRUE(started.RecordMoves(again[0], {{"Plant.A", "Plant.B"}}, seq, reason)) << reason;
            EXPECT_EQ(seq, again[0].m_Seq);
            ASSERT_TRUE(place.files.RenameTagFiles("Plant.A", "Plant.B", place.quiet));
            RenameJournal next;
            next.SetPaths(place.journal.GetPath(), place.config);
            EXPECT_EQ(next.Reconcile(place.config, place.files, place.quiet, nullptr).size(), 1u);
            EXPECT_TRUE(place.Has("Plant.A"));
            EXPECT_FALSE(place.Has("Plant.B"));
        }
    }
}

// A delete, then a tag pasted under the deleted one's name, then a rename of
// another tag, none saved: the start puts the deleted tag's file back from
// the journal's folder, sets the pasted one's aside, moves the renamed one
// back, and makes all three again in their order. Values saved under the
// names the changes gave (the values' file saved after the first two)
// lead back to the names the configuration loaded gives, and a value of
// the pasted tag to none.
TEST(RenameJournal, AStartUndoesDeletesAndTagsMadeAndLeadsSavedValuesBack)
{
    JournalPlace place;
    place.Put("Plant.C");
    std::string const values = place.dir.File("Data.zvdat");
    place.journal.SetValuesPath(values);
    std::string reason;
    uint64_t deleted = 0;
    ASSERT_TRUE(place.journal.RecordChange({'D', "Plant.A", ""}, {{'T', "Plant.A", ""}}, deleted, reason)) << reason;
    ASSERT_TRUE(place.journal.MakeTrashFolder(deleted, reason)) << reason;
    ASSERT_TRUE(place.files.MoveTagFilesTo("Plant.A", place.journal.TrashOf(deleted), "Plant.A", place.quiet));
    uint64_t pasted = 0;
    ASSERT_TRUE(place.journal.RecordChange({'P', "Plant", "378\nthe text"}, {}, pasted, reason)) << reason;
    std::string const fresh = "the pasted A";
    ASSERT_TRUE(place.files.WriteTagFile("Plant.A", "Text", fresh.data(), fresh.size(), place.quiet));
    ASSERT_TRUE(place.journal.RecordSteps(pasted, {{'W', "Plant.A", ""}}, reason)) << reason;
    ZVTestWriteFile(values, "values saved after the paste");
    place.journal.RecordValuesSave(values);
    uint64_t renamed = 0;
    ASSERT_TRUE(place.journal.RecordMoves({'N', "Plant.C", "D"}, {{"Plant.C", "Plant.D"}}, renamed, reason));
    ASSERT_TRUE(place.files.RenameTagFiles("Plant.C", "Plant.D", place.quiet));

    RenameJournal started;
    started.SetPaths(place.journal.GetPath(), place.config);
    started.SetValuesPath(values);
    std::vector<RenameJournal::Operation> const again =
        started.Reconcile(place.config, place.files, place.quiet, nullptr);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(place.files.ReadTagFile("Plant.A", "Text", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("pasted"), std::string::npos);
    EXPECT_TRUE(place.Has("Plant.C"));
    EXPECT_FALSE(place.Has("Plant.D"));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(std::string() + again[0].m_Kind + again[1].m_Kind + again[2].m_Kind, "DPN");
    EXPECT_EQ(again[1].m_Parameter, "378\nthe text");
    // Saved before the rename: a name is the configuration's already (and
    // "Plant.D" then was no name the rename gave).
    EXPECT_EQ(started.NameBeforeChanges("Plant.C"), "Plant.C");
    EXPECT_EQ(started.NameBeforeChanges("Plant.D"), "Plant.D");
    EXPECT_EQ(started.NameBeforeChanges("Plant.A"), "");
}

} // namespace ZV_TEST_FILE_ID
