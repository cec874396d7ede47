/*
 * Checks what becomes of references, held as field texts or inside script files, when the tag they
 * name is looked up, renamed, moved or deleted. The tests build a small tree through the fixture
 * helpers, which make missing folders on the way, then run an operation and read back names,
 * texts, files and reports. A reference is either absolute, such as "A.B.X", or starts with dots
 * and counts from the folder of its holder. The fixture holds the configuration write lock for the
 * whole test, so the tree can be changed without further locking.
 */
#include "ConfigFileTestSupport.h"

#include "ConfigurationLock.h"
#include "DatabaseTagVisitors.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "TagCrossReferenceList.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "UtilityTagName.h"
#include "ZVLocale.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A tag that refers to others: "Source" expects an analog tag, "Other" any
// tag; its text file "Script" may name tags too.
MetadataTagType g_Holder(g_TagDatabaseModule, "ReferenceHolderTestTag", 100, MetadataTagBase(), nullptr, 0, nullptr,
                         0);
// The last argument names the type a reference must lead to; the empty text of "Other" sets no
// such demand. CheckReferenceFields compares it with the tag found and warns when the two do not
// fit.
CZVObjPropertyTypeRef g_HolderSource(g_Holder, "Source", 100, nullptr, 0, 0, "InternalAnalog");
CZVObjPropertyTypeRef g_HolderOther(g_Holder, "Other", 100, nullptr, 0, 0, "");
CMetadataTagFile g_HolderScript(g_Holder, "Script", 0, 100, 0x10, 0);

// The write lock is a member, so it is taken once the base part with the database is built and
// given back before that part is torn down.
struct References : ConfigFixture {
    CConfigurationWriteLock lock{db.GetTagManager().GetConfigurationLock()};
    // Filled by renames and moves. A test that runs several operations clears it before the one
    // whose changed tags it compares.
    std::list<CDatabaseTag*> changed;
    CTagFileList files;
    CErrorLogToString errors;

    // Walks the dotted name from the root, reusing a folder that exists and creating one that does
    // not. "A.B" on an empty database creates "A" and then "B" inside it; an empty name skips the
    // loop and gives the database itself.
    CDatabaseTagFolder* Path(std::string const& fullName)
    {
        CDatabaseTagFolder* folder = &db;
        size_t start = 0;
        while (start < fullName.size()) {
            size_t const dot = fullName.find('.', start);
            // Without a further dot the length is npos, which takes the rest of the text as the
            // last name.
            std::string const name = fullName.substr(start, dot == std::string::npos ? dot : dot - start);
            CDatabaseTagFolder* next = folder->FindFolderTag(name);
            folder = next != nullptr ? next : Folder(*folder, name);
            // Past the last name, start is set to the end of the text to stop the loop; otherwise
            // it skips the dot.
            start = dot == std::string::npos ? fullName.size() : dot + 1;
        }
        return folder;
    }

    // An empty text leaves its field unset, so a holder can be created first and given its
    // reference later or not at all.
    CDatabaseTagDriver* Holder(std::string const& folder, std::string const& name, std::string const& source,
                               std::string const& other = "")
    {
        CDatabaseTagDriver* tag = Tag(*Path(folder), g_Holder, name);
        if (!source.empty())
            Set(*tag, "Source", CValue(source.c_str(), ET_WSTRING));
        if (!other.empty())
            Set(*tag, "Other", CValue(other.c_str(), ET_WSTRING));
        return tag;
    }

    CDatabaseTagDriver* Analog(std::string const& folder, std::string const& name)
    {
        return Tag(*Path(folder), Type("InternalAnalog"), name);
    }

    // Reads a field back as text. The string starts empty, so a field that yields nothing compares
    // equal to "".
    static std::string Text(CDatabaseTag const* tag, char const* name = "Source")
    {
        std::string text;
        tag->GetPropertyValue(378, name, text);
        return text;
    }

    // Creates the "Script" file of the tag if it is not there yet and hands the content over by
    // move. The text goes to the tag-files folder as well: tests find it on disk directly after
    // this call.
    static void WriteScript(CDatabaseTag* tag, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.c_str(), static_cast<unsigned int>(text.size()));
        tag->GetTagFiles()->FindCreateTagFile("Script", 378)->UpdateContentMove(std::move(content));
    }

    // A missing file and an empty one both give "". Where the difference matters the tests ask
    // HasFilesOnDisk.
    static std::string Script(CDatabaseTag const* tag)
    {
        TagFile const* file = tag->GetTagFiles()->FindTagFile("Script");
        std::string text;
        if (file != nullptr)
            file->GetContent().GetFileContentAsTextString(text);
        return text;
    }

    // The script as the tag-files folder holds it on disk.
    std::string ScriptOnDisk(CDatabaseTag* tag)
    {
        // The files in memory are dropped first; otherwise Script could return the text held from
        // before and say nothing about the disk.
        tag->GetTagFiles()->DeleteAllTagFiles();
        tag->LoadPersistedTagFileGroup(0, &log);
        return Script(tag);
    }

    // The bytes are thrown away, as just the success of the read counts. The name is a plain text,
    // so the place of a tag that has since been renamed or deleted can still be asked for.
    bool HasFilesOnDisk(std::string const& fullName)
    {
        std::vector<unsigned char> bytes;
        return db.GetTagFilesFolder()->ReadTagFile(fullName, "Script", bytes);
    }

    // Takes the full old name but just the last part of the new one: "A.B" with "C" becomes "A.C".
    // It returns void because ASSERT_NE needs that, and a failed assertion leaves this helper but
    // not the test that called it.
    void Rename(std::string const& fullName, std::string const& newName, LinkedTagChanges& linked)
    {
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        ASSERT_NE(tag, nullptr) << fullName;
        tag->GetParentFolder()->RenameTag(tag, newName, changed, files, linked, errors);
    }
};

TEST_F(References, LookupResolvesRelativeAndAbsoluteNames)
{
    // The holder "A.Y" sits in folder "A", where one leading dot starts: ".B" is "A.B". A second
    // dot goes up one level, so "..A" climbs to the root and comes back down to the folder "A"
    // itself.
    CDatabaseTagDriver* b = Analog("A", "B");
    CDatabaseTagDriver* holder = Holder("A", "Y", "");
    struct Row {
        char const* value;
        CDatabaseTag* expected;
    } const rows[] = {{".B", b}, {"A.B", b}, {"a.b", b}, {"", nullptr}, {".Nope", nullptr}, {"..A", b->GetParentFolder()}};
    for (Row const& row : rows)
        EXPECT_EQ(holder->LookupReference(CValue(row.value, ET_WSTRING)), row.expected) << row.value;
}

TEST_F(References, FoundInAnyCaseAndWithAField)
{
    // The tag sought is "A.B". A field after "?" does not stand in the way of a match, while a
    // longer name ("A.BC"), a tag below ("A.B.X") and the parent ("A") are different tags and must
    // not be listed.
    struct Row {
        char const* value;
        bool found;
    } const rows[] = {{"A.B", true},   {"a.b", true},  {".B", true},   {"A.B?Value", true},
                      {"A.BC", false}, {"A.B.X", false}, {"A", false}, {"", false}};
    Analog("A", "B");
    CDatabaseTagDriver* holder = Holder("A", "Y", "");
    for (Row const& row : rows) {
        Set(*holder, "Source", CValue(row.value, ET_WSTRING));
        CTagCrossReferenceList list;
        // The first argument is the label for the entries, not a name to look up: the holder is
        // really "A.Y", yet its entry reads "Holder?Field=Source".
        holder->GetReferencesToTag("Holder", CTagName(std::string("A.B")), list);
        ASSERT_EQ(list.GetCount(), row.found ? 1u : 0u) << row.value;
        if (row.found)
            EXPECT_EQ(list.GetReference(0), "Holder?Field=Source");
    }
}

TEST_F(References, CheckWarnsOfUnknownTagsAndWrongTypes)
{
    // One holder per outcome: a tag of the expected type, a name that leads nowhere, and a tag
    // that exists but is digital where "Source" asks for an analog one.
    Analog("A", "Level");
    Tag(*Path("A"), Type("InternalDigital"), "Switch");
    Holder("", "Good", "A.Level");
    Holder("", "Missing", ".Nope");
    Holder("", "Wrong", "A.Switch");
    CZVLocale locale;
    // The warning shows display names, so these are read from the types in the same locale instead
    // of being written into the expected text.
    std::string const expectedType = Type("InternalAnalog").GetDisplayName(locale);
    std::string const foundType = Type("InternalDigital").GetDisplayName(locale);
    struct Row {
        char const* tag;
        std::string warning;
    } const rows[] = {
        {"Good", ""},
        {"Missing", "Tag 'Missing', Field 'Source', the value '.Nope' is not a valid tag name (either relative or "
                    "absolute).\n"},
        {"Wrong", "Tag 'Wrong', Field 'Source', expected a '" + expectedType +
                      "', but the field value 'A.Switch' represents a '" + foundType + "'.\n"},
    };
    for (Row const& row : rows) {
        CErrorLogToString warnings;
        db.FindTagByFullName(row.tag)->CheckReferenceFields(locale, warnings);
        EXPECT_EQ(warnings.GetErrorLog(), row.warning) << row.tag;
        EXPECT_EQ(warnings.GetWarningCount(), row.warning.empty() ? 0u : 1u);
    }
}

TEST_F(References, RenameRewritesEveryReferenceToTheTagOrBelowIt)
{
    // "A.BC" begins with the same letters as "A.B" but is a tag beside it. It shows that names are
    // compared part by part and not as plain text.
    Analog("A.B", "X");
    Analog("A", "BC");
    // Expected texts after "A.B" becomes "A.C". The part that names the renamed tag is written
    // anew and the rest stays as typed, so "a.b.x" turns into "A.C.x". From inside the folder,
    // "..B.X" climbs to "A" and comes down again, and is shortened to ".X"; a plain ".X" needs no
    // change because holder and target go together.
    struct Row {
        char const* folder;
        char const* name;
        char const* before;
        char const* after;
    } const rows[] = {
        {"", "Abs", "A.B.X", "A.C.X"},
        {"A", "Rel", ".B.X", ".C.X"},
        {"", "Case", "a.b.x", "A.C.x"},
        {"", "Field", "A.B?Value", "A.C?Value"},
        {"", "Itself", "A.B", "A.C"},
        {"", "Prefix", "A.BC", "A.BC"},
        {"A.B", "InsideRel", ".X", ".X"},
        {"A.B", "InsideUp", "..B.X", ".X"},
        {"A.B", "InsideAbs", "A.B.X", "A.C.X"},
    };
    for (Row const& row : rows)
        Holder(row.folder, row.name, row.before);
    // One tag with three references, in two fields and a script, which must all be rewritten while
    // the tag is listed as changed just once. ".A.B" counts from the root, where the holder sits.
    CDatabaseTagDriver* twice = Holder("", "Twice", "A.B.X", ".A.B");
    WriteScript(twice, "x := A.B.X + A.BC;");
    LinkedTagChanges linked;

    Rename("A.B", "C", linked);

    for (Row const& row : rows) {
        // Holders inside the renamed folder have a new full name themselves and must be looked up
        // under "A.C".
        std::string const folder = std::string(row.folder) == "A.B" ? "A.C" : row.folder;
        std::string const holder = folder.empty() ? row.name : folder + "." + row.name;
        EXPECT_EQ(Text(db.FindTagByFullName(holder)), row.after) << row.name;
    }
    EXPECT_EQ(Text(twice, "Other"), ".A.C");
    EXPECT_EQ(Script(twice), "x := A.C.X + A.BC;");
    EXPECT_TRUE(files.IsTagFileInList("Twice", "Script"));
    std::vector<std::string> names;
    for (CDatabaseTag const* tag : changed)
        names.push_back(tag->GetFullName());
    // Sorted because the order is not part of this check. "Prefix" and "InsideRel" must be absent,
    // since their texts did not change.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.C.InsideAbs", "A.C.InsideUp", "A.Rel", "Abs", "Case", "Field",
                                               "Itself", "Twice"}));
    // No template is involved, so there are no linked counterparts to report.
    EXPECT_TRUE(linked.GetChanges().empty());
}

// A rename looks only at the tags whose references may name the tag: each
// way a reference comes, changes or goes must leave the rename finding it.
TEST_F(References, RenameFindsReferencesHoweverTheyCameAndWent)
{
    // Alarm tags on the analog tags: a type a loaded configuration makes again.
    auto alarm = [this](std::string const& folder, std::string const& name, std::string const& source) {
        CDatabaseTagDriver* tag = Tag(*Path(folder), Type("AlarmTagDigital"), name);
        if (!source.empty())
            Set(*tag, "SourceTag", CValue(source));
        return tag;
    };
    Analog("A.B", "X");
    Analog("A", "Y");
    alarm("", "Plain", "A.B.X");
    alarm("A", "Relative", ".B.X");
    alarm("", "Deleted", "A.B.X");
    CDatabaseTagDriver* changedTo = alarm("", "ChangedTo", "A.Y");
    CDatabaseTagDriver* changedAway = alarm("", "ChangedAway", "A.B.X");
    CDatabaseTagDriver* movedHolder = alarm("A", "MovedHolder", ".B.X");
    LinkedTagChanges linked;
    // Changes the name of a holder before the save, so its reference has to be known under the new
    // name after the load.
    Rename("ChangedTo", "ChangedToRenamed", linked);
    // Through a saved and loaded configuration: every tag comes again.
    ASSERT_TRUE(Load(db, Saved(db)));
    // Loading replaces the tag objects, so the pointers from before must not be used again. The
    // tags are fetched by name, the first under the name it got from the rename above.
    changedTo = static_cast<CDatabaseTagDriver*>(db.FindTagByFullName("ChangedToRenamed"));
    changedAway = static_cast<CDatabaseTagDriver*>(db.FindTagByFullName("ChangedAway"));
    movedHolder = static_cast<CDatabaseTagDriver*>(db.FindTagByFullName("A.MovedHolder"));
    ASSERT_TRUE(changedTo != nullptr && changedAway != nullptr && movedHolder != nullptr);
    // Written in another case than the tag's own name: the rename must still find this holder and
    // write "A.C.X".
    Set(*changedTo, "SourceTag", CValue(std::string("a.b.X")));
    Set(*changedAway, "SourceTag", CValue(std::string("A.Y")));
    // Leaving "A" for "D" turns ".B.X" into "..A.B.X"; the later rename then makes it "..A.C.X".
    // The move adds to the changed list, which is why that list is cleared below.
    movedHolder->MoveToFolder(Path("D"), changed, files, &errors);
    // The returned pointer keeps the deleted tag alive through the rename, with its name taken
    // over by another tag. Neither of the two may show up among the changed tags.
    std::unique_ptr<CDatabaseTag> gone = db.FindTagByFullName("Deleted")->DeleteTag(errors);
    // Its name comes again on a new tag without a reference.
    alarm("", "Deleted", "");
    alarm("A.B", "Added", "A.B.X");
    changed.clear();

    Rename("A.B", "C", linked);

    struct Row {
        char const* holder;
        char const* after;
    } const rows[] = {
        {"Plain", "A.C.X"},          {"A.Relative", ".C.X"}, {"ChangedToRenamed", "A.C.X"},
        {"ChangedAway", "A.Y"},      {"D.MovedHolder", "..A.C.X"}, {"Deleted", ""},
        {"A.C.Added", "A.C.X"},
    };
    for (Row const& row : rows) {
        CDatabaseTag const* holder = db.FindTagByFullName(row.holder);
        ASSERT_NE(holder, nullptr) << row.holder;
        EXPECT_EQ(Text(holder, "SourceTag"), row.after) << row.holder;
    }
    std::vector<std::string> names;
    for (CDatabaseTag const* tag : changed)
        names.push_back(tag->GetFullName());
    // Compared without sorting, so the order of the changed tags counts here. "ChangedAway" and
    // "Deleted" are missing because they no longer name the renamed tag.
    EXPECT_EQ(names, (std::vector<std::string>{"A.C.Added", "A.Relative", "ChangedToRenamed", "D.MovedHolder",
                                               "Plain"}));
}

TEST_F(References, RenameMovesFilesAndRunTimeTagsAndKeepsContentRewrittenMeanwhile)
{
    Analog("A.B", "X");
    // Sits inside the renamed folder and names a tag there by its absolute name, so its file has
    // to change place and content in the same rename.
    CDatabaseTagDriver* inside = Holder("A.B", "H", "");
    WriteScript(inside, "y := A.B.X;");
    ASSERT_TRUE(HasFilesOnDisk("A.B.H"));
    // Makes the tag known to the tag manager, so that the rename has a run-time entry to take from
    // the old name to the new one.
    db.UpdateTagManagerForTag(db.FindTagByFullName("A.B.X"), TagConfigChangeClientCreate, errors);
    ASSERT_NE(db.GetTagManager().FindDriverTag("A.B.X"), nullptr);
    LinkedTagChanges linked;

    Rename("A.B", "C", linked);

    EXPECT_EQ(db.GetTagManager().FindDriverTag("A.B.X"), nullptr);
    EXPECT_NE(db.GetTagManager().FindDriverTag("A.C.X"), nullptr);

    EXPECT_FALSE(HasFilesOnDisk("A.B.H"));
    EXPECT_TRUE(HasFilesOnDisk("A.C.H"));
    EXPECT_EQ(inside->GetTagFiles()->GetFullName(), "A.C.H");
    // Read from disk again, which shows that the moved file holds the rewritten text and not the
    // one it was moved with.
    EXPECT_EQ(ScriptOnDisk(inside), "y := A.C.X;");
    // The blocks of the sub-tree carry the new names.
    EXPECT_EQ(inside->GetTagConfigurationAndData().GetFullName(), "A.C.H");
    EXPECT_EQ(inside->GetTagConfigurationAndData().GetParentFullName(), "A.C");
    EXPECT_EQ(inside->GetParentFolderName(), "A.C");
}

TEST_F(References, MoveKeepsEveryReferenceOnTheSameTag)
{
    // "A.C" stays where it is while its holders leave "A". References to it must be lengthened,
    // whereas those between tags that move together keep their relative form.
    Analog("A", "C");
    CDatabaseTagDriver* moved = Holder("A", "B", ".C");
    CDatabaseTagFolder* f = Path("A.F");
    Analog("A.F", "G");
    CDatabaseTagDriver* inside = Holder("A.F", "H", ".G", "..C");
    WriteScript(inside, "z := A.F.G;");
    CDatabaseTagDriver* outside = Holder("", "Out", "A.F.G");
    CDatabaseTagFolder* d = Path("D");

    // Both moves go to the same folder and share one set of lists and one error log, which must
    // still be empty at the end.
    moved->MoveToFolder(d, changed, files, &errors);
    f->MoveToFolder(d, changed, files, &errors);

    EXPECT_EQ(moved->GetFullName(), "D.B");
    EXPECT_EQ(Text(moved), "..A.C");
    // The rewritten text is resolved again from the new place, so it is not just the expected
    // spelling but leads to the same tag.
    EXPECT_EQ(moved->LookupReference(CValue(Text(moved).c_str(), ET_WSTRING)), db.FindTagByFullName("A.C"));
    EXPECT_EQ(Text(inside), ".G");
    // From "D.F" the first dot stands for that folder, the second for "D" and the third for the
    // root, from where "A.C" goes down.
    EXPECT_EQ(Text(inside, "Other"), "...A.C");
    EXPECT_EQ(Text(outside), "D.F.G");
    EXPECT_EQ(inside->GetParentFolderName(), "D.F");
    EXPECT_EQ(f->GetParentFolderName(), "D");
    EXPECT_EQ(Script(inside), "z := D.F.G;");
    EXPECT_FALSE(HasFilesOnDisk("A.F.H"));
    EXPECT_EQ(ScriptOnDisk(inside), "z := D.F.G;");
    EXPECT_EQ(errors.GetErrorCount(), 0u) << errors.GetErrorLog();
}

TEST_F(References, FilesThatCannotFollowAreReported)
{
    CDatabaseTagDriver* holder = Holder("A", "H", "");
    WriteScript(holder, "kept");
    CDatabaseTagFolder* d = Path("D");
    // A plain file where the folder of "D" belongs: nothing can be put there.
    WriteFileBytes(db.GetTagFilesFolder()->GetRootFolder().GetPath() + "/D", Bytes{'x'});

    // The move succeeds in the database although the files cannot follow; the failure shows in the
    // error log alone.
    holder->MoveToFolder(d, changed, files, &errors);

    EXPECT_EQ(holder->GetFullName(), "D.H");
    EXPECT_GT(errors.GetErrorCount(), 0u);
    // Nothing is lost: the file stays where it was.
    EXPECT_TRUE(HasFilesOnDisk("A.H"));
}

// The longest full name allowed is 254 code points. The checks answer 0 if all fits, 1 if the tag
// itself would be too long, 2 if a tag below it would, and 3 if a counterpart in a linked folder
// would. They just calculate and change nothing.
TEST_F(References, LengthChecksOfRenameAndMove)
{
    auto repeat = [](char const* piece, unsigned count) {
        std::string text;
        for (unsigned i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // "é" takes two bytes: every length is counted in code points.
    CDatabaseTagFolder* deep = Folder(db, repeat("é", 249));              // 250 with its dot
    CDatabaseTagDriver* shortTag = Analog(deep->GetName(), "ééé");         // 253
    CDatabaseTagFolder* p = Folder(db, "P");
    Tag(*Folder(*p, "Q"), Type("InternalAnalog"), repeat("q", 240));       // "P.Q." + 240
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    CDatabaseTagDriver* templateTag = Tag(*templateFolder, Type("InternalAnalog"), "A");
    CDatabaseTagFolder* sub = Folder(*templateFolder, "S");
    LinkedTagChanges linkedChanges;
    // The linked folder has a much longer name than its template: 230 and a dot before the tag
    // name, against "T.". A name that fits in the template can therefore be too long here.
    Folder(db, repeat("l", 230))->LinkToTemplateFolder(templateFolder, newTags, linkedChanges);

    // Within this test the name hides the Rename helper of the fixture. The rows come in pairs on
    // either side of the limit, such as 250 + 5 = 255 refused and 250 + 4 = 254 accepted.
    struct Rename {
        CDatabaseTag const* tag;
        std::string newName;
        unsigned int code;
    } const renames[] = {
        {shortTag, "abcde", 1}, // fewer bytes than "ééé" but more code points: 255
        {shortTag, "abcd", 0},  // 254
        {shortTag, "ab", 0},
        {deep, repeat("e", 249), 0},       // as many code points as before
        {p->FindTag("Q"), repeat("Q", 12), 2}, // "P." + 12 + "." + 240 = 255
        {p->FindTag("Q"), repeat("Q", 11), 0},
        {templateTag, repeat("a", 23), 0}, // linked counterpart: 231 + 23 = 254
        {templateTag, repeat("a", 24), 3},
    };
    for (Rename const& row : renames)
        EXPECT_EQ(row.tag->NewTagNameCausesAnyTagToExceedMaximumFullTagNameLength(row.newName), row.code)
            << row.newName;

    // Here the destination is asked about a tag from elsewhere. Moving "P" below ten letters gives
    // 10 + 1 + 1 + 3 + 240 = 255 for the tag under "Q", one too many; with nine letters it fits.
    struct Move {
        CDatabaseTagFolder const* destination;
        CDatabaseTag const* tag;
        unsigned int code;
    } const moves[] = {
        {deep, Analog("", "mmmm"), 0},                        // 254
        {deep, Analog("", "mmmmm"), 1},                       // 255
        {Folder(db, repeat("R", 10)), p, 2},                  // 11 + "P" + ".Q." + 240 = 255
        {Folder(db, repeat("R", 9)), p, 0},
        {sub, Analog("", repeat("m", 22)), 3},                // linked "S": 233 + 22
        {sub, Analog("", repeat("n", 21)), 0},
        {templateFolder, Analog("", repeat("o", 24)), 3},     // linked folder itself: 231 + 24
    };
    for (Move const& row : moves)
        EXPECT_EQ(row.destination->MoveTagCausesAnyTagToExceedMaximumFullNameLength(row.tag), row.code)
            << row.tag->GetName();
}

TEST_F(References, RenameInATemplateRenamesEveryLinkedCounterpart)
{
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*Folder(*templateFolder, "S"), Type("InternalAnalog"), "A");
    // One linked folder lies at the root and one a level deeper, so counterparts have to be found
    // by their links and not by their depth.
    CDatabaseTagFolder* first = Folder(db, "L1");
    CDatabaseTagFolder* second = Folder(*Folder(db, "Plant"), "L2");
    LinkedTagChanges linked;
    first->LinkToTemplateFolder(templateFolder, newTags, linked);
    second->LinkToTemplateFolder(templateFolder, newTags, linked);
    db.LinkFoldersToTemplates(true);
    // Refers to a counterpart and not to the template tag, so its text must follow a rename that
    // was asked for elsewhere.
    CDatabaseTagDriver* follower = Holder("", "Follower", "Plant.L2.S.A");
    // A list of its own, so that entries from linking do not mix with those of the rename.
    LinkedTagChanges renames;

    Rename("T.S.A", "B", renames);

    for (char const* name : {"T.S.B", "L1.S.B", "Plant.L2.S.B"}) {
        CDatabaseTag* tag = db.FindTagByFullName(name);
        ASSERT_NE(tag, nullptr) << name;
        EXPECT_EQ(tag->GetTagConfigurationAndData().GetFullName(), name);
    }
    EXPECT_EQ(db.FindTagByFullName("L1.S.A"), nullptr);
    std::vector<std::pair<std::string, std::string>> listed;
    // An entry holds the old full name of a counterpart and its new last name. "T.S.A" is not
    // among them, being the tag renamed directly.
    for (auto const& change : renames.GetChanges()) {
        EXPECT_EQ(change.m_Kind, LinkedTagChanges::ChangeRename);
        listed.emplace_back(change.m_FirstName, change.m_SecondName);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"L1.S.A", "B"}, {"Plant.L2.S.A", "B"}}));
    EXPECT_EQ(Text(follower), "Plant.L2.S.B");
    // The blocks are built for the whole tree first, then the tree is validated; a fault found
    // there is printed with the failure.
    DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
    db.ForEachDriverTag(build, false);
    SetOfDatabaseTag visited;
    COutputLogToString faults;
    EXPECT_TRUE(db.ValidateFolderAndChildren(visited, faults)) << faults.GetOutputLog();
}

TEST_F(References, DeleteTakesFilesIdsAndLinksAlong)
{
    CDatabaseTagFolder* folder = Path("A.F");
    CDatabaseTagDriver* below = Holder("A.F", "H", "");
    WriteScript(below, "text");
    CDatabaseTagDriver* single = Holder("A", "K", "");
    WriteScript(single, "text");
    // The ids are read while the tags are still in the database, to ask for them after the delete.
    int const folderId = folder->GetHostObjectId();
    int const belowId = below->GetHostObjectId();
    ASSERT_TRUE(HasFilesOnDisk("A.F.H"));

    // DeleteTag takes the tag out of the tree and passes its ownership to the caller. Deleting the
    // folder must also remove the id and the files of the tag below it.
    std::unique_ptr<CDatabaseTag> gone = folder->DeleteTag(errors);
    ASSERT_EQ(gone.get(), folder);
    std::unique_ptr<CDatabaseTag> alsoGone = single->DeleteTag(errors);
    ASSERT_EQ(alsoGone.get(), single);

    EXPECT_EQ(errors.GetErrorCount(), 0u) << errors.GetErrorLog();
    EXPECT_EQ(db.FindTagByFullName("A.F"), nullptr);
    EXPECT_EQ(db.FindTagById(folderId), nullptr);
    EXPECT_EQ(db.FindTagById(belowId), nullptr);
    EXPECT_FALSE(HasFilesOnDisk("A.F.H"));
    EXPECT_FALSE(HasFilesOnDisk("A.K"));

    // New tags of the same names start without files.
    CDatabaseTagDriver* again = Holder("A.F", "H", "");
    CDatabaseTagDriver* againSingle = Holder("A", "K", "");
    // Loads from disk on purpose: a file left behind under the old name would come back here as
    // "text".
    again->LoadPersistedTagFileGroup(0, &log);
    againSingle->LoadPersistedTagFileGroup(0, &log);
    EXPECT_EQ(Script(again), "");
    EXPECT_EQ(Script(againSingle), "");
}

TEST_F(References, DeleteOfATemplateUndoesItsLinks)
{
    CDatabaseTagFolder* templateFolder = Folder(db, "T");
    templateFolder->SetTemplateStatus(true);
    Tag(*templateFolder, Type("InternalAnalog"), "A");
    CDatabaseTagFolder* linked = Folder(db, "L");
    LinkedTagChanges changes;
    linked->LinkToTemplateFolder(templateFolder, newTags, changes);

    std::unique_ptr<CDatabaseTag> gone = templateFolder->DeleteTag(errors);

    // The template object still lives in the returned pointer, so the link is empty because it was
    // undone and not because its target is gone.
    EXPECT_EQ(linked->GetLinkedTemplateFolder(), nullptr);
    EXPECT_EQ(Text(linked, "LinkedFolder"), "");
    DatabaseTagOperationCreateTagConfigurationAndData build(&db, errors);
    db.ForEachDriverTag(build, false);
    SetOfDatabaseTag visited;
    COutputLogToString faults;
    EXPECT_TRUE(db.ValidateFolderAndChildren(visited, faults)) << faults.GetOutputLog();
}

TEST_F(References, FindReferencesVisitsPropertiesAndFiles)
{
    // One holder per place a reference can stand in, plus "A.BC" as a similar name that must not
    // be found.
    Analog("A", "B");
    Holder("", "ByProperty", "a.b?Value");
    WriteScript(Holder("P", "ByFile", ""), "q := A.B;");
    Holder("", "Elsewhere", "A.BC");
    CTagCrossReferenceList list;
    DatabaseTagOperationFindReferences find("A.B", list);

    db.ForEachDriverTag(find, false);

    std::vector<std::string> found;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        found.push_back(list.GetReference(i));
    // A hit in a file is listed in the same form as one in a field, with the file name after
    // "Field=". The entries keep the order in which the tags were visited.
    EXPECT_EQ(found, (std::vector<std::string>{"ByProperty?Field=Source", "P.ByFile?Field=Script"}));
}

} // namespace ZV_TEST_FILE_ID
