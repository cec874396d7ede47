// A client-side logic expression end to end: a subscription fills a tag
// reference list, a reply brings the values, and the virtual machine reads
// a tag through the list by its reference id.
#include "DataSubscriptionClient.h"
#include "DataSubscriptionServer.h"
#include "EventAlarmTestSupport.h"
#include "FakeTagPropertyHost.h"
#include "TagReferenceList.h"
#include "VMAssembler.h"
#include "VMImageBuilder.h"
#include "VMImageRun.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(TagReferenceListVM, LogicReadsTheSubscribedValue)
{
    std::string const host = "Plant.Display";
    CDataSubscriptionClient client(1);
    CTagReferenceList list(host);
    // The id handed to the list is the one the logic later uses to find the tag. The assertion
    // holds the client to the same numbering, so ".T20" is 20 on both sides.
    for (unsigned id = 1; id <= 20; ++id)
        ASSERT_EQ(client.AddRelativeProperty(host, ".T" + std::to_string(id), &list, id), id);
    client.PopulateTagReferenceList(host, &list);
    ASSERT_EQ(list.GetCount(), 20u);

    FakeTagPropertyHost tags;
    // The relative name ".T20" under the host "Plant.Display" resolves to "Plant.T20", so the last
    // part of the host name is replaced, not extended.
    tags.SetValue("Plant.T20", CValue(42.5));
    CDataSubscriptionServer server;
    // Request and reply are written and read with the same version, 62, because the layout of a
    // record depends on it.
    server.LoadSubscriptionRequest(62, *ReaderOf(Written([&](auto& out) { client.SaveSubscriptionRequest(62, out); })));
    for (auto& entry : server.GetProperties())
        entry.second.ReadServerValue(false, &tags);
    client.LoadSubscriptionReply(62, *ReaderOf(Written([&](auto& out) { server.SaveSubscriptionReply(62, out); })));
    // The reply fills only the client. This call carries the values on to the list, which is what
    // the machine reads.
    client.PropagateValuesToTagReferenceList(&list);

    VMImageBuilder image;
    VMAssembler a(image.m_Code);
    a.LdTagAddr(0, 20).PtrLd(ET_LREAL, 8).Ret();
    // The offset is taken between the two routines, so it is the entry point of the second one.
    // That routine asks for id 99, which the list of 20 does not hold.
    uint32_t const unknown = a.Here();
    a.LdTagAddr(0, 99).PtrLd(ET_LREAL, 8).Ret();

    VMImageRun run(&list);
    ASSERT_TRUE(run.Load(image));
    ASSERT_EQ(run.Run(), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    EXPECT_EQ(run.Exec().GetFinalResult().GetType(), ET_LREAL);
    EXPECT_EQ(run.Exec().GetFinalResult().GetLREAL(), 42.5);

    list.SetServerDisconnectedQuality();
    // Losing the server takes the quality to 0 but leaves the value in place, so the second run
    // still completes and still returns 42.5.
    EXPECT_EQ(list.FindTagReference(20)->m_VQS.m_Quality, 0);
    ASSERT_EQ(run.Run(), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    EXPECT_EQ(run.Exec().GetFinalResult().GetLREAL(), 42.5);

    EXPECT_NE(run.Run(unknown), static_cast<unsigned>(VM_RUN_COMPLETE));
}

}  // namespace ZV_TEST_FILE_ID
