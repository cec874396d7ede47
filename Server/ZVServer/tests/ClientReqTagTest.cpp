/*
 * Checks the tag name limit and the success block of a tag request, with a small handler driven
 * directly on a detached link. Request bodies and replies use the string length mode of version
 * 69, the version each link is set to, so that both sides agree on how a string is laid out. The
 * first case calls only the reading step; the second reads, processes and builds the reply, then
 * decodes its bytes.
 */
#include "ClientReqTag.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "NativeTestSupport.h"
#include "ServerModule.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// A tag handler that reads only its tag name and logs what the case gives
// through the error log a database operation would get.
class NameOnlyReq : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_NameOnly;

    explicit NameOnlyReq(CClientLink* link) : ClientReqTag(g_ReqMetadata_NameOnly, link) {}

    void ReadClientRequest(uint32_t, CBinaryInput& in) override { ReadTagName(in); }
    ClientRequestResult ProcessRequest() override
    {
        CErrorLog errors = MakeErrorLog();
        errors.LogWarning(g_ServerModule, ZVSVR_MSG_LOGIN_FAILED, m_TagName.c_str());
        // Success is set before the refusal, so the false flag read back from the reply shows that
        // RefuseRequest cleared it. In the opposite order this line would set it again.
        m_bSuccess = true;
        RefuseRequest("refused '%s'", m_TagName.c_str());
        return ClientRequestComplete;
    }
    bool BuildClientReply(CBinaryOutput& out) override
    {
        SaveSuccessFlagAndErrorLog(out);
        return true;
    }
};
ClientRequestMetadata const NameOnlyReq::g_ReqMetadata_NameOnly = {"Name Only", 2, 1024, nullptr};

Bytes NameBody(std::string const& name)
{
    BinaryOutputBuffer out(CClientLink::StringLengthModeForVersion(69));
    out << name;
    return BufferBytes(out);
}

// A full tag name of 254 characters is read; one of 255 stops the reading.
TEST(ClientReqTag, TagNameLimit)
{
    DetachedLink detached;
    detached.link->SetLinkVersion(69);
    // Zero covers the empty name, which is accepted; 254 and 255 lie on either side of
    // MaxTagNameLength.
    for (size_t length : {0, 254, 255}) {
        SCOPED_TRACE(length);
        NameOnlyReq* request = new NameOnlyReq(detached.link);
        // The request is reference counted: this reference keeps it alive until the matching
        // Release, which takes the place of a delete.
        request->AddRef();
        Bytes const body = NameBody(std::string(length, 'n'));
        BinaryInputFromReadOnlyData in(CClientLink::StringLengthModeForVersion(69), body.data(),
                                       static_cast<unsigned>(body.size()));
        if (length <= ClientReqTag::MaxTagNameLength) {
            request->ReadClientRequest(static_cast<uint32_t>(body.size()), in);
            EXPECT_EQ(request->GetTagName().size(), length);
        } else {
            EXPECT_THROW(request->ReadClientRequest(static_cast<uint32_t>(body.size()), in), std::length_error);
        }
        // Nothing was processed here, so the link is given up by hand; the second case leaves that
        // to ProcessRequestAndBuildClientReply.
        request->ClearClientLink();
        request->Release();
    }
}

// The success block: the flag, then every message logged through the error
// log and every refusal of the handler, in order, with type and code.
TEST(ClientReqTag, SuccessBlockCarriesTheLoggedMessages)
{
    DetachedLink detached;
    detached.link->SetLinkVersion(69);
    NameOnlyReq* request = new NameOnlyReq(detached.link);
    request->AddRef();
    Bytes const body = NameBody("Plant.Pump");
    BinaryInputFromReadOnlyData in(CClientLink::StringLengthModeForVersion(69), body.data(),
                                   static_cast<unsigned>(body.size()));
    request->ReadClientRequest(static_cast<uint32_t>(body.size()), in);
    ASSERT_EQ(request->ProcessRequestAndBuildClientReply(), ClientRequestComplete);
    // Copied before the Release, because the reply buffer belongs to the request and may go with
    // it.
    Bytes const reply = BufferBytes(request->GetReplyBuffer());
    request->Release();

    BinaryInputFromReadOnlyData out(CClientLink::StringLengthModeForVersion(69), reply.data(),
                                    static_cast<unsigned>(reply.size()));
    bool success = false;
    COutputLogToRawList messages;
    out >> success >> static_cast<COutputLog&>(messages);
    EXPECT_FALSE(success);
    // The flag and the log are the whole reply, with no bytes left behind them.
    EXPECT_TRUE(out.IsEOF());
    ASSERT_EQ(messages.GetLogEntries().size(), 2u);
    EXPECT_EQ(messages.GetLogEntries().front().m_Type, COutputLog::LogTypeWarning);
    EXPECT_EQ(messages.GetLogEntries().front().m_Text, "An attempt to login failed: User 'Plant.Pump'");
    EXPECT_EQ(messages.GetLogEntries().back().m_Type, COutputLog::LogTypeError);
    EXPECT_EQ(messages.GetLogEntries().back().m_Text, "refused 'Plant.Pump'");
    // The refusal is plain text with no module message behind it, so its code is 0.
    EXPECT_EQ(messages.GetLogEntries().back().m_Code, 0);
}

} // namespace ZV_TEST_FILE_ID
