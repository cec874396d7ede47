// libFuzzer target for the OPC UA client's reply paths: arbitrary response
// bodies into OpcUATransMessage for each request the client sends and into
// OpcUATransOpenSecureChannel, as service answers, OpenSecureChannel
// answers or ERR frames.
//
// Input: byte 0 picks the request (its value modulo 8: Read, Write,
// Browse, GetEndpoints, CreateSession, ActivateSession, BrowseNext,
// OpenSecureChannel),
// byte 1 the kind of answer (modulo 3: the expected kind, ERR, another
// kind); the rest is the body. Findings: a crash, a leak, a read outside a
// buffer, an exception, a transaction that finishes without a result, and
// a successful one without its response.
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OpcUATransactions.h"
#include "TagCompletionCodes.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ZV_TEST_FILE_ID {

std::unique_ptr<OpcUAMessage> OpcClientFuzzRequest(unsigned pick)
{
    static uint32_t const encodings[] = {OpcUAReadRequest::UABinaryEncoding,
                                         OpcUAWriteRequest::UABinaryEncoding,
                                         OpcUABrowseRequest::UABinaryEncoding,
                                         OpcUAGetEndpointsRequest::UABinaryEncoding,
                                         OpcUACreateSessionRequest::UABinaryEncoding,
                                         OpcUAActivateSessionRequest::UABinaryEncoding,
                                         OpcUABrowseNextRequest::UABinaryEncoding};
    return OpcUAMessage::CreateMessage(encodings[pick]);
}

} // namespace ZV_TEST_FILE_ID

ZV_FUZZ_INITIALIZE(OpcClientResponsesFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OpcClientResponsesFuzz)(uint8_t const* data, size_t size)
{
    using namespace ZV_TEST_FILE_ID;
    if (size < 2)
        return 0;
    CFakeTransactionHost host;
    unsigned const pick = data[0] % 8;
    unsigned const answer = data[1] % 3;
    bool const open = pick == 7;
    std::unique_ptr<OpcUATransMessageBase> transaction;
    if (open)
        transaction = std::make_unique<OpcUATransOpenSecureChannel>(
            host, TagIdentification{1, 1}, std::make_unique<OpcUAMessageOpenSecureChannel>(), OpcUANodeId());
    else
        transaction = std::make_unique<OpcUATransMessage>(host, TagIdentification{1, 1}, OpcClientFuzzRequest(pick),
                                                          OpcUANodeId(1, 5));
    int const expected = open ? OpcUATransHints::ReceivedOpenSecureChannel : OpcUATransHints::ReceivedMessage;
    int const kinds[] = {expected, OpcUATransHints::ReceivedError, OpcUATransHints::ReceivedAcknowledge};
    transaction->BeginTransaction(1);
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    MessageHintsSend sendHints;
    transaction->BuildRequestFrame(0, request, sendHints);
    MessageHintsReceive hints(0);
    hints.SetIntValue(0, kinds[answer]);
    IORxFrameByteArray const frame(data + 2, static_cast<unsigned int>(size - 2));
    unsigned int consumed = 0;
    if (!transaction->ProcessReplyFrame(0, hints, frame, consumed))
        std::abort();
    transaction->CompleteTransaction();
    if (transaction->GetCompletionCode() == TagCompletionFailed && transaction->GetErrorText().empty())
        std::abort(); // finished without a result
    if (transaction->IsSuccess() && transaction->GetUAMessage().GetResponse() == nullptr)
        std::abort();
    return 0;
}
