// The binary 1E and 3E requests against an independent encoder: the npm
// package "mcprotocol" (1E and 3E, binary, over TCP) captured on a local
// socket. Its 3E requests use a monitoring timer of 16, ours 10; the
// comparison leaves those two bytes out.
#include "JSONValue.h"
#include "MelsecRig.h"
#include "ZVTestNodePackage.h"
#include "ZVTestNodeScript.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using namespace melsec_test;

// Releases the reference it holds.
struct JSONReference {
    // Takes over one reference without adding its own; null is accepted, so a failed call can be
    // wrapped first and checked afterwards.
    explicit JSONReference(JSONValue* held) : value(held) {}
    ~JSONReference()
    {
        if (value != nullptr)
            value->Release();
    }
    // A copy would release the same reference a second time.
    JSONReference(JSONReference const&) = delete;
    JSONReference& operator=(JSONReference const&) = delete;
    JSONValue* value;
};

// The cases go to the capture script as one JSON array, and the frames come back in an array of
// hex strings paired with the cases by index. Each case therefore states its request twice, as
// JSON for the script and as a transaction for our encoder, and both must name the same address,
// count and values.
TEST(MelsecEncoderOracle, RequestsMatchMcprotocol)
{
    std::string why;
    std::string const package =
        ZVTestNodePackage("mcprotocol_node", "mcprotocol", "mcprotocol@0.1.2", "the frames are not compared", why);
    // Without the package the test is skipped; once it is there, a script that returns no document
    // fails the test.
    if (package.empty())
        GTEST_SKIP() << why;

    struct Case {
        char const* name;
        char const* json;
        // A factory, because the transaction needs the host of the rig that the loop creates later
        // for its case.
        std::function<CChannelTrans*(CFakeTransactionHost&)> make;
        bool is3E;
    };
    uint16_t const words[] = {1, 2};
    TagIdentification const tag{1, 1};
    // PLC type 1 goes with address scheme 1 and gives 1E frames, type 2 with scheme 7 and gives
    // 3E.
    std::vector<Case> const cases = {
        {"1E read", R"({"frame":"1E","item":"D100,2"})",
         [&](CFakeTransactionHost& h) -> CChannelTrans* {
             return new CMelsecTransReadWord(h, tag, Ethernet(), PLC(1, 256), Address(1, "D100"), 2, nullptr);
         },
         false},
        {"1E write", R"({"frame":"1E","item":"D100,2","write":[1,2]})",
         [&](CFakeTransactionHost& h) -> CChannelTrans* {
             return new CMelsecTransWriteWord(h, tag, Ethernet(), PLC(1, 256), Address(1, "D100"), 2, words, nullptr);
         },
         false},
        {"1E bit", R"({"frame":"1E","item":"M10","write":true})",
         [&](CFakeTransactionHost& h) -> CChannelTrans* {
             return new CMelsecTransWriteBit(h, tag, Ethernet(), PLC(1), Address(1, "M10"), true, nullptr);
         },
         false},
        {"3E read", R"({"frame":"3E","item":"D100,2"})",
         [&](CFakeTransactionHost& h) -> CChannelTrans* {
             return new CMelsecTransReadWord(h, tag, Ethernet(), PLC(2, 256), Address(7, "D100"), 2, nullptr);
         },
         true},
        {"3E write", R"({"frame":"3E","item":"D100,2","write":[1,2]})",
         [&](CFakeTransactionHost& h) -> CChannelTrans* {
             return new CMelsecTransWriteWord(h, tag, Ethernet(), PLC(2, 256, 256), Address(7, "D100"), 2, words,
                                              nullptr);
         },
         true},
    };
    std::string json = "[";
    // The text is longer than "[" from the second case on, so only then does a comma go in front.
    for (Case const& c : cases)
        json += std::string(json.size() > 1 ? "," : "") + c.json;
    json += "]";
    JSONReference const document(ZVTestRunNodeScript(
        {std::string(ZV_SOURCE_ROOT) + "/Driver/Melsec/tests/fixtures/McprotocolCapture.js", package, json}, why));
    ASSERT_NE(document.value, nullptr) << why;
    auto* object = dynamic_cast<JSONValueObject*>(document.value);
    ASSERT_NE(object, nullptr);
    JSONReference const member(object->FindMember("requests"));
    auto* requests = dynamic_cast<JSONValueArray*>(member.value);
    ASSERT_NE(requests, nullptr);
    // Checked before the loop, since a missing or extra frame would pair requests with the wrong
    // case.
    ASSERT_EQ(requests->GetValueCount(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        JSONReference const value(requests->LookupValue(static_cast<int>(i)));
        auto* text = dynamic_cast<JSONValueString*>(value.value);
        ASSERT_NE(text, nullptr);
        std::string theirs = text->GetValue();
        MelsecRig rig;
        rig.Queue(cases[i].make(rig.host));
        std::string ours = Hex(rig.LastSent());
        // The 22 hex digits are the 11 bytes up to the end of the timer; a shorter frame stays
        // whole and is compared as it is.
        if (cases[i].is3E && theirs.size() > 22 && ours.size() > 22) {
            // Bytes 9-10, the monitoring timer, differ by design.
            theirs.erase(18, 4);
            // Two digits per byte put byte 9 at offset 18: "500000FFFF03000C00" stays, "0A00"
            // goes, so the length field is still compared.
            ours.erase(18, 4);
        }
        EXPECT_EQ(ours, theirs);
    }
}

} // namespace ZV_TEST_FILE_ID
