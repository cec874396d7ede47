#include "ZVAsyncUrlTransferThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZVAsyncUrlRequest.h"
#include "ZVAsyncUrlTransferEvent.h"
#include "ZVLoopbackHttpServer.h"
#include "ZVSocketTestSupport.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

namespace {

class CountingEvent : public ZVAsyncUrlTransferEvent {
public:
    void OnAsyncUrlTransferThreadStart() override { ++m_Starts; }
    void OnAsyncUrlTransfersCompleted() override { ++m_Completions; }
    void OnAsyncUrlTransferThreadStop() override { ++m_Stops; }

    std::atomic<int> m_Starts {0};
    std::atomic<int> m_Completions {0};
    std::atomic<int> m_Stops {0};
};

// A request that counts its deletions, to see what the thread deletes.
class CountedRequest : public ZVAsyncUrlRequest {
public:
    explicit CountedRequest(std::atomic<int>& deleted) : m_Deleted(deleted) {}
    ~CountedRequest() override { ++m_Deleted; }

private:
    std::atomic<int>& m_Deleted;
};

// Points a request at url and keeps it away from any proxy of the environment.
template <typename Request>
Request* Prepare(Request* request, std::string const& url)
{
    request->SetURL(url.c_str());
    curl_easy_setopt(request->GetCurlHandle(), CURLOPT_NOPROXY, "*");
    return request;
}

std::string Base64(std::string const& in)
{
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            value |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            value |= static_cast<unsigned char>(in[i + 2]);
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += i + 1 < in.size() ? digits[(value >> 6) & 63] : '=';
        out += i + 2 < in.size() ? digits[value & 63] : '=';
    }
    return out;
}

class ZVAsyncUrlTransferThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ZVAsyncUrlTransferThread::InitialiseUrlTransferThread()); }
    static void TearDownTestSuite() { ZVAsyncUrlTransferThread::CleanupUrlTransferThread(); }

    void SetUp() override
    {
        ASSERT_NE(m_Server.Port(), 0) << "loopback HTTP server did not start";
        ASSERT_TRUE(m_Thread.StartAsyncUrlTransferThread("zv-test-agent/1.0", &m_Log));
    }
    void TearDown() override { m_Thread.StopAsyncUrlTransferThread(); }

    // The next completed request, waiting at most ms for it.
    std::unique_ptr<ZVAsyncUrlRequest> WaitForCompleted(int ms = 30000)
    {
        ZVAsyncUrlRequest* request = nullptr;
        WaitUntil([&] { return (request = m_Thread.GetNextCompletedRequest()) != nullptr; }, ms);
        return std::unique_ptr<ZVAsyncUrlRequest>(request);
    }

    void WriteFile(std::string const& name, std::string const& content)
    {
        std::ofstream(m_Folder.File(name), std::ios::binary) << content;
    }

    ZVTestTempDir m_Folder;
    ZVLoopbackHttpServer m_Server {m_Folder.Path()};
    CLockedTestLog m_Log;
    CountingEvent m_Event;
    ZVAsyncUrlTransferThread m_Thread {&m_Event};
};

TEST_F(ZVAsyncUrlTransferThreadTest, GetIsCollectedAfterCompletion)
{
    std::string const content("binary\0\x01\xff reply\r\n", 18);
    WriteFile("data.bin", content);
    std::string const url = m_Server.Url("/files/data.bin");
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, url);
    request->SetClientRequestId(77);
    m_Thread.StartTransfer(request);

    ASSERT_TRUE(WaitUntil([&] { return m_Event.m_Completions.load() > 0; })) << m_Log.Dump();
    std::unique_ptr<ZVAsyncUrlRequest> done(m_Thread.GetNextCompletedRequest());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done.get(), request);
    EXPECT_EQ(done->GetClientRequestId(), 77u);
    EXPECT_GT(done->GetAsyncUrlRequestId(), 0);
    EXPECT_EQ(done->GetCurlResultCode(), CURLE_OK) << done->GetCurlErrorMessage();
    EXPECT_EQ(done->GetResponseCode(), 200);
    EXPECT_EQ(done->GetReply(), content);
    std::string effective;
    done->GetURL(effective);
    EXPECT_EQ(effective, url);
    EXPECT_EQ(m_Thread.GetNextCompletedRequest(), nullptr);
    EXPECT_EQ(m_Thread.GetRequestCount(), 0);
    EXPECT_EQ(m_Event.m_Starts.load(), 1);
}

TEST_F(ZVAsyncUrlTransferThreadTest, HttpErrorStatusFailsTheTransfer)
{
    m_Thread.StartTransfer(Prepare(new ZVAsyncUrlRequest, m_Server.Url("/files/missing.txt")));

    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetCurlResultCode(), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(done->GetResponseCode(), 404);
    EXPECT_NE(std::string(done->GetCurlErrorMessage()).find("404"), std::string::npos)
        << done->GetCurlErrorMessage();
}

TEST_F(ZVAsyncUrlTransferThreadTest, RequestSettingsReachTheServer)
{
    struct Case {
        char const* m_pName;
        void (*m_Setup)(ZVAsyncUrlRequest&);
        char const* m_pHeader;
        std::string m_Expected;
    };
    Case const cases[] = {
        {"user agent", [](ZVAsyncUrlRequest&) {}, "User-Agent", "zv-test-agent/1.0"},
        {"user:password text, password with a colon",
         [](ZVAsyncUrlRequest& r) { r.SetUserPassword("user:pa:ss"); }, "Authorization",
         "Basic " + Base64("user:pa:ss")},
        {"separate user and password", [](ZVAsyncUrlRequest& r) { r.SetUserPassword("op", "s3cret"); },
         "Authorization", "Basic " + Base64("op:s3cret")},
    };
    for (Case const& c : cases) {
        std::string const url = m_Server.Url(std::string("/header/") + c.m_pHeader);
        ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, url);
        c.m_Setup(*request);
        m_Thread.StartTransfer(request);
        std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
        ASSERT_NE(done, nullptr) << c.m_pName;
        EXPECT_EQ(done->GetCurlResultCode(), CURLE_OK) << c.m_pName << ": " << done->GetCurlErrorMessage();
        EXPECT_EQ(done->GetReply(), c.m_Expected) << c.m_pName;
    }
}

TEST_F(ZVAsyncUrlTransferThreadTest, JsonPostBodyIsSentByteExact)
{
    // Exactly sized, no terminating NUL, NULs inside: a length taken with
    // strlen would cut the body (or read past the buffer).
    std::string const text("{\"a\":\"x\0y\",\"b\":\0}", 18);
    std::vector<unsigned char> body(text.begin(), text.end());
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/echo"));
    request->SetPostJSON(body.data(), static_cast<unsigned>(body.size()));
    m_Thread.StartTransfer(request);

    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetCurlResultCode(), CURLE_OK) << done->GetCurlErrorMessage();
    EXPECT_EQ(done->GetReply(), text);
}

TEST_F(ZVAsyncUrlTransferThreadTest, UploadIsSentByteExactInChunks)
{
    // Larger than one read chunk of libcurl, so the upload position advances.
    std::string content;
    for (int i = 0; i < 200000; ++i)
        content += static_cast<char>((i * 7) & 0xFF);
    unsigned char* data = new unsigned char[content.size()];
    std::copy(content.begin(), content.end(), data);
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/upload"));
    request->SetUploadContent(data, static_cast<unsigned>(content.size()));
    m_Thread.StartTransfer(request);

    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetCurlResultCode(), CURLE_OK) << done->GetCurlErrorMessage();
    EXPECT_TRUE(done->GetReply() == content) << "reply of " << done->GetReply().size() << " bytes differs";
}

TEST_F(ZVAsyncUrlTransferThreadTest, ManyRequestsRunTogetherAndAreEachCollected)
{
    constexpr unsigned Count = 12;
    for (unsigned i = 0; i < Count; ++i) {
        WriteFile("f" + std::to_string(i), "content " + std::to_string(i));
        ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/files/f" + std::to_string(i)));
        request->SetClientRequestId(i);
        m_Thread.StartTransfer(request);
    }
    std::set<unsigned> seen;
    std::set<int> ids;
    while (seen.size() < Count) {
        std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
        ASSERT_NE(done, nullptr) << "after " << seen.size() << " requests\n" << m_Log.Dump();
        EXPECT_EQ(done->GetCurlResultCode(), CURLE_OK) << done->GetCurlErrorMessage();
        EXPECT_EQ(done->GetReply(), "content " + std::to_string(done->GetClientRequestId()));
        seen.insert(done->GetClientRequestId());
        ids.insert(done->GetAsyncUrlRequestId());
    }
    EXPECT_EQ(ids.size(), Count);
    // One event per pass, however many requests completed in it.
    EXPECT_GE(m_Event.m_Completions.load(), 1);
    EXPECT_LE(m_Event.m_Completions.load(), static_cast<int>(Count));
}

TEST_F(ZVAsyncUrlTransferThreadTest, TimeLimitEndsASlowTransfer)
{
    // The server answers after a minute: only the time limit ends the
    // transfer before the wait below does.
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/delay/60000"));
    request->SetTimeoutMS(200);
    m_Thread.StartTransfer(request);

    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << "libcurl's timer did not fire\n" << m_Log.Dump();
    EXPECT_EQ(done->GetCurlResultCode(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(ZVAsyncUrlTransferThreadTest, RefusedRequestCompletesWithFailureAndIsSignalled)
{
    // A handle that already belongs to another multi handle is refused.
    CURLM* other = curl_multi_init();
    ASSERT_NE(other, nullptr);
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/files/none"));
    ASSERT_EQ(curl_multi_add_handle(other, request->GetCurlHandle()), CURLM_OK);
    m_Thread.StartTransfer(request);

    ASSERT_TRUE(WaitUntil([&] { return m_Event.m_Completions.load() > 0; })) << m_Log.Dump();
    std::unique_ptr<ZVAsyncUrlRequest> done(m_Thread.GetNextCompletedRequest());
    ASSERT_EQ(done.get(), request);
    EXPECT_NE(done->GetCurlResultCode(), CURLE_OK);
    EXPECT_EQ(done->GetCurlMultiErrorCode(), CURLM_ADDED_ALREADY);
    EXPECT_STRNE(done->GetCurlErrorMessage(), "");
    curl_multi_remove_handle(other, done->GetCurlHandle());
    done.reset();
    curl_multi_cleanup(other);
}

TEST_F(ZVAsyncUrlTransferThreadTest, StopDeletesUncollectedRequestsAndThreadRestarts)
{
    std::atomic<int> deleted {0};
    WriteFile("quick", "quick");
    m_Thread.StartTransfer(Prepare(new CountedRequest(deleted), m_Server.Url("/files/quick")));
    ASSERT_TRUE(WaitUntil([&] { return m_Event.m_Completions.load() > 0; })) << m_Log.Dump();
    m_Thread.StartTransfer(Prepare(new CountedRequest(deleted), m_Server.Url("/delay/60000")));
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Contains("Start request #2"); })) << m_Log.Dump();
    EXPECT_EQ(m_Thread.GetRequestCount(), 2);

    // The running transfer is cancelled, not waited for: the stop returns
    // long before the server's answer, a minute after the request.
    auto const start = std::chrono::steady_clock::now();
    m_Thread.StopAsyncUrlTransferThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(m_Thread.IsThreadRunning());
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(m_Thread.GetRequestCount(), 0);
    EXPECT_EQ(m_Event.m_Stops.load(), 1);

    ASSERT_TRUE(m_Thread.StartAsyncUrlTransferThread("zv-test-agent/1.0", &m_Log));
    m_Thread.StartTransfer(Prepare(new ZVAsyncUrlRequest, m_Server.Url("/files/quick")));
    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetReply(), "quick");
}

TEST_F(ZVAsyncUrlTransferThreadTest, RequestQueuedWhileStoppedStartsWithTheThread)
{
    m_Thread.StopAsyncUrlTransferThread();
    WriteFile("later", "later");
    m_Thread.StartTransfer(Prepare(new ZVAsyncUrlRequest, m_Server.Url("/files/later")));
    EXPECT_EQ(m_Thread.GetRequestCount(), 1);

    ASSERT_TRUE(m_Thread.StartAsyncUrlTransferThread("zv-test-agent/1.0", &m_Log));
    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetReply(), "later");
}

TEST_F(ZVAsyncUrlTransferThreadTest, StringListOptionOutlivesTheCallersList)
{
    curl_slist* headers = curl_slist_append(nullptr, "X-Test: listed");
    ASSERT_NE(headers, nullptr);
    ZVAsyncUrlRequest* request = Prepare(new ZVAsyncUrlRequest, m_Server.Url("/header/X-Test"));
    EXPECT_EQ(request->SetStringListOption(CURLOPT_HTTPHEADER, headers), CURLE_OK);
    curl_slist_free_all(headers);
    m_Thread.StartTransfer(request);

    std::unique_ptr<ZVAsyncUrlRequest> done = WaitForCompleted();
    ASSERT_NE(done, nullptr) << m_Log.Dump();
    EXPECT_EQ(done->GetReply(), "listed");
}

// A log that does not lock, as a log written by the thread alone may be: it
// notes two writers inside it at once, and keeps each writer inside (yielding)
// long enough for an unserialised writer on another thread to come in. The
// hold is a time, not a count of yields: on a loaded machine each yield gives
// the core away for a whole time slice, and a count of them held every line
// for seconds.
class OverlapDetectingLog : public COutputLog {
public:
    void Clear() override {}
    void AppendMessage(LogType, int, char const*, unsigned) override
    {
        if (m_Inside.fetch_add(1) != 0)
            m_bOverlapped = true;
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (!m_bOverlapped && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        m_Inside.fetch_sub(1);
    }

    std::atomic<int> m_Inside {0};
    std::atomic<bool> m_bOverlapped {false};
};

// The thread writes its lines on its own thread and on the threads that
// start, feed and stop it; two lines at once in an unlocked log corrupt it
// (a string log's buffer freed twice).
TEST(ZVAsyncUrlTransferThreadLog, LinesOfTheThreadAndItsCallersNeverOverlap)
{
    ASSERT_TRUE(ZVAsyncUrlTransferThread::InitialiseUrlTransferThread());
    ZVTestTempDir folder;
    std::ofstream(folder.File("doc")) << "doc";
    ZVLoopbackHttpServer server {folder.Path()};
    ASSERT_NE(server.Port(), 0) << "loopback HTTP server did not start";
    OverlapDetectingLog log;
    {
        CountingEvent event;
        ZVAsyncUrlTransferThread thread {&event};
        for (int round = 0; round < 10 && !log.m_bOverlapped; ++round) {
            ASSERT_TRUE(thread.StartAsyncUrlTransferThread("zv-test-agent/1.0", &log));
            thread.StartTransfer(Prepare(new ZVAsyncUrlRequest, server.Url("/files/doc")));
            delete thread.GetNextCompletedRequest();
            thread.StopAsyncUrlTransferThread();
        }
    }
    ZVAsyncUrlTransferThread::CleanupUrlTransferThread();
    EXPECT_FALSE(log.m_bOverlapped);
}


TEST(ZVAsyncUrlRequestTest, OnlyTheAllowedProtocolsAreUsed)
{
    ZVTestTempDir folder;
    std::ofstream(folder.File("local.txt")) << "local";
    std::string const fileUrl = "file://" + folder.File("local.txt");
    struct Case {
        char const* m_pAllowed;   // null: the default set
        char const* m_pUrl;
        CURLcode m_Expected;
    };
    Case const cases[] = {
        {nullptr, fileUrl.c_str(), CURLE_UNSUPPORTED_PROTOCOL},
        {nullptr, "dict://127.0.0.1:1/", CURLE_UNSUPPORTED_PROTOCOL},
        {"http,https,file", fileUrl.c_str(), CURLE_OK},
    };
    for (Case const& c : cases) {
        ZVAsyncUrlRequest request;
        request.SetURL(c.m_pUrl);
        if (c.m_pAllowed != nullptr) {
            ASSERT_TRUE(request.SetAllowedProtocols(c.m_pAllowed));
        }
        EXPECT_EQ(request.EasyPerform(), c.m_Expected)
            << c.m_pUrl << " with " << (c.m_pAllowed != nullptr ? c.m_pAllowed : "defaults");
        if (c.m_Expected == CURLE_OK) {
            EXPECT_EQ(request.GetReply(), "local");
        }
    }
}

TEST(ZVAsyncUrlRequestTest, ResultCodeFillsMissingErrorText)
{
    struct Case {
        CURLcode m_Code;
        char const* m_pExpected;
    };
    Case const cases[] = {
        {CURLE_LOGIN_DENIED, "The remote server denied curl to login"},
        {CURLE_URL_MALFORMAT, "No URL set!"},
        {CURLE_COULDNT_CONNECT, ""},
    };
    for (Case const& c : cases) {
        ZVAsyncUrlRequest request;
        request.SetCurlResultCode(c.m_Code);
        EXPECT_EQ(request.GetCurlResultCode(), c.m_Code);
        EXPECT_STREQ(request.GetCurlErrorMessage(), c.m_pExpected);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
