/*
 * Packs values of many elementary types into one counted list, sends it as request 59 over a
 * negotiated link and expects the same bytes back. The body is built and encoded before the server
 * starts, and the reply is compared undecoded, so a changed type or encoding fails as well as a
 * changed value.
 */
#include "ClientReqLoopbackVMValue.h"

#include <gtest/gtest.h>

#include <vector>

#include "NativeTestSupport.h"
#include "Value.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// One value of every elementary type comes back exactly as it was sent.
TEST(ClientReqLoopbackVMValue, EveryElementaryTypeRoundTrips)
{
    std::vector<CValue> values;
    values.emplace_back(true);
    for (ElementaryType type : {ET_SINT, ET_USINT, ET_BYTE, ET_INT, ET_UINT, ET_WORD, ET_DINT, ET_UDINT, ET_DWORD,
                                ET_LINT, ET_ULINT, ET_LWORD, ET_CHAR, ET_WCHAR}) {
        CValue value;
        // The step of 37 gives each type in the list a different input number, so values that
        // changed places would not compare equal.
        value.SetInteger(-5 + static_cast<int>(type) * 37, type);
        values.push_back(value);
    }
    values.emplace_back(1.5f);
    values.emplace_back(-2.25e100);
    values.emplace_back(CZVTimeInterval(1234567890LL));
    for (ElementaryType type : {ET_TIME_OF_DAY, ET_DATE}) {
        CValue value;
        value.SetInteger(86399999, type);
        values.push_back(value);
    }
    CValue dateAndTime;
    dateAndTime.SetTimestamp(CZVTimestamp(133000000000000000LL));
    values.push_back(dateAndTime);
    values.emplace_back(std::string("text \xC3\xA9"));
    CValue wide;
    wide.SetString("wide \xE2\x82\xAC", ET_WSTRING);
    values.push_back(wide);
    // A default-constructed value goes last, so an unset one is encoded too.
    values.emplace_back();

    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << static_cast<uint32_t>(values.size());
    for (CValue const& value : values)
        value.SaveValue(69, body);
    Bytes const request = BufferBytes(body);

    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    ASSERT_TRUE(client.SendRequest(2, 59, request));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, request);
}

} // namespace ZV_TEST_FILE_ID
