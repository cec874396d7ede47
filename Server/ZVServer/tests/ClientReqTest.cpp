#include "ClientReq.h"

#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BinaryOutput.h"
#include "NativeTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// A handler that throws from the step the case names.
class ThrowingReq : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_Throwing;
    enum Step { None, Process, Reply };

    ThrowingReq(CClientLink* link, Step step) : CClientReq(g_ReqMetadata_Throwing, link), m_Step(step) {}

    void ReadClientRequest(uint32_t, CBinaryInput&) override {}
    ClientRequestResult ProcessRequest() override
    {
        if (m_Step == Process)
            throw std::runtime_error("process failed");
        return ClientRequestComplete;
    }
    bool BuildClientReply(CBinaryOutput& out) override
    {
        if (m_Step == Reply)
            throw std::runtime_error("reply failed");
        out << 7;
        return true;
    }

private:
    Step m_Step;
};

ClientRequestMetadata const ThrowingReq::g_ReqMetadata_Throwing = {"Throwing", 0, 0, nullptr};

// An exception out of processing or out of building the reply is logged,
// counted and turns into a failure (the link then closes); the handler gives
// up its link either way.
TEST(ClientReq, ExceptionsBecomeFailures)
{
    struct Case {
        ThrowingReq::Step step;
        ClientRequestResult result;
        char const* text;
    };
    Case const cases[] = {{ThrowingReq::None, ClientRequestComplete, nullptr},
                          {ThrowingReq::Process, ClientRequestFailure, "Request 'Throwing', exception 'process failed'"},
                          {ThrowingReq::Reply, ClientRequestFailure, "Request 'Throwing', exception 'reply failed'"}};
    DetachedLink detached;
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        int32_t const exceptions = detached.server.GetRequestExceptionCount();
        auto* request = new ThrowingReq(detached.link, c.step);
        request->AddRef();
        EXPECT_EQ(request->ProcessRequestAndBuildClientReply(), c.result);
        EXPECT_EQ(detached.server.GetRequestExceptionCount(), exceptions + (c.text != nullptr ? 1 : 0));
        if (c.text != nullptr)
            EXPECT_TRUE(detached.log.Has(c.text)) << detached.log.All();
        else
            EXPECT_EQ(request->GetReplyBuffer().GetTotalDataSize(), 4u);
        request->Release();
    }
}

// Request ids come from one counter for the whole process.
TEST(ClientReq, RequestIdsGrow)
{
    DetachedLink detached;
    auto* first = new ThrowingReq(detached.link, ThrowingReq::None);
    auto* second = new ThrowingReq(detached.link, ThrowingReq::None);
    first->AddRef();
    second->AddRef();
    EXPECT_GT(second->GetRequestId(), first->GetRequestId());
    first->Release();
    second->Release();
}

// Two holders release each request at the same moment, with the reference
// count logged: the one that does not delete it writes its line from copies,
// never from the request the other may just have deleted.
TEST(ClientReq, ReleasedOnTwoThreadsAtOnce)
{
    constexpr int Rounds = 300;
    DetachedLink detached(5);
    std::vector<ThrowingReq*> requests;
    for (int i = 0; i < Rounds; ++i) {
        requests.push_back(new ThrowingReq(detached.link, ThrowingReq::None));
        requests.back()->AddRef();
        requests.back()->AddRef();
    }
    std::barrier together(2);
    auto const releaseAll = [&] {
        for (ThrowingReq* request : requests) {
            together.arrive_and_wait();
            request->Release();
        }
    };
    std::thread other(releaseAll);
    releaseAll();
    other.join();
    EXPECT_EQ(detached.log.Count("Release, RefCount 1"), Rounds);
    EXPECT_EQ(detached.log.Count("Release, RefCount 0"), Rounds);
}

} // namespace ZV_TEST_FILE_ID
