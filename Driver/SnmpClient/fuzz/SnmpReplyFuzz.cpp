// libFuzzer target for the replies of the SNMP client's transactions:
// arbitrary VarBindLists and receive hints into the GetRequest poll and the
// SetRequest write, as the channel's queue runs them.
//
// Input: byte 0 picks the transaction (bit 0: 0 GetRequest, 1 write) and,
// for a GetRequest, the objects asked (bits 1-5, 0-31) and the block size
// (bits 6-7: 1, 2, 10, 50). Then replies, each a PDU type byte, an error
// status byte, a length byte and that many VarBindList bytes. Findings: a
// crash, a leak, a read outside a buffer, an exception, and an object whose
// quality and error disagree (good with an error, in error without one, or
// any other quality).
#include "../tests/SnmpTransRunner.h"

#include "FakeChannel.h"
#include "SnmpTransGetRequest.h"
#include "SnmpTransWrite.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(SnmpReplyFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(SnmpReplyFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<snmp_test::Reply> replies;
    for (size_t at = 1; at + 3 <= size;) {
        snmp_test::Reply reply;
        reply.m_PduType = data[at];
        reply.m_ErrorStatus = data[at + 1];
        size_t const length = data[at + 2];
        at += 3;
        size_t const take = length < size - at ? length : size - at;
        reply.m_VarBindList.assign(data + at, data + at + take);
        at += take;
        replies.push_back(std::move(reply));
    }
    if (replies.empty())
        return 0;
    size_t next = 0;
    auto agent = [&](snmp_test::Bytes const&) { return replies[next++]; };
    CFakeTransactionHost host;
    if ((data[0] & 1) != 0) {
        SnmpTransWrite write(host, TagIdentification{}, nullptr, DEREncodedOID("1.3.6.1.2.1.1.4.0"),
                             CValue("x", ET_WSTRING));
        snmp_test::RunTransaction(write, agent, static_cast<unsigned int>(replies.size()));
        return 0;
    }
    static unsigned int const blockSizes[] = {1, 2, 10, 50};
    SnmpTransGetRequest read(host, TagIdentification{}, blockSizes[data[0] >> 6], nullptr);
    for (DEREncodedOID const& oid : snmp_test::TestOIDs((data[0] >> 1) & 31))
        read.AddOID(oid);
    snmp_test::RunTransaction(read, agent, static_cast<unsigned int>(replies.size()));
    for (auto const& [oid, entry] : read.GetValueMap().GetValues()) {
        bool const consistent = entry.m_Quality == CSnmpValueMap::GoodQuality     ? entry.m_ErrorCode == 0
                                : entry.m_Quality == CSnmpValueMap::WaitingQuality ? entry.m_ErrorCode == 0
                                : entry.m_Quality == CSnmpValueMap::ErrorQuality   ? entry.m_ErrorCode != 0
                                                                                   : false;
        if (!consistent)
            std::abort();
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
