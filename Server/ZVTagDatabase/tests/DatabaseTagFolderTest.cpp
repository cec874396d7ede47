/*
 * Checks how folders of a tag database keep their children: natural order, lookup by name and id,
 * legal names and lengths, insertion, renaming, deletion and the choices offered for a reference.
 * The tests grow a tree under the fixture's root `db` and then ask the root or a folder what it
 * finds. The helpers Tag and Folder give null for a refused name, so their result doubles as the
 * check. Folders made with CreateNewDatabaseTagFolder stay outside the tree, owned by the returned
 * pointer, until InsertTag takes them over. The two types below are shared by the tests.
 */
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagDatabaseModule.h"
#include "TagFileList.h"
#include "TagName.h"
#include "TagPropertyEnumeration.h"
#include "TreeTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 851 "Tag '%s', not found." names the type: its dot is left out of names.
MetadataTagType g_Meter(g_TagDatabaseModule, "DbFolderTestMeter", 100, MetadataTagWord(), nullptr, 851, nullptr, 0);
// Text id 0 gives this type no display text. It also serves as the second type that a choice of
// g_Meter tags has to leave out.
MetadataTagType g_Other(g_TagDatabaseModule, "DbFolderTestOther", 100, MetadataTagDword(), nullptr, 0, nullptr, 0);

using Folders = TreeFixture;

// Keeps the order in which GetChildren lists the children, so comparing the result with a vector
// checks order and content together.
std::vector<std::string> ChildNames(CDatabaseTagFolder const& folder)
{
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    folder.GetChildren(count, children);
    std::vector<std::string> names;
    for (unsigned int i = 0; i < count; ++i)
        names.push_back(children[i]->GetName());
    // The caller owns the array, but not the tags it points to; those stay with the folder.
    delete[] children;
    return names;
}

TEST_F(Folders, ChildrenListInNaturalOrderAndAreFoundInAnyCase)
{
    EXPECT_TRUE(ChildNames(db).empty());
    for (char const* name : {"Pump10", "pump2", "Pump1"})
        ASSERT_NE(Tag(db, g_Meter, name), nullptr) << name;
    // Digits compare as a number and case is ignored, so 2 lies between 1 and 10. A plain byte
    // order would give Pump1, Pump10, pump2.
    EXPECT_EQ(ChildNames(db), (std::vector<std::string>{"Pump1", "pump2", "Pump10"}));

    ASSERT_NE(Tag(db, g_Meter, "Tag1"), nullptr);
    // Leading zeros do not count: 01 and 1 are the same number, so the name is taken already and
    // the tag is refused.
    EXPECT_EQ(Tag(db, g_Meter, "Tag01"), nullptr);
    ASSERT_NE(db.FindTag("TAG1"), nullptr);
    EXPECT_EQ(db.FindTag("TAG1")->GetName(), "Tag1");
    // The name exists, but it belongs to a tag that is no folder.
    EXPECT_EQ(db.FindFolderTag("Tag1"), nullptr);
    CDatabaseTagFolder* folder = Folder(db, "Plant");
    EXPECT_EQ(db.FindFolderTag("PLANT"), folder);
}

// A child is found by every spelling the folder's order finds equal to its
// name, also beside a child whose name is outside ASCII, and no longer by its
// old name once it is renamed or deleted.
TEST_F(Folders, ChildrenAreFoundByEverySpellingOfTheirNameOnly)
{
    CDatabaseTag* t7 = Tag(db, g_Meter, "T7");
    CDatabaseTag* t10 = Tag(db, g_Meter, "Tag0010b");
    ASSERT_NE(t7, nullptr);
    ASSERT_NE(t10, nullptr);
    // "t007" finds T7 because 007 and 7 have the same value, and "TAG00010b" finds Tag0010b
    // likewise. "T70" and "T" are other names, and the blank at the end of "Tag10b " counts as a
    // character.
    struct Row {
        char const* name;
        CDatabaseTag* found;
    } const rows[] = {{"T7", t7},    {"t007", t7},      {"T70", nullptr},      {"T", nullptr},
                      {"tag10B", t10}, {"Tag10", nullptr}, {"TAG00010b", t10}, {"Tag10b ", nullptr}};
    for (Row const& row : rows)
        EXPECT_EQ(db.FindTag(row.name), row.found) << row.name;

    // A dotless i, which the order may take for the ASCII letter: the ASCII
    // spelling finds it exactly when the order says the two are equal.
    std::string const dotless = "\xC4\xB1" "d";
    CDatabaseTag* other = Tag(db, g_Meter, dotless.c_str());
    ASSERT_NE(other, nullptr);
    TagName::CompareNoCase const less;
    // Two names are equal when neither sorts before the other. The expected result comes from the
    // comparison itself, so the test holds whichever way the order treats the dotless i.
    bool const same = !less("ID", dotless) && !less(dotless, "ID");
    EXPECT_EQ(db.FindTag("ID"), same ? other : nullptr);
    EXPECT_EQ(db.FindTag(dotless), other);
    // The same lookups again, as the new neighbour must not lead the search past the older
    // children.
    for (Row const& row : rows)
        EXPECT_EQ(db.FindTag(row.name), row.found) << row.name;

    std::list<CDatabaseTag*> changed;
    CTagFileList files;
    COutputLogNull quiet;
    CErrorLog errors(&quiet);
    // The new name must be found by its equal spellings too: PUMP7 finds Pump07, since 07 and 7
    // are the same number.
    db.RenameTag(t7, "Pump07", changed, files, changes, errors);
    EXPECT_EQ(db.FindTag("t7"), nullptr);
    EXPECT_EQ(db.FindTag("PUMP7"), t7);
    db.DeleteTag(t10);
    EXPECT_EQ(db.FindTag("Tag10b"), nullptr);
    db.DeleteTag(other);
    EXPECT_EQ(db.FindTag(dotless), nullptr);
    EXPECT_EQ(db.FindTag("PUMP7"), t7);
}

TEST_F(Folders, EveryWayInChecksTheName)
{
    // The dot joins folder and tag in a full name, so no single name may hold one. Empty names,
    // control characters and the punctuation listed here are refused as well, by all three calls
    // alike.
    for (char const* name : {"", "A.B", "Bad\x01", "x*y", "Quote\"", "<a>", "what?", "back\\slash", "pi|pe"}) {
        EXPECT_EQ(Tag(db, g_Meter, name), nullptr) << name;
        EXPECT_EQ(Folder(db, name), nullptr) << name;
        EXPECT_EQ(db.CreateNewDatabaseTagFolder(name), nullptr) << name;
    }
    EXPECT_TRUE(ChildNames(db).empty());
    // The folder returned here belongs to the temporary pointer and goes with it; it never becomes
    // a child of db.
    EXPECT_NE(db.CreateNewDatabaseTagFolder("Good"), nullptr);
    // Not creatable through an empty driver manager.
    EXPECT_EQ(db.CreateNewDatabaseTagDriver("DbFolderTestMeter", "Good"), nullptr);
}

TEST_F(Folders, NewTagsAndFoldersGetFreeLegalNames)
{
    std::string name;
    std::vector<std::string> names;
    // The bare name is used while it is free; after that a blank and a three-digit number follow,
    // counting from 001.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(db.DefineNewFolder("", name, newTags, changes), nullptr);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Folder", "Folder 001", "Folder 002"}));

    CDatabaseTag* meter = db.DefineNewTag(CZVLocale(), &g_Meter, name, newTags, changes);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(name, "Tag '%s', not found");
    EXPECT_NE(db.DefineNewTag(CZVLocale(), &g_Meter, name, newTags, changes), nullptr);
    EXPECT_EQ(name, "Tag '%s', not found 001");
    // No display name: the type's name.
    EXPECT_NE(db.DefineNewTag(CZVLocale(), &g_Other, name, newTags, changes), nullptr);
    EXPECT_EQ(name, "DbFolderTestOther");
    // Three folders and three tags were defined, and each call adds its own to the list: 3 + 3 =
    // 6, with the first folder still in front.
    EXPECT_EQ(newTags.size(), 6u);
    EXPECT_EQ(newTags.front()->GetName(), "Folder");
    EXPECT_EQ(db.FindTagById(meter->GetHostObjectId()), meter);
    EXPECT_EQ(meter->GetParentFolderName(), "");

    // Illegal characters are dropped from the proposed name. Nothing is left of this one, so the
    // default "Folder" is taken, and with the bare name, 001 and 002 in use the next free one is
    // 003.
    db.GenerateNewTagName("\x01..**", name);
    EXPECT_EQ(name, "Folder 003");
    // The slash, the colon and the control character go and the letters close up. "abc" is free,
    // so it gets no number.
    db.GenerateNewTagName("a/b:c\x1f", name);
    EXPECT_EQ(name, "abc");
}

TEST_F(Folders, FullNamesUpTo254CodePoints)
{
    // "é" is two bytes and one code point.
    std::string const e = "\xC3\xA9";
    std::string folderName;
    for (int i = 0; i < 99; ++i)
        folderName += e;
    CDatabaseTagFolder* folder = Folder(db, folderName + "F");   // 100 code points + dot
    ASSERT_NE(folder, nullptr);
    // Lengths count code points and include the dot that follows the folder: 99 + 1 + 1 = 101. In
    // bytes it would be 200.
    EXPECT_EQ(folder->GetFullNameLengthOfThisFolder(), 101u);

    // 101 + 153 = 254 just fits; one letter more makes 255 and is refused.
    std::string fits(153, 'x');
    std::string name;
    EXPECT_NE(folder->DefineNewFolder(fits, name, newTags, changes), nullptr);
    EXPECT_EQ(folder->DefineNewFolder(fits + "y", name, newTags, changes), nullptr);
    // The same limit with two-byte letters: 153 of them take 306 bytes and still fit.
    std::string wide;
    for (int i = 0; i < 153; ++i)
        wide += e;
    EXPECT_NE(Tag(*folder, g_Meter, wide), nullptr);
    EXPECT_EQ(Tag(*folder, g_Meter, wide + e), nullptr);

    // A sub-tree goes in only when its deepest full name fits.
    auto sub = db.CreateNewDatabaseTagFolder("Sub");
    ASSERT_NE(sub, nullptr);
    auto deep = db.CreateNewDatabaseTagFolder(std::string(150, 'd'));
    ASSERT_TRUE(sub->InsertTag(deep.release()));
    // 150 letters and the dot before them.
    EXPECT_EQ(sub->GetMaximumChildNameLength(), 151u);
    // Below this folder the deepest name would have 101 + 3 + 151 = 255 code points. A refused
    // InsertTag does not take the folder over, so it gets get() here; the insert into the root,
    // where 3 + 151 = 154 fits, gets release().
    EXPECT_FALSE(folder->InsertTag(sub.get()));
    EXPECT_TRUE(db.InsertTag(sub.release()));
}

TEST_F(Folders, RenameCheckAllowsACaseChangeOnly)
{
    CDatabaseTagDriver* pump = Tag(db, g_Meter, "Pump");
    Tag(db, g_Meter, "Valve");
    // A tag does not stand in its own way, so its present name is allowed in any case. The name of
    // another child is refused in any case.
    struct Row {
        char const* newName;
        bool allowed;
    } const rows[] = {{"PUMP", true}, {"Pump", true}, {"Valve", false}, {"VALVE", false}, {"Motor", true}};
    for (Row const& row : rows)
        EXPECT_EQ(db.CanRenameTagInFolder(pump, row.newName), row.allowed) << row.newName;
}

TEST_F(Folders, InsertGivesIdsInOrderAndDeleteTakesTheSubTreesIds)
{
    auto plant = db.CreateNewDatabaseTagFolder("Plant");
    auto line = plant->CreateNewDatabaseTagFolder("Line");
    // The raw pointers are kept because release() empties the owning ones.
    CDatabaseTagFolder* lineRaw = line.get();
    ASSERT_TRUE(plant->InsertTag(line.release()));
    ASSERT_NE(Tag(*lineRaw, g_Meter, "M2"), nullptr);
    ASSERT_NE(Tag(*lineRaw, g_Meter, "M10"), nullptr);
    int const earlierId = lineRaw->FindTag("M2")->GetHostObjectId();
    CDatabaseTagFolder* plantRaw = plant.get();
    ASSERT_TRUE(db.InsertTag(plant.release()));
    // The sub-tree's ids are given again; the earlier ones do not stay behind.
    EXPECT_EQ(db.FindTagById(earlierId), nullptr);

    // Own id first, then the children in their order.
    std::vector<int> ids;
    // M2 comes before M10 in natural order, so with Plant at n the ids are n, n+1, n+2 and n+3.
    for (CDatabaseTag const* tag : std::initializer_list<CDatabaseTag const*>{
             plantRaw, lineRaw, lineRaw->FindTag("M2"), lineRaw->FindTag("M10")})
        ids.push_back(tag->GetHostObjectId());
    ASSERT_EQ(ids.size(), 4u);
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    for (int id : ids)
        EXPECT_NE(db.FindTagById(id), nullptr) << id;
    EXPECT_EQ(db.FindTagById(0), &db);

    CDatabaseTag* keep = Tag(db, g_Meter, "Keep");
    db.DeleteTag(plantRaw);
    // Only the saved numbers are used from here on; plantRaw and lineRaw must not be followed
    // after the delete.
    for (int id : ids)
        EXPECT_EQ(db.FindTagById(id), nullptr) << id;
    EXPECT_EQ(db.FindTag("Plant"), nullptr);
    EXPECT_EQ(db.FindTagById(keep->GetHostObjectId()), keep);
    // Not a child: left alone.
    db.DeleteTag(nullptr);
    // A folder outside the tree with the name of a child: DeleteTag goes by the object and not by
    // the name, so the child stays.
    auto stranger = db.CreateNewDatabaseTagFolder("Keep");
    db.DeleteTag(stranger.get());
    EXPECT_EQ(db.FindTag("Keep"), keep);

    // A standby's id stays, and later ids come after it.
    auto remote = db.CreateNewDatabaseTagFolder("Remote");
    db.SetObjectId(500, remote.get());
    EXPECT_EQ(db.FindTagById(500), remote.get());
    // The id is taken, so this second claim changes nothing and the first holder keeps it.
    db.SetObjectId(500, keep);
    EXPECT_EQ(db.FindTagById(500), remote.get());
    // Remote is not in the tree, so its id is taken out by hand before the folder goes out of
    // scope. The number is not given again: the next tag gets 501.
    db.RemoveTagId(500);
    CDatabaseTag* next = Tag(db, g_Meter, "Next");
    EXPECT_EQ(next->GetHostObjectId(), 501);
}

TEST_F(Folders, ParentFolderNamesAreCarriedDown)
{
    CDatabaseTagFolder* a = Folder(db, "A");
    CDatabaseTagFolder* b = Folder(*a, "B");
    CDatabaseTagDriver* c = Tag(*b, g_Meter, "C");
    // Sets only what lies above the folder. A keeps its own name, so its child B gets "Renamed.A"
    // and C, one level deeper, "Renamed.A.B".
    a->UpdateParentFolder("Renamed");
    EXPECT_EQ(a->GetParentFolderName(), "Renamed");
    EXPECT_EQ(b->GetParentFolderName(), "Renamed.A");
    EXPECT_EQ(c->GetParentFolderName(), "Renamed.A.B");
}

TEST_F(Folders, ReferenceChoicesListFoldersThenTags)
{
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    CDatabaseTagFolder* empty = Folder(db, "Empty");
    CDatabaseTagFolder* others = Folder(db, "Others");
    ASSERT_TRUE(plant && empty && others);
    Tag(*plant, g_Meter, "M1");
    Tag(*others, g_Other, "O1");
    Tag(db, g_Meter, "Top");
    Tag(db, g_Other, "Odd");

    CTagPropertyEnumeration meters;
    // The values are written relative to M1: one dot means its own folder Plant and a second the
    // root above it, hence "..Top". Empty and Others hold no meter and are not offered as folders
    // to open; Odd has the wrong type.
    db.EnumerateTagsOfType(&g_Meter, 0, plant->FindTag("M1"), meters);
    std::vector<std::string> rows;
    for (auto const& value : meters.GetEnumValues())
        rows.push_back(std::string(value.m_bBranch ? "folder " : "tag ") + value.m_DisplayText + " " + value.m_ValueText);
    EXPECT_EQ(rows, (std::vector<std::string>{"folder Plant ..Plant", "tag Top ..Top"}));

    // Folder references: every folder that holds a folder, and the folders.
    CDatabaseTagFolder* inner = Folder(*plant, "Inner");
    ASSERT_NE(inner, nullptr);
    CTagPropertyEnumeration folders;
    // Without a base tag the values are full names. Plant comes twice, once to be opened because
    // it holds Inner and once as a choice itself.
    db.EnumerateTagsOfType(&g_Folder, 0, nullptr, folders);
    rows.clear();
    for (auto const& value : folders.GetEnumValues())
        rows.push_back(std::string(value.m_bBranch ? "folder " : "tag ") + value.m_ValueText);
    EXPECT_EQ(rows, (std::vector<std::string>{"folder Plant", "tag Empty", "tag Others", "tag Plant"}));

    // Feature bits narrow the choice: no data point is a channel.
    CTagPropertyEnumeration channels;
    db.EnumerateTagsOfType(&g_Meter, CDatabaseTag::FeatureChannel, nullptr, channels);
    // Plant is gone too: a folder is offered only if something in it passes both the type and the
    // feature bits.
    EXPECT_TRUE(channels.GetEnumValues().empty());
}

} // namespace ZV_TEST_FILE_ID
