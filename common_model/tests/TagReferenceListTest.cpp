/*
 * Covers lists of tag references held by a host tag, the index that tells which locations refer to
 * a tag, and the plain list of cross references such a search returns. References are added under
 * an id, then AllocateTagData gives each a slot, and values are read by slot but set by id.
 * Relative names are resolved against the host tag before they enter the index. The last test
 * takes a list through a data subscription until a received value arrives in its entry.
 */
#include "ClientAccessContext.h"
#include "CommonModelModule.h"
#include "DataSubscriptionClient.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "EventAlarmTestSupport.h"
#include "MemoryRef.h"
#include "OutputLog.h"
#include "TagCrossReferenceList.h"
#include "TagReferenceIndex.h"
#include "TagReferenceList.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Adds the ids out of order, so a slot can only be right if it follows the id order and not the
// order of adding.
void Fill(CTagReferenceList& list)
{
    list.AddTagReference("Thirty", 30);
    list.AddTagReference(".Level", 10);
    list.AddTagReference("..Other.Flow", 20);
    list.AllocateTagData();
}

// Status 0 and quality 192, the OPC code for good, make a value whose later loss of quality can be
// seen.
CValueQualityStatus Good(CValue const& value)
{
    CValueQualityStatus vqs;
    vqs.m_Status = 0;
    vqs.m_Value = value;
    vqs.m_Quality = 192;
    return vqs;
}

} // namespace

TEST(TagReferenceList, SlotsFollowIds)
{
    CTagReferenceList list("Plant.Tank1");
    Fill(list);
    EXPECT_EQ(list.FindTagReference(10)->m_Slot, 0u);
    EXPECT_EQ(list.FindTagReference(20)->m_Slot, 1u);
    EXPECT_EQ(list.FindTagReference(30)->m_Slot, 2u);

    // The pointer carries the reference id 20, not a slot; resolving it yields slot 1 with the
    // list itself as the target memory.
    PointerValue pointer{PointerValue::Tag, 0, 20};
    CMemoryRef ref;
    ASSERT_TRUE(list.DeReferenceDirectlyLocatedVariableAddress(&pointer, 8, ref));
    EXPECT_EQ(ref.GetTargetMemOffset(), 1u);
    EXPECT_EQ(ref.GetTargetMem(), static_cast<CVMMemoryInterface const*>(&list));

    // A reference that already has a target shows that a failed lookup leaves the output as it
    // was.
    CMemoryRef untouched(static_cast<CVMMemoryInterface const*>(&list), 7);
    pointer.m_Offset = 99;
    EXPECT_FALSE(list.DeReferenceDirectlyLocatedVariableAddress(&pointer, 8, untouched));
    EXPECT_EQ(untouched.GetTargetMemOffset(), 7u);

    DirectlyLocatedType type;
    EXPECT_EQ(list.FindLocatedVariableAddress("Plant.Tank1.Level", pointer, type), 0u);
}

TEST(TagReferenceList, ValuesBySlot)
{
    CTagReferenceList list("Plant.Tank1");
    Fill(list);
    list.SetTagReferenceVQS(20, Good(CValue(2.5)));
    list.SetTagReferenceVQS(99, Good(CValue(1)));   // unknown: ignored

    CValue out;
    // Offsets count slots, not bytes. With three slots, offset 2 is inside whatever size is asked
    // for, and offset 3 is outside.
    EXPECT_TRUE(list.IsDataWithinBlock(2, 100));
    EXPECT_FALSE(list.IsDataWithinBlock(3, 1));
    ASSERT_TRUE(list.GetValueAtOffset(1, ET_DINT, 4, out));
    EXPECT_EQ(out.GetType(), ET_LREAL);   // no conversion to the requested type
    EXPECT_EQ(out.GetLREAL(), 2.5);
    EXPECT_FALSE(list.GetValueAtOffset(3, ET_LREAL, 8, out));
    // Composite reads are refused even for an existing slot.
    EXPECT_FALSE(list.GetCompositeValueAtOffset(0, ET_INT, 2, out));
    EXPECT_EQ(list.GetOffset(), 0u);
    EXPECT_EQ(list.GetVMData(), nullptr);
    EXPECT_FALSE(list.CopyDataFrom(0, CMemoryRef(), 1));

    // A lost connection sets only the quality to 0; the last value and its status remain readable.
    list.SetServerDisconnectedQuality();
    EXPECT_EQ(list.FindTagReference(20)->m_VQS.m_Quality, 0);
    EXPECT_EQ(list.FindTagReference(20)->m_VQS.m_Value.GetLREAL(), 2.5);
    EXPECT_EQ(list.FindTagReference(20)->m_VQS.m_Status, 0);
}

TEST(TagReferenceList, WritesAreRefusedWithAMessage)
{
    CTagReferenceList list("Plant.Tank1");
    Fill(list);
    CClientAccessContext who("test", 0);
    ErrorLocationNull at;
    COutputLogToRawList messages;
    CErrorLog log(&messages);
    // Writing is refused for a valid slot as well as for an invalid one. Both calls return 2, so
    // only the logged message and its code tell the cases apart.
    EXPECT_EQ(list.SetValueAtOffset(who, 0, 8, CValue(1.0), at, log), 2u);
    EXPECT_EQ(list.SetValueAtOffset(who, 3, 8, CValue(1.0), at, log), 2u);
    ASSERT_EQ(messages.GetLogEntries().size(), 2u);
    auto entry = messages.GetLogEntries().begin();
    EXPECT_NE(entry->m_Text.find("Tag '.Level', client side write operations not currently supported."),
              std::string::npos);
    EXPECT_EQ(entry->m_Code, static_cast<int>(CM_MSG_TAG_REFERENCE_WRITE_NOT_SUPPORTED));
    ++entry;
    EXPECT_NE(entry->m_Text.find("Tag reference offset '3' is invalid."), std::string::npos);
    EXPECT_EQ(entry->m_Code, static_cast<int>(CM_MSG_TAG_REFERENCE_OFFSET_INVALID));
}

TEST(TagReferenceList, StreamFormat)
{
    CTagReferenceList empty("H");
    Bytes const marked = Written([&](auto& out) { empty.SaveTagReferenceList(true, out); });
    // The marked form encloses the list between the marker text with its brace and a closing
    // brace. Between the bytes 2 and 3 stands the 4-byte count, which is all that the unmarked
    // form writes for an empty list.
    Bytes expected = {'T', 'a', 'g', 'R', 'e', 'f', 'L', 'i', 's', 't', '{', 2, 0, 0, 0, 0, 3, '}'};
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(Written([&](auto& out) { empty.SaveTagReferenceList(false, out); }), (Bytes{0, 0, 0, 0}));

    CTagReferenceList list("Plant.Tank1");
    Fill(list);
    list.SetTagReferenceVQS(10, Good(CValue(1)));
    Bytes const bytes = Written([&](auto& out) { list.SaveTagReferenceList(true, out); });
    CTagReferenceList back("Plant.Tank1");
    // Loading replaces the content, so this entry must be gone afterwards.
    back.AddTagReference("Dropped", 5);
    back.LoadTagReferenceList(true, *ReaderOf(bytes));
    EXPECT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(back.FindTagReference(5), nullptr);
    // The slots are usable right after loading, without a call to AllocateTagData.
    EXPECT_EQ(back.FindTagReference(30)->m_Slot, 2u);
    // Values do not travel with the list: entry 10 had status 0 when saved and comes back as not
    // read.
    EXPECT_EQ(back.FindTagReference(10)->m_VQS.m_Status, CValueQualityStatus::StatusNotRead);

    // Read as little-endian, this is a count of 0x10000000 without any entries behind it. The
    // failed load leaves the list empty instead of restoring the previous three entries.
    Bytes huge = {0, 0, 0, 0x10};
    EXPECT_THROW(back.LoadTagReferenceList(false, *ReaderOf(huge)), CBinaryInput::EOFException);
    EXPECT_EQ(back.GetCount(), 0u);
    EXPECT_FALSE(back.IsDataWithinBlock(0, 1));
}

TEST(TagReferenceList, IndexAndRefactor)
{
    CTagReferenceList list("Plant.Tank1");
    Fill(list);
    CTagReferenceIndex index;
    // For the host Plant.Tank1, ".Level" becomes Plant.Level and "..Other.Flow" becomes
    // Other.Flow. "Thirty" has no leading dot and is taken as absolute.
    list.GetAbsoluteTagReferences("Display.Main", index);
    // Every leading dot steps up one level from the host tag.
    EXPECT_TRUE(index.ReferencesTag("Plant.Level"));
    // A query for a parent also finds references to tags below it, here Other.Flow.
    EXPECT_TRUE(index.ReferencesTag("Other"));
    EXPECT_FALSE(index.ReferencesTag("Plant.Tank1"));
    EXPECT_TRUE(index.ReferencesTag("thirty"));

    // The entry is resolved to Other.Flow, renamed, and written back in its relative form with
    // both dots. References outside the renamed tag keep their text.
    list.RefactorTagReferences(CTagName("Other"), "Plant.Tank1", "Renamed");
    EXPECT_EQ(list.FindTagReference(20)->m_Name, "..Renamed.Flow");
    EXPECT_EQ(list.FindTagReference(10)->m_Name, ".Level");
}

TEST(TagReferenceIndex, DescendantRule)
{
    struct Case {
        char const* m_pEntry;
        char const* m_pQuery;
        bool m_References;
    };
    // An entry matches if it is the queried tag or lies below it, ignoring case. Names are
    // compared by whole parts, so Plant.AB is not below Plant.A. An entry for the parent does not
    // answer a query for its child, and an empty query matches nothing.
    Case const cases[] = {
        {"plant.a.pump", "Plant.A", true}, {"Plant.AB", "Plant.A", false}, {"PLANT.A", "plant.a", true},
        {"Plant", "Plant.A", false},       {"Plant.A", "", false},
    };
    for (Case const& c : cases) {
        CTagReferenceIndex index;
        index.AddTagReference(c.m_pEntry, "Loc");
        EXPECT_EQ(index.ReferencesTag(c.m_pQuery), c.m_References) << c.m_pEntry << " " << c.m_pQuery;
    }
}

TEST(TagReferenceIndex, LocationsAndRefactor)
{
    CTagReferenceIndex index;
    index.AddTagReference("Plant", "D1");
    index.AddTagReference("PLANT.X", "D2");
    index.AddTagReference("plant.y.z", "D3");
    index.AddTagReference("Plant2", "D4");
    // The repeated pair is kept, so D1 appears twice in the result. Plant2 merely starts with the
    // same letters and must not appear.
    index.AddTagReference("Plant", "D1");
    CTagCrossReferenceList out;
    index.GetReferenceLocations("Plant", out);
    ASSERT_EQ(out.GetCount(), 4u);
    EXPECT_EQ(out.GetReference(0), "D1");
    EXPECT_EQ(out.GetReference(1), "D1");
    EXPECT_EQ(out.GetReference(2), "D2");
    EXPECT_EQ(out.GetReference(3), "D3");

    // Renames the location that holds the reference, not the tag referred to: Plant.X is still
    // found, now under Display2.
    index.RefactorReferenceLocations("", CTagName("D2"), "", "Display2");
    CTagCrossReferenceList renamed;
    index.GetReferenceLocations("Plant.X", renamed);
    ASSERT_EQ(renamed.GetCount(), 1u);
    EXPECT_EQ(renamed.GetReference(0), "Display2");
    index.Clear();
    EXPECT_FALSE(index.ReferencesTag("Plant"));
}

TEST(TagCrossReferenceList, WireAndLog)
{
    CTagCrossReferenceList list;
    list.AddCrossReference("Display.Main");
    list.AddFieldCrossReference("Tank1", "Level");
    EXPECT_EQ(list.GetReference(1), "Tank1?Field=Level");
    Bytes const bytes = Written([&](auto& out) { list.SaveCrossReferenceList(out); });
    CTagCrossReferenceList back;
    back.AddCrossReference("Kept");
    // Unlike the tag reference list above, this one appends when loading, so "Kept" stays in
    // front.
    back.LoadCrossReferenceList(*ReaderOf(bytes));
    ASSERT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(back.GetReference(2), "Tank1?Field=Level");
    COutputLogToString log;
    back.LogCrossReferenceList(log);
    EXPECT_EQ(log.GetOutputLog(), "Kept\nDisplay.Main\nTank1?Field=Level\n");

    Bytes huge = {0xff, 0xff, 0xff, 0xff};
    EXPECT_THROW(back.LoadCrossReferenceList(*ReaderOf(huge)), CBinaryInput::EOFException);
}

TEST(TagReferenceList, AddToDataSubscription)
{
    CTagReferenceList list("Plant.Tank1");
    list.AddTagReference(".Level", 10);
    // A reference with an empty name cannot be subscribed. It receives good quality first, so that
    // the reset to 0 by AddToDataSubscription becomes visible.
    list.AddTagReference("", 20);
    list.AllocateTagData();
    CValueQualityStatus held;
    held.m_Quality = 192;
    list.SetTagReferenceVQS(20, held);

    CDataSubscriptionClient client(1);
    list.AddToDataSubscription(&client);
    EXPECT_NE(client.FindRelativeProperty("Plant.Tank1", ".Level"), nullptr);
    EXPECT_EQ(client.FindRelativeProperty("Plant.Tank1", ""), nullptr);
    EXPECT_EQ(list.FindTagReference(20)->m_VQS.m_Quality, 0);

    // The entry's own id is the listener id.
    Bytes reply;
    // Hand-made reply with one value: listener entry 1 in the count, then a DINT 9 in
    // little-endian order with quality 192.
    PutU32(reply, 1);
    reply.insert(reply.end(), {0, ET_DINT, 9, 0, 0, 0, 192, 0});
    PutU32(reply, 0);
    PutU32(reply, 0);
    reply.push_back(0);
    client.LoadSubscriptionReply(62, *ReaderOf(reply));
    // The reply has only reached the client so far; this call carries the value over into the
    // entry with id 10.
    client.PropagateValuesToTagReferenceList(&list);
    EXPECT_EQ(list.FindTagReference(10)->m_VQS.m_Value.GetDINT(), 9);
}

}  // namespace ZV_TEST_FILE_ID
