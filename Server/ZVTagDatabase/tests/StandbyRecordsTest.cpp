/*
 * Checks that a second database, standby, takes over the tag tree, ids, configuration and data of
 * db from byte streams that db's tags write. The hierarchy goes across as a whole and is merged
 * into whatever tags the standby already holds; template links are made after that. Changes travel
 * tag by tag, each record starting with the tag's id, which the test reads before handing the rest
 * to the matching tag. Saving a configuration change puts it in transfer, and a completing call
 * then says whether it arrived, which decides what is sent next time.
 */
#include "ConfigFileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

constexpr unsigned short kLinkVersion = 69;

struct StandbyFixture : ConfigFixture {
    CDatabase standby{drivers, nullptr, formats, parameters, nullptr};

    // What a main server sends: the root's child count and hierarchy records.
    Bytes Hierarchy()
    {
        StreamBuilder stream;
        unsigned int count = 0;
        CDatabaseTag** children = nullptr;
        db.GetChildren(count, children);
        // The array from GetChildren is the caller's to free, but the tags in it stay with the
        // database, so only the array is wrapped.
        std::unique_ptr<CDatabaseTag*[]> const owned(children);
        stream.U32(count);
        for (unsigned int i = 0; i < count; ++i)
            children[i]->SaveTagHierarchy(kLinkVersion, stream.out);
        return stream.Get();
    }

    // Ownership passes to the parent when the tag is inserted, so the raw pointer is taken before
    // release() and stays usable only while the tag is in the tree. The parent's full name is
    // passed on after the insertion, since the tag's own full name depends on it.
    template <typename T> T* On(CDatabase& database, CDatabaseTagFolder& parent, std::unique_ptr<T> tag)
    {
        T* raw = tag.get();
        EXPECT_TRUE(parent.InsertTag(tag.release()));
        raw->UpdateParentFolder(parent.GetFullName());
        (void)database;
        return raw;
    }
    CDatabaseTagFolder* StandbyFolder(CDatabaseTagFolder& parent, std::string const& name)
    {
        auto folder = std::make_unique<CDatabaseTagFolder>(&standby, nullptr);
        folder->SetName(name);
        folder->PopulateDynamicFieldList(&g_Folder);
        return On(standby, parent, std::move(folder));
    }
    CDatabaseTagDriver* StandbyTag(CDatabaseTagFolder& parent, std::string const& type, std::string const& name)
    {
        auto tag = std::make_unique<CDatabaseTagDriver>(&Type(type), &standby, nullptr);
        tag->SetName(name);
        tag->SetObjectType(&Type(type));
        return On(standby, parent, std::move(tag));
    }

    // Looks each main tag up in the standby by name and then by id, so that both indexes must lead
    // to the same object. ASSERT_NE leaves only the current call: a missing folder skips its own
    // children while its siblings are still checked. The walk follows the main tree, so a tag that
    // only the standby has needs a check of its own.
    void ExpectSameIds(CDatabaseTag const& main)
    {
        CDatabaseTag* copy = standby.FindTagByFullName(main.GetFullName());
        ASSERT_NE(copy, nullptr) << main.GetFullName();
        EXPECT_EQ(copy->GetHostObjectId(), main.GetHostObjectId()) << main.GetFullName();
        EXPECT_EQ(standby.FindTagById(main.GetHostObjectId()), copy) << main.GetFullName();
        if (!main.IsFolder())
            return;
        unsigned int count = 0;
        CDatabaseTag** children = nullptr;
        static_cast<CDatabaseTagFolder const&>(main).GetChildren(count, children);
        std::unique_ptr<CDatabaseTag*[]> const owned(children);
        for (unsigned int i = 0; i < count; ++i)
            ExpectSameIds(*children[i]);
    }
};

// The standby's old tags cover the ways a merge can meet existing ones: Kept matches in name and
// type and must stay the same object, Retyped matches in name only and must take the main's type,
// and Gone has no counterpart and must vanish with its child.
TEST_F(StandbyFixture, AMergedHierarchyBecomesTheMainServers)
{
    // Standby first: its ids are taken before the main server's.
    CDatabaseTagFolder* standbyPlant = StandbyFolder(standby, "Plant");
    CDatabaseTagDriver* kept = StandbyTag(*standbyPlant, "InternalAnalog", "Kept");
    StandbyTag(*standbyPlant, "InternalDigital", "Retyped");
    CDatabaseTagFolder* gone = StandbyFolder(standby, "Gone");
    // Only the id is kept, because the merge destroys this tag and a pointer to it would dangle.
    int const goneChildId = StandbyTag(*gone, "InternalAnalog", "X")->GetHostObjectId();

    CDatabaseTagFolder* templates = Folder(db, "Templates");
    templates->SetTemplateStatus(true);
    Tag(*templates, Type("InternalAnalog"), "C");
    CDatabaseTagFolder* plant = Folder(db, "Plant");
    Tag(*plant, Type("InternalAnalog"), "Retyped");
    Tag(*plant, Type("InternalAnalog"), "Kept");
    // Linking gives the main server a Linked.C made from Templates.C. It is the last tag created
    // there, which the id check at the end relies on.
    Folder(db, "Linked")->LinkToTemplateFolder(templates, newTags, changes);

    Bytes const records = Hierarchy();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, records.data(), static_cast<unsigned>(records.size()));
    standby.MergeTagHierarchy(kLinkVersion, in);
    // Links need both folders to exist, so they are made once the whole hierarchy is merged.
    standby.LinkFoldersToTemplates(false);

    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(standby.FindTagByFullName("Plant.Kept"), kept);
    EXPECT_EQ(standby.FindTagByFullName("Plant.Retyped")->GetMetadataTagType(), &Type("InternalAnalog"));
    EXPECT_EQ(standby.FindTagByFullName("Gone"), nullptr);
    // The destroyed tag's id names a tag of the tree, if any.
    if (CDatabaseTag* holder = standby.FindTagById(goneChildId))
        EXPECT_EQ(standby.FindTagByFullName(holder->GetFullName()), holder);
    ExpectSameIds(db);
    auto* linked = static_cast<CDatabaseTagFolder*>(standby.FindTagByFullName("Linked"));
    EXPECT_EQ(linked->GetLinkedTemplateFolder(), standby.FindTagByFullName("Templates"));
    // Properties follow in configuration-change records; later ids go above.
    CDatabaseTagFolder* later = StandbyFolder(standby, "Later");
    // A tag created on the standby after the merge must not reuse an id that came from the main
    // server, so its id has to lie above that of the main's newest tag.
    EXPECT_GT(later->GetHostObjectId(), db.FindTagByFullName("Linked.C")->GetHostObjectId());
}

TEST_F(StandbyFixture, TagsMadeByTheMergeNameTheirFilesAfterTheirPlace)
{
    Tag(*Folder(*Folder(db, "Plant"), "Area"), Type("Program"), "Logic");
    Tag(db, Type("Program"), "Top");
    Bytes const records = Hierarchy();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, records.data(), static_cast<unsigned>(records.size()));
    standby.MergeTagHierarchy(kLinkVersion, in);
    // One program lies two folders deep and one at the root, so the file name must follow the full
    // path in the first case and be the bare tag name in the second.
    for (char const* name : {"Plant.Area.Logic", "Top"}) {
        CDatabaseTag* copy = standby.FindTagByFullName(name);
        ASSERT_TRUE(copy != nullptr && copy->GetTagFiles() != nullptr) << name;
        EXPECT_EQ(copy->GetTagFiles()->GetFullName(), name);
    }
}

TEST_F(StandbyFixture, AMalformedHierarchyKeepsEveryTagInTheTree)
{
    StandbyFolder(standby, "Plant");
    StreamBuilder stream;
    // The first record, New, can be read to its end. The second has a dot in its name, the
    // character that separates the parts of a full name, and the stream stops right after its id.
    stream.U32(2).Str("TagFolder").Str("New").U32(7).out << false;
    stream.Value(CValue(std::string()), kLinkVersion).U32(0);
    stream.Str("InternalAnalog").Str("bad.name").U32(8);
    Bytes const records = stream.Get();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, records.data(), static_cast<unsigned>(records.size()));
    EXPECT_ANY_THROW(standby.MergeTagHierarchy(kLinkVersion, in));
    // The failed merge is not rolled back: New, read before the failure, stays, and Plant, which
    // the stream does not name, has not been removed. Both must still be found by name and by id.
    for (char const* name : {"Plant", "New"}) {
        CDatabaseTag* tag = standby.FindTagByFullName(name);
        ASSERT_NE(tag, nullptr) << name;
        EXPECT_EQ(standby.FindTagById(tag->GetHostObjectId()), tag) << name;
    }
}

TEST_F(StandbyFixture, ConfigurationChangesGoUntilTheyArrive)
{
    CDatabaseTagDriver* tag = Tag(db, Type("InternalAnalog"), "A");
    CDatabaseTagDriver* copy = StandbyTag(standby, "InternalAnalog", "A");
    // Runs one whole transfer: save, complete with the given outcome, and load into the copy only
    // if something was written and the transfer succeeded. With ok false the bytes are dropped, as
    // if lost on the way. The return value says whether the tag had anything to send, and a false
    // one must leave the stream empty.
    auto send = [&](bool ok) {
        StreamBuilder stream;
        bool const written = tag->MainSaveConfigChangesForStandbyTransfer(378, kLinkVersion, stream.out);
        tag->MainCompleteStandbyConfigTransfer(ok);
        Bytes const bytes = stream.Get();
        if (written && ok) {
            BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
            int id = 0;
            in >> id;
            EXPECT_EQ(id, tag->GetHostObjectId());
            EXPECT_TRUE(copy->StandbyTransferLoadConfigChanges(378, kLinkVersion, in));
            EXPECT_TRUE(in.IsEOF());
        }
        EXPECT_EQ(written, !bytes.empty());
        return written;
    };
    auto units = [](CDatabaseTag* t) {
        std::string text;
        t->GetPropertyValue(378, "Units", text);
        return text;
    };
    // Clears whatever a new tag counts as changed, so the result does not matter here; the next
    // call must then find nothing.
    send(true);
    EXPECT_FALSE(send(true)) << "nothing changed";

    Set(*tag, "Units", CValue(std::string("m")));
    EXPECT_TRUE(send(false));
    EXPECT_TRUE(tag->GetDynamicFieldsModifiedState().IsModified()) << "a failed transfer goes again";
    EXPECT_TRUE(send(true));
    EXPECT_EQ(units(copy), "m");
    EXPECT_FALSE(tag->GetDynamicFieldsModifiedState().IsModified());

    // Changed while in transfer: modified afterwards, sent again.
    StreamBuilder discard;
    Set(*tag, "Units", CValue(std::string("km")));
    tag->SetLocalProperty(378, tag->FindProperty(378, "Units"), true);
    // This save puts "km" and the local property in transfer. "mm" is set before the completing
    // call, so success may clear only what was sent: the dynamic fields stay modified, the local
    // properties do not.
    ASSERT_TRUE(tag->MainSaveConfigChangesForStandbyTransfer(378, kLinkVersion, discard.out));
    Set(*tag, "Units", CValue(std::string("mm")));
    tag->MainCompleteStandbyConfigTransfer(true);
    EXPECT_TRUE(tag->GetDynamicFieldsModifiedState().IsModified());
    EXPECT_FALSE(tag->GetLocalPropertiesModifiedState().IsModified());
    EXPECT_TRUE(send(true));
    EXPECT_EQ(units(copy), "mm");
    EXPECT_FALSE(send(true));

    // Only the tag files changed.
    tag->GetTagFilesModifiedState().SetModified();
    EXPECT_TRUE(send(true));
}

TEST_F(StandbyFixture, DataChangesOfAnotherLengthAreSkippedWhole)
{
    CDatabaseTagDriver* tag = Tag(db, Type("InternalAnalog"), "A");
    CDatabaseTagDriver* copy = StandbyTag(standby, "InternalAnalog", "A");
    tag->BuildTagConfigurationAndData(378, db.GetMemoryLayoutCache());
    copy->BuildTagConfigurationAndData(378, standby.GetMemoryLayoutCache());
    unsigned const size = tag->GetTagConfigurationAndData().GetDataSize();
    // The pattern has to reach past the ten bytes of time and quality at the start of a data
    // block.
    ASSERT_GT(size, 10u);
    std::vector<uint8_t> pattern(size);
    for (unsigned i = 0; i < size; ++i)
        pattern[i] = static_cast<uint8_t>(i + 1);
    tag->GetTagConfigurationAndData().GetData().UpdateData(pattern.data(), size);

    // The changed block goes once; unchanged and unflagged, nothing.
    StreamBuilder changed;
    EXPECT_TRUE(tag->MainSaveDataChangesForStandbyTransfer(kLinkVersion, changed.out));
    StreamBuilder none;
    EXPECT_FALSE(tag->MainSaveDataChangesForStandbyTransfer(kLinkVersion, none.out));
    // Writing the same bytes again is no change, so nothing is sent until the tag is marked
    // explicitly.
    tag->GetTagConfigurationAndData().GetData().UpdateData(pattern.data(), size);
    EXPECT_FALSE(tag->MainSaveDataChangesForStandbyTransfer(kLinkVersion, none.out));
    tag->MainMarkForStandbyTransfer();
    StreamBuilder stream;
    ASSERT_TRUE(tag->MainSaveDataChangesForStandbyTransfer(kLinkVersion, stream.out));
    tag->MainCompleteStandbyDataTransfer(false);
    EXPECT_TRUE(tag->IsDataFlaggedForTransfer());
    // A second record body follows without an id: a length three bytes above the copy's block
    // size, that many bytes, then a marker. The load must refuse it, leave the block as it was and
    // still consume all size + 3 bytes; otherwise the marker would be read from the wrong place.
    stream.U32(size + 3);
    stream.out.Write(pattern.data(), size);
    stream.out.Write("xyz", 3);
    stream.U32(0xABCD);

    Bytes const bytes = stream.Get();
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    int id = 0;
    in >> id;
    EXPECT_EQ(id, tag->GetHostObjectId());
    EXPECT_TRUE(copy->StandbyTransferLoadDataChanges(kLinkVersion, in));
    EXPECT_EQ(copy->GetTagConfigurationAndData().GetData().GetData(), pattern);
    std::vector<uint8_t> const before = copy->GetTagConfigurationAndData().GetData().GetData();
    EXPECT_FALSE(copy->StandbyTransferLoadDataChanges(kLinkVersion, in));
    EXPECT_EQ(copy->GetTagConfigurationAndData().GetData().GetData(), before);
    unsigned int sentinel = 0;
    in >> sentinel;
    EXPECT_EQ(sentinel, 0xABCDu);
}

} // namespace ZV_TEST_FILE_ID
