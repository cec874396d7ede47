// A rename or a move reads only the tag files whose names may refer to the
// tag (TagFileNameIndex): whatever the shape of a reference and however it
// came, the outcome equals that of a scan of every tag of the tree.
#include "ConfigFileTestSupport.h"

#include "BinaryStringLength.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "MetadataTagType.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagFileNameIndex.h"
#include "TextInputZVString.h"
#include "TextOutputToBinaryOutput.h"
#include "TagConfigSummary.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;

// A running database holding
//   Plant { Pump, PumpB, Spare, Sub { Level, Inner (program), Deep { Gauge, Watch (alarm) } },
//           Calc, Note (text) }
//   Other { Prog (program), Alarm (its source a property) }
// whose files name the tags every way a file can: absolute and relative
// references in logic, plain names in text, a name that is the start of
// another one, a relative name written the long way round. No file names
// Spare yet.
struct Plant : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    CErrorLogToString errors;
    // Handed to each rename, move, paste and delete because the calls require it; the tests never
    // look at what it holds.
    LinkedTagChanges linked;
    // Rename and Move share this one list, so a caller that wants the files of a single edit must
    // put a new list in place first.
    CTagFileList files;

    // With fullScan true, renames and moves look through the whole tree; with false they go by the
    // index. Two plants that differ only in this can be given the same edits and compared.
    explicit Plant(bool fullScan)
    {
        db.SetTestFullReferenceScan(fullScan);
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        Tag(*plant, Type("InternalAnalog"), "PumpB");
        Tag(*plant, Type("InternalAnalog"), "Spare");
        CDatabaseTagFolder* sub = Folder(*plant, "Sub");
        Tag(*sub, Type("InternalAnalog"), "Level");
        // One dot starts at the tag's own folder, two dots one folder higher: from
        // Plant.Sub.Inner, '.Level' is Plant.Sub.Level and '..Pump' is Plant.Pump. '..PumpB'
        // beside it must stay as it is when only Pump is renamed.
        Fill(Tag(*sub, Type("Program"), "Inner"), "SourceCode",
             "PROGRAM MAIN\n    %'Plant.Sub.Level' := %'.Level' + %'..Pump' + %'..PumpB';\nEND_PROGRAM\n");
        CDatabaseTagFolder* deep = Folder(*sub, "Deep");
        Tag(*deep, Type("InternalAnalog"), "Gauge");
        // From Plant.Sub.Deep this goes up to Plant.Sub and down into Deep again, so it means the
        // neighbour Gauge. An edit that rewrites it gives the short form: the row that turns Sub
        // into SUB expects '.Gauge'.
        Set(*Tag(*deep, Type("AlarmTagDigital"), "Watch"), "SourceTag", CValue(std::string("..Deep.Gauge")));
        // Four shapes in one line: exact case, lower case, double quotes and relative. A rename
        // must find 'plant.pumpb' despite its case, and a rewritten reference keeps its own
        // quotes, as in %"Other.Sub.Level" after the move of Sub.
        Fill(Tag(*plant, Type("CalculatedAnalog"), "Calc"), "Calculation",
             "%'Plant.Pump' + %'plant.pumpb' + %\"Plant.Sub.Level\" + %'.Sub.Level'");
        // Plain text has no quotes to mark where a name ends, so a bracket, a semicolon or
        // '?Value' follows directly. Only the renamed part changes: with Plant renamed to Site,
        // PLANT.SUB.LEVEL becomes Site.SUB.LEVEL.
        Fill(Tag(*plant, Type("GUITextFile"), "Note"), "Text",
             "See Plant.Pump (not Plant.PumpB) and PLANT.SUB.LEVEL; Plant.Pump?Value too.");
        CDatabaseTagFolder* other = Folder(db, "Other");
        // The relative reference climbs out of Other to the top and down into Plant, so renaming
        // Sub to Area must give '..Plant.Area.Level'.
        Fill(Tag(*other, Type("Program"), "Prog"), "SourceCode",
             "PROGRAM MAIN\n    %'Plant.Pump' := %'..Plant.Sub.Level'; (* Plant.PumpB *)\nEND_PROGRAM\n");
        Set(*Tag(*other, Type("AlarmTagDigital"), "Alarm"), "SourceTag", CValue(std::string("Plant.Sub.Level")));
        db.InitialiseBlankDatabase();
        // EXPECT and not ASSERT, as a fatal assertion cannot be used in a constructor; a failed
        // start is reported and the test goes on.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    // Runs for each plant at the end of its row, also when an ASSERT leaves the test early.
    ~Plant() override { db.ShutdownDatabaseInstance(); }
    // googletest leaves this pure virtual; the empty body lets the test create plants as plain
    // local objects.
    void TestBody() override {}

    // Puts content straight into the tag, without a client or the database's write call, for use
    // while the tree is being built. A failed ASSERT leaves only this function, not the
    // constructor calling it.
    static void Fill(CDatabaseTag* tag, char const* file, std::string const& text)
    {
        ASSERT_NE(tag, nullptr);
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        TagFile* filled = tag->GetTagFiles()->FindCreateTagFile(file, CDatabaseTag::kDatabaseVersion);
        ASSERT_NE(filled, nullptr) << file;
        filled->UpdateContentMove(std::move(content));
    }

    bool Rename(std::string const& fullName, std::string const& newName)
    {
        return db.RenameTag(admin, fullName, newName, files, linked, errors);
    }
    bool Move(std::string const& fullName, std::string const& folder)
    {
        return db.MoveTag(admin, fullName, folder, files, linked, errors);
    }
    bool Write(std::string const& fullName, char const* file, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        // The messages are dropped; a failure shows in the return value and in errors.
        COutputLogToRawList messages;
        return db.WriteTagFile(admin, fullName, file, std::move(content), nullptr, messages, errors);
    }
    // Returns the tag as clipboard text for Paste. The tag must still exist, so a step that
    // deletes and pastes takes its copy first.
    std::string Copy(std::string const& fullName)
    {
        CTextOutputString out;
        CTagConfigSummary summary;
        EXPECT_TRUE(db.CopyContent(fullName, CDatabaseTag::kDatabaseVersion, false, out, summary, errors));
        return out.GetString();
    }
    bool Paste(std::string const& folder, std::string const& text)
    {
        TextInputZVString input(text, "clipboard");
        std::string first;
        return db.PasteNewContent(admin, folder, CDatabaseTag::kDatabaseVersion, input, first, linked, errors);
    }
    // Content the tag makes itself, as a program makes its listing.
    bool Generate(std::string const& fullName, char const* file, std::string const& text)
    {
        // Works on the tag itself and not through a client's write, so the index has to learn of
        // the new content by another way than in Write. False means that the tag or its file was
        // not there.
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        TagFile* generated =
            tag != nullptr ? tag->GetTagFiles()->FindCreateTagFile(file, CDatabaseTag::kDatabaseVersion) : nullptr;
        if (generated == nullptr)
            return false;
        BinaryOutputBuffer out(static_cast<BinaryStringLength>(generated->GetMetadata().GetStringLengthMode()));
        {
            // The inner block ends the writer before the buffer is handed to the file, so nothing
            // can be written through it afterwards.
            CTextOutputToBinaryOutput writer(&out);
            // The text goes in as an argument because references begin with a percent sign, which
            // would be taken for a format if the text were the format string.
            writer.PrintLine("%s", text.c_str());
        }
        generated->UpdateGeneratedTagFile(out);
        return true;
    }
    bool Delete(std::string const& fullName) { return db.DeleteTag(admin, fullName, linked, errors); }

    // Every tag in tree order with its reference properties and the text of
    // each file that names tags (a generated listing too).
    std::string Tree()
    {
        std::string out;
        // A std::function and not auto, because the lambda calls itself for the children of a
        // folder. A tag is written before its children, so a move shows as a changed place as well
        // as a changed name.
        std::function<void(CDatabaseTag&)> visit = [&](CDatabaseTag& tag) {
            out += tag.GetFullName() + "\n";
            for (auto const& field : tag.GetDynamicFields()) {
                if (!CDatabaseTag::IsReferenceProperty(*field))
                    continue;
                std::string text;
                field->GetTextValue(text);
                if (!text.empty())
                    out += "  " + field->GetName() + "=" + text + "\n";
            }
            if (TagFileCollection const* tagFiles = tag.GetTagFiles())
                for (TagFile const* file : tagFiles->GetTagFiles()) {
                    CMetadataTagFile const& metadata = file->GetMetadata();
                    // Content that is neither of these two kinds of text is left out, and so is a
                    // file whose content cannot be had as text; a difference there would not show
                    // in the comparison.
                    bool const text = TagFileCollection::IsText(metadata) ||
                                      (metadata.GetStringLengthMode() == BinaryStringLengthUTF8 &&
                                       (metadata.GetFlags() & TagFileFlags::Editable) != 0);
                    std::string content;
                    if (text && file->GetContent().GetFileContentAsTextString(content))
                        out += "  " + file->GetExtension() + ": " + content + "\n";
                }
            if (tag.IsFolder())
                static_cast<CDatabaseTagFolder&>(tag).ForEachChild(visit);
        };
        db.ForEachChild(visit);
        return out;
    }
    std::string FilesListed() const
    {
        // Keeps the list's own order, so comparing two of these strings also compares the order in
        // which the files were listed.
        std::string out;
        for (CTagFileList::TagFile const& file : files.GetTagFiles())
            out += file.m_TagName + "/" + file.m_FileName + " ";
        return out;
    }
};

// Each row gives two new plants the same steps, one using the index and one scanning, then
// compares trees and listed files. Equality alone would also hold if both had left the references
// untouched, so each row names a text that must appear as well.
TEST(RenameReferenceIndex, EveryRenameAndMoveEqualsAScanOfTheWholeTree)
{
    using Step = std::function<bool(Plant&)>;
    // Captures the pointers by copy; they point to string literals, which outlive the rows.
    auto rename = [](char const* name, char const* to) { return [=](Plant& p) { return p.Rename(name, to); }; };
    auto move = [](char const* name, char const* to) { return [=](Plant& p) { return p.Move(name, to); }; };
    struct Row {
        char const* name;
        // After a first rename (every file read into the index).
        std::vector<Step> before;
        Step edit;
        // A text the tree holds afterwards: the edit reached the files.
        char const* shows;
    } const rows[] = {
        {"program, calculation and text", {}, rename("Plant.Pump", "Motor"), "See Plant.Motor (not Plant.PumpB)"},
        {"a name the start of another", {}, rename("Plant.PumpB", "Fan"), "%'Plant.Pump' + %'Plant.Fan'"},
        {"folder rename, nested names", {}, rename("Plant.Sub", "Area"), "%'..Plant.Area.Level'"},
        {"folder move, nested names", {}, move("Plant.Sub", "Other"), "%\"Other.Sub.Level\""},
        {"move of a referenced tag", {}, move("Plant.Pump", "Other"), "%'Other.Pump' := "},
        {"top folder", {}, rename("Plant", "Site"), "See Site.Pump (not Site.PumpB) and Site.SUB.LEVEL"},
        {"case alone", {}, rename("Plant.Sub", "SUB"), "SourceTag=.Gauge\n"},
        {"reference written after the index was built",
         {[](Plant& p) {
             // At the start no file names Plant.Spare, so the rename finds this program only if
             // the write made the index read it again.
             return p.Write("Other.Prog", "SourceCode", "PROGRAM MAIN\n  %'Plant.Spare' := 1.0;\nEND_PROGRAM\n");
         }},
         rename("Plant.Spare", "Reserve"),
         "%'Plant.Reserve' := 1.0"},
        {"text written after the index was built",
         {[](Plant& p) { return p.Write("Plant.Note", "Text", "Only Plant.Spare now"); }},
         rename("Plant.Spare", "Reserve"),
         "Only Plant.Reserve now"},
        {"content generated after the index was built",
         {[](Plant& p) { return p.Generate("Other.Prog", "Listing", "Listing: Plant.Spare"); }},
         move("Plant.Spare", "Other"),
         "Listing: Other.Spare"},
        {"holder pasted after the index was built",
         {[](Plant& p) { return p.Paste("Plant.Sub", p.Copy("Other.Prog")); }},
         rename("Plant.Pump", "Motor"),
         "Plant.Sub.Prog\n"},
        {"holder deleted",
         {[](Plant& p) { return p.Delete("Plant.Calc"); }},
         rename("Plant.Pump", "Motor"),
         "%'Plant.Motor' := "},
        {"holder deleted and pasted again",
         {[](Plant& p) {
             // The copy comes first, as there is nothing to copy after the delete. The pasted Calc
             // is a new tag under the old name, and the index goes by tag and not by name, so it
             // has to be read afresh.
             std::string const text = p.Copy("Plant.Calc");
             return p.Delete("Plant.Calc") && p.Paste("Plant", text);
         }},
         rename("Plant.PumpB", "Fan"),
         "%'Plant.Pump' + %'Plant.Fan'"},
        {"holder moved, then its target",
         {[](Plant& p) { return p.Move("Other.Prog", "Plant.Sub"); }},
         move("Plant.Sub", "Other"),
         "Other.Sub.Prog\n"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Plant indexed(false);
        Plant scanned(true);
        for (Plant* plant : {&indexed, &scanned}) {
            // No file names Other.Alarm, so this rename has no reference to rewrite; it is there
            // to fill the index before the row's own steps.
            ASSERT_TRUE(plant->Rename("Other.Alarm", "Alarm2")) << plant->errors.GetErrorLog();
            for (Step const& step : row.before)
                ASSERT_TRUE(step(*plant)) << plant->errors.GetErrorLog();
            // Drops what the first rename and the steps before listed, such as the move of
            // Other.Prog, so that only the edit's own files are compared.
            plant->files = CTagFileList();
            ASSERT_TRUE(row.edit(*plant)) << plant->errors.GetErrorLog();
        }
        std::string const tree = scanned.Tree();
        // Looked for in the scanned tree, the measure for the indexed one.
        EXPECT_NE(tree.find(row.shows), std::string::npos) << tree;
        EXPECT_EQ(indexed.Tree(), tree);
        EXPECT_EQ(indexed.FilesListed(), scanned.FilesListed());
    }
}

// The index reads a holder's files only when they changed since the last
// look-up, and never those of a holder gone: a rename costs the files that
// changed, not every file of the tree.
TEST(RenameReferenceIndex, ReadsOnlyTheHoldersChangedSinceTheLastLookUp)
{
    // Any address will do: the index never reads a tag through it.
    CDatabaseTag* const a = reinterpret_cast<CDatabaseTag*>(0x1000);
    CDatabaseTag* const b = reinterpret_cast<CDatabaseTag*>(0x2000);
    CDatabaseTag* const c = reinterpret_cast<CDatabaseTag*>(0x3000);
    // Three cases for one name: a holds Pump as part of a longer name, b only a name that starts
    // with it, c the bare word in lower case.
    std::map<CDatabaseTag*, std::string> texts = {{a, "x := Plant.Pump;"}, {b, "Plant.PumpB"}, {c, "pump"}};
    std::vector<CDatabaseTag*> read;
    // Stands for the tags that still exist; Refresh asks it before it reads one.
    std::set<CDatabaseTag*> holders = {a, b, c};
    TagFileNameIndex index;
    auto refresh = [&] {
        // Emptied on each call, so read shows what this one refresh read and nothing from earlier
        // ones.
        read.clear();
        index.Refresh([&](CDatabaseTag* tag) { return holders.count(tag) != 0; },
                      [&](CDatabaseTag& tag, std::vector<TagFileNameIndex::Token>& tokens) {
                          read.push_back(&tag);
                          TagFileNameIndex::AddTokens(texts[&tag], tokens);
                      });
        // Sorted so that the checks do not depend on the order of reading; the addresses rise from
        // a to c.
        std::sort(read.begin(), read.end());
    };
    // Makes the look-up token with the same function that fills the index, so both have the same
    // form whatever the case. at(0) throws if the name gives no token.
    auto token = [](char const* name) {
        std::vector<TagFileNameIndex::Token> tokens;
        TagFileNameIndex::AddTokens(name, tokens);
        return tokens.at(0);
    };
    using Tags = std::vector<CDatabaseTag*>;
    for (CDatabaseTag* tag : holders)
        index.Changed(tag);
    refresh();
    EXPECT_EQ(read, (Tags{a, b, c}));
    // PUMP finds 'Plant.Pump' and 'pump', but not 'Plant.PumpB': case does not count, and a part
    // of a name matches whole, not by its start.
    EXPECT_EQ(index.HoldersOf(token("PUMP")), (Tags{a, c}));
    EXPECT_EQ(index.HoldersOf(token("pumpb")), (Tags{b}));

    refresh();
    EXPECT_TRUE(read.empty());

    // Changing the text alone tells the index nothing; the call of Changed that follows makes the
    // next refresh read b.
    texts[b] = "Plant.Pump";
    index.Changed(b);
    // Marked as changed and then gone before the refresh: c must not be read, as its tag may no
    // longer exist, and its old entry must go too.
    index.Changed(c);
    holders.erase(c);
    // The other way out: a is taken from the index directly, although holders still has it, and
    // must not come back with the refresh.
    index.Remove(a);
    refresh();
    EXPECT_EQ(read, (Tags{b}));
    EXPECT_EQ(index.HoldersOf(token("Pump")), (Tags{b}));
    // Reading b again replaces its tokens and does not add to them, so its former name leads to no
    // holder.
    EXPECT_TRUE(index.HoldersOf(token("PumpB")).empty());
}

} // namespace ZV_TEST_FILE_ID
