/*
 * Runs URL requests for a tag against a loopback HTTP server and checks where, and whether, their
 * completion arrives. The rig serves a small document from a temporary folder and puts one tag,
 * with its own task, in a driver collection. A request made for that tag is handed to the
 * collection, and its completion comes back through the tag's callback, which fulfils a promise
 * the test waits on. The tag must be in the collection before its task starts, and the transfers
 * are stopped before the task is.
 */
#include "TagAsyncUrlRequest.h"
#include "BaseTag.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "ZVLoopbackHttpServer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

class UrlTagType : public MetadataTagType {
public:
    UrlTagType() : MetadataTagType(g_DriverKitModule, "DkUrlRequestTestType", 100, 0, nullptr, 0) {}
};

// Built on first use and shared by every rig, so the type name is registered once however many
// tests run.
UrlTagType& TestType()
{
    static UrlTagType type;
    return type;
}

// A tag on a task of its own that reports the completed request: its reply
// and whether it came on the tag's task.
class UrlTag : public CBaseTag {
public:
    UrlTag(TagCreationContext& context, CDriverTask& task) : CBaseTag(context) { SetOwnTask(&task); }
    MetadataTagType const& GetMetadataTagType() const override { return TestType(); }
    // Compares the calling thread with the tag's task at the moment of the call. A promise takes
    // one value, so a second completion would throw.
    void OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request) override
    {
        m_Done.set_value(std::string(GetTask()->IsOnTaskThread() ? "on task: " : "elsewhere: ") +
                         request->GetReply());
    }

    std::promise<std::string> m_Done;
};

// Member order is a rule here: the folder precedes the server that reads it, and the collection
// precedes the task that uses its configuration lock. Destruction runs in reverse.
struct UrlRig {
    ZVTestTempDir folder;
    ZVLoopbackHttpServer server{folder.Path()};
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    std::unique_ptr<CDriverInstanceCollection> collection =
        std::make_unique<CDriverInstanceCollection>(manager, nullptr, formats, 3, &log);
    CDriverTask task{collection->GetConfigurationLock(), "UrlTag"};
    UrlTag* tag = nullptr;

    UrlRig()
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // any request.
        std::ofstream(folder.File("doc.txt")) << "document";
        TagCreationContext context(*collection, TestType(), "Plant.Url");
        // The rig keeps a plain pointer and does not delete the tag; it is removed through the
        // collection.
        tag = new UrlTag(context, task);
        collection->AddNewDriverTag(nullptr, tag, TagConfigChangeClientCreate, TagConfiguration{378, {}, {}});
        task.Start();
    }
    ~UrlRig()
    {
        // A test may already have stopped the instances, so this can be the second such call on
        // the collection.
        collection->StopDriverInstances(log);
        task.StopAndWait();
    }

    // The caller passes the returned request on to StartTagAsyncUrlRequest and does not delete it.
    TagAsyncUrlRequest* Request(CBaseTag const& forTag)
    {
        auto* request = new TagAsyncUrlRequest(forTag);
        request->SetURL(server.Url("/files/doc.txt").c_str());
        // The star turns proxies off for every host, so a proxy set in the environment cannot
        // catch the loopback call.
        curl_easy_setopt(request->GetCurlHandle(), CURLOPT_NOPROXY, "*");
        return request;
    }
};

TEST(TagAsyncUrlRequest, CompletesOnTheTagsTask)
{
    UrlRig rig;
    ASSERT_NE(rig.server.Port(), 0) << "loopback HTTP server did not start";
    std::future<std::string> done = rig.tag->m_Done.get_future();
    ASSERT_TRUE(rig.collection->StartTagAsyncUrlRequest(rig.Request(*rig.tag)));
    // The bounded wait makes a lost completion a failure instead of a hang in get().
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(done.get(), "on task: document");
}

// A request whose tag was deleted meanwhile is dropped when it completes;
// stopping the transfers lets it finish either way (a call on the deleted
// tag or a lost request shows under the sanitizers).
TEST(TagAsyncUrlRequest, ATagDeletedMeanwhileGetsNothing)
{
    UrlRig rig;
    ASSERT_NE(rig.server.Port(), 0) << "loopback HTTP server did not start";
    // The request must be built first, since its constructor takes a reference to the living tag.
    TagAsyncUrlRequest* request = rig.Request(*rig.tag);
    rig.collection->DeleteDriverTag(rig.tag);
    rig.tag = nullptr;
    ASSERT_TRUE(rig.collection->StartTagAsyncUrlRequest(request));
    rig.collection->StopDriverInstances(rig.log);
}

} // namespace ZV_TEST_FILE_ID
