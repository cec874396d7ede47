/*
 * Checks how folders follow a template folder through linking, loading, overrides, renaming,
 * unmarking and deletion. The fixture builds the template first; a folder then follows it in two
 * steps: LinkToTemplateFolder brings its children into line with the template, and
 * LinkFoldersToTemplates turns stored folder names into pointers. The lists newTags and changes
 * are shared by the calls within a test, so a test that counts entries needs lists that earlier
 * calls have not used.
 */
#include "ConfigFileTestSupport.h"

#include "LinkedTagChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A template "T" holding an analog tag "A" (units "rpm") and a folder "S".
struct TemplateFixture : ConfigFixture {
    CDatabaseTagFolder* templateFolder = nullptr;
    CDatabaseTagDriver* templateTag = nullptr;

    TemplateFixture()
    {
        templateFolder = Folder(db, "T");
        templateFolder->SetTemplateStatus(true);
        templateTag = Tag(*templateFolder, Type("InternalAnalog"), "A");
        Set(*templateTag, "Units", CValue(std::string("rpm")));
        Folder(*templateFolder, "S");
    }

    // The string starts empty, so a read that leaves it untouched looks the same as a property
    // with an empty value.
    std::string Text(CDatabaseTag const* tag, char const* name)
    {
        std::string text;
        tag->GetPropertyValue(378, name, text);
        return text;
    }

    // Adds an empty top-level folder and makes it follow T. The first call copies A and S into it
    // and stores the template's name; the second looks that name up and settles the pointers in
    // both directions.
    CDatabaseTagFolder* Linked(std::string const& name)
    {
        CDatabaseTagFolder* folder = Folder(db, name);
        folder->LinkToTemplateFolder(templateFolder, newTags, changes);
        db.LinkFoldersToTemplates(false);
        return folder;
    }
};

// A child that matches in name and type stays the same object with the same id and takes over the
// template's values, so Units goes from bar to rpm.
TEST_F(TemplateFixture, LinkingCapturesAChildOfTheSameType)
{
    CDatabaseTagFolder* linked = Folder(db, "L");
    CDatabaseTagDriver* existing = Tag(*linked, Type("InternalAnalog"), "A");
    Set(*existing, "Units", CValue(std::string("bar")));
    int const id = existing->GetHostObjectId();
    linked->LinkToTemplateFolder(templateFolder, newTags, changes);

    EXPECT_EQ(linked->FindTag("A"), existing);
    EXPECT_EQ(existing->GetHostObjectId(), id);
    EXPECT_EQ(Text(existing, "Units"), "rpm");
    EXPECT_TRUE(existing->IsLinkedToTemplate());
    EXPECT_EQ(Text(linked, "LinkedFolder"), "T");
    // Only the template's folder "S" was new.
    ASSERT_EQ(changes.GetChanges().size(), 1u);
    EXPECT_EQ(changes.GetChanges()[0].m_SecondName, "S");
}

TEST_F(TemplateFixture, LinkingReplacesAChildOfAnotherType)
{
    CDatabaseTagFolder* linked = Folder(db, "L");
    // With S already present, the change list holds nothing but the swap of A: one delete and one
    // create.
    Folder(*linked, "S");
    Tag(*linked, Type("InternalDigital"), "A");
    linked->LinkToTemplateFolder(templateFolder, newTags, changes);

    CDatabaseTag* replaced = linked->FindTag("A");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->GetMetadataTagType(), &Type("InternalAnalog"));
    EXPECT_EQ(Text(replaced, "Units"), "rpm");
    EXPECT_EQ(db.FindTagById(replaced->GetHostObjectId()), replaced);
    EXPECT_EQ(newTags, std::list<CDatabaseTag*>{replaced});
    auto const& list = changes.GetChanges();
    ASSERT_EQ(list.size(), 2u);
    // A delete entry gives the full name, a create entry the parent folder, name and type. The
    // delete comes first, so replaying the list in order frees L.A before it is taken again.
    EXPECT_EQ(list[0].m_Kind, LinkedTagChanges::ChangeDelete);
    EXPECT_EQ(list[0].m_FirstName, "L.A");
    EXPECT_EQ(list[1].m_Kind, LinkedTagChanges::ChangeCreate);
    EXPECT_EQ(list[1].m_FirstName, "L");
    EXPECT_EQ(list[1].m_SecondName, "A");
    EXPECT_EQ(list[1].m_TypeName, "InternalAnalog");
}

TEST_F(TemplateFixture, ATagAddedBelowTheTemplateReachesTheMatchingFoldersOnly)
{
    CDatabaseTagFolder* withS = Linked("L1");
    CDatabaseTagFolder* withoutS = Linked("L2");
    withoutS->DeleteTag(withoutS->FindTag("S"));
    CDatabaseTagFolder* sub = templateFolder->FindFolderTag("S");
    CDatabaseTagDriver* added = Tag(*sub, Type("InternalDigital"), "New");
    // Linking L1 and L2 has already used the shared lists, so the call under test gets an emptied
    // one and a fresh LinkedTagChanges.
    newTags.clear();
    LinkedTagChanges addChanges;
    // Called on the folder that holds the new tag, once the tag is in it. The tag goes to the
    // folder at the same path below a linked folder, T.S to L1.S; L2 has no S and none is made for
    // it.
    sub->AddNewTagToLinkedFolders(added, newTags, addChanges);

    CDatabaseTag* copy = db.FindTagByFullName("L1.S.New");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(newTags, std::list<CDatabaseTag*>{copy});
    EXPECT_TRUE(copy->IsLinkedToTemplate());
    EXPECT_EQ(copy->GetParentFolderName(), "L1.S");
    EXPECT_EQ(withS->FindTag("New"), nullptr);
    EXPECT_EQ(withoutS->FindTag("New"), nullptr);
    EXPECT_EQ(withoutS->FindTag("S"), nullptr);
    ASSERT_EQ(addChanges.GetChanges().size(), 1u);
    EXPECT_EQ(addChanges.GetChanges()[0].m_FirstName, "L1.S");
}

// The plain fixture is used because the stream brings its own T. L.A and L.B both carry a local
// Units, but T has just an A, so B loses its link flag and its override.
TEST_F(ConfigFixture, LoadingDropsTheLinksOfTagsWithoutCounterpart)
{
    StreamBuilder file;
    // The stream opens with the version, the root's properties and the number of top-level tags. A
    // tag then gives type, name and properties, and a folder adds its child count: 1 for T, 2 for
    // L.
    file.U32(378).Props().U32(2);
    file.Str("Template_Folder").Str("T").Props().U32(1).Str("InternalAnalog").Str("A").Props();
    file.Str("Folder").Str("L").Props({{"LinkedFolder", CValue(std::string("T"))}}).U32(2);
    file.Str("InternalAnalog").Str("A").Props({{"Units", CValue(std::string("m"))}}, {"Units"});
    file.Str("InternalAnalog").Str("B").Props({{"Units", CValue(std::string("m"))}}, {"Units"});
    ASSERT_TRUE(Load(db, file.Get()));

    auto* linked = static_cast<CDatabaseTagFolder*>(db.FindTagByFullName("L"));
    EXPECT_EQ(linked->GetLinkedTemplateFolder(), db.FindTagByFullName("T"));
    CDatabaseTag* kept = db.FindTagByFullName("L.A");
    EXPECT_TRUE(kept->IsLinkedToTemplate());
    EXPECT_EQ(kept->GetLocalProperties(), std::set<std::string>{"Units"});
    CDatabaseTag* orphan = db.FindTagByFullName("L.B");
    EXPECT_FALSE(orphan->IsLinkedToTemplate());
    EXPECT_TRUE(orphan->GetLocalProperties().empty());
}

TEST_F(TemplateFixture, TheLinkedFolderValueIsLookedUp)
{
    Folder(db, "Plain");
    Folder(*templateFolder->FindFolderTag("S"), "Deep");
    struct Case {
        std::string value;
        bool links;
    } const cases[] = {
        {"T", true},
        {".T", true},          // relative to the linked folder's folder
        {"t", true},           // names compare without regard to case
        {"Plain", false},      // not a template
        {"T.A", false},        // not a folder
        {"Missing", false},
        {"", false},
    };
    // One folder serves all the rows, so a value that fails must also undo the link of the row
    // before: after "t" links, "Plain" has to clear the pointer and the template's set again.
    CDatabaseTagFolder* linked = Folder(db, "L");
    CDatabaseTagFolder* inside = templateFolder->FindFolderTag("S")->FindFolderTag("Deep");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        linked->GetLinkedFolderProperty()->SetPropertyValueFromString(c.value);
        db.LinkFoldersToTemplates(false);
        EXPECT_EQ(linked->GetLinkedTemplateFolder(), c.links ? templateFolder : nullptr);
        EXPECT_EQ(templateFolder->GetLinkedFolders().count(linked), c.links ? 1u : 0u);
        // A value that links is kept as written, so "t" is not changed to "T"; one that does not
        // link is wiped.
        EXPECT_EQ(Text(linked, "LinkedFolder"), c.links ? c.value : "");
    }
    // A folder inside the template cannot follow it: the copy would never end.
    inside->GetLinkedFolderProperty()->SetPropertyValueFromString("T");
    db.LinkFoldersToTemplates(false);
    EXPECT_EQ(inside->GetLinkedTemplateFolder(), nullptr);
    EXPECT_EQ(Text(inside, "LinkedFolder"), "");
}

TEST_F(TemplateFixture, UnmarkingTheTemplateUnlinksEveryFolder)
{
    std::vector<CDatabaseTagFolder*> const linked = {Linked("L1"), Linked("L2")};
    for (CDatabaseTagFolder* folder : linked) {
        CDatabaseTag* tag = folder->FindTag("A");
        tag->SetLocalProperty(378, tag->FindProperty(378, "Units"), true);
    }
    // Unmarking takes effect at once, without another LinkFoldersToTemplates call, and also drops
    // the overrides set above.
    templateFolder->SetTemplateStatus(false);
    EXPECT_TRUE(templateFolder->GetLinkedFolders().empty());
    for (CDatabaseTagFolder* folder : linked) {
        EXPECT_EQ(folder->GetLinkedTemplateFolder(), nullptr);
        EXPECT_EQ(Text(folder, "LinkedFolder"), "");
        EXPECT_TRUE(folder->FindTag("A")->GetLocalProperties().empty());
        EXPECT_FALSE(folder->FindTag("A")->IsLinkedToTemplate());
    }
}

TEST_F(TemplateFixture, LocalOverridesAndLinkStatus)
{
    CDatabaseTag* tag = Linked("L")->FindTag("A");
    CZVProperty* units = tag->FindProperty(378, "Units");
    CZVProperty* name = tag->FindProperty(378, "Name");
    EXPECT_EQ(templateTag->GetPropertyLinkStatus(units), CZVObject::LinkNone);
    EXPECT_EQ(tag->GetPropertyLinkStatus(units), CZVObject::LinkTemplate);
    EXPECT_EQ(tag->GetPropertyLinkStatus(name), CZVObject::LinkNone);

    // The result tells whether the tag's value changed, not whether the override was set. Setting
    // an override keeps the value and gives false; dropping it restores the template's value and
    // gives true when the two differ, as with Hz against rpm.
    EXPECT_FALSE(tag->SetLocalProperty(378, units, true));
    EXPECT_EQ(tag->GetPropertyLinkStatus(units), CZVObject::LinkLocal);
    EXPECT_TRUE(tag->GetLocalPropertiesModifiedState().IsModified());
    Set(*tag, "Units", CValue(std::string("Hz")));
    EXPECT_TRUE(tag->SetLocalProperty(378, units, false));
    EXPECT_EQ(Text(tag, "Units"), "rpm");
    EXPECT_EQ(tag->GetPropertyLinkStatus(units), CZVObject::LinkTemplate);
    // The same value back, and a name that is no override: no change.
    tag->SetLocalProperty(378, units, true);
    EXPECT_FALSE(tag->SetLocalProperty(378, units, false));
    EXPECT_FALSE(tag->SetLocalProperty(378, units, false));
}

TEST_F(TemplateFixture, RenamingInTheTemplateNeedsAFreeNameInEveryLinkedFolder)
{
    Linked("L1");
    CDatabaseTagFolder* second = Linked("L2");
    // The name is taken in L2.S alone. One linked folder is enough to refuse the rename, and TAKEN
    // counts as the same name.
    Tag(*second->FindFolderTag("S"), Type("InternalDigital"), "Taken");
    CDatabaseTagFolder* sub = templateFolder->FindFolderTag("S");
    EXPECT_FALSE(sub->CanRenameTagInTemplate("Taken"));
    EXPECT_FALSE(sub->CanRenameTagInTemplate("TAKEN"));
    EXPECT_TRUE(sub->CanRenameTagInTemplate("Free"));
    EXPECT_FALSE(templateFolder->CanRenameTagInTemplate("S"));
    EXPECT_TRUE(Folder(db, "Outside")->CanRenameTagInTemplate("Taken"));
}

TEST_F(TemplateFixture, DeletingATemplateLeavesNoPointerBehind)
{
    CDatabaseTagFolder* linked = Linked("L");
    // The deletion itself must clear the pointer in L. The stored name is checked after the next
    // lookup, which finds no T.
    db.DeleteTag(templateFolder);
    EXPECT_EQ(linked->GetLinkedTemplateFolder(), nullptr);
    db.LinkFoldersToTemplates(false);
    EXPECT_EQ(Text(linked, "LinkedFolder"), "");
}

} // namespace ZV_TEST_FILE_ID
