// libFuzzer target for the SMTP transactions: arbitrary server replies into
// every step of the connect, AUTH, send-message and QUIT transactions.
//
// Input: byte 0 picks the transaction (low 3 bits: 0 connect, 1 AUTH PLAIN,
// 2 AUTH CRAM-MD5, 3 send message, 4 QUIT) and, for connect, the mode (bits
// 3-5). Then replies, each a length byte and that many bytes. The
// transaction runs as the channel's queue runs it until it finishes or the
// replies run out. Findings: a crash, a leak, a read outside a buffer, an
// exception, a transaction that finishes without a result, and a request
// sent after a transaction finished.
#include "../tests/SMTPTransactionRunner.h"

#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "FakeChannel.h"
#include "MsgServicesTransSMTPAuth.h"
#include "MsgServicesTransSMTPConnect.h"
#include "MsgServicesTransSMTPDisconnect.h"
#include "MsgServicesTransSMTPSendMessage.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(SMTPTransactionsFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(SMTPTransactionsFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string> replies;
    for (size_t at = 1; at < size;) {
        size_t const length = data[at++];
        size_t const take = length < size - at ? length : size - at;
        replies.emplace_back(reinterpret_cast<char const*>(data + at), take);
        at += take;
    }
    CFakeTransactionHost host;
    std::unique_ptr<CChannelTrans> transaction;
    switch (data[0] & 7) {
    case 0:
        transaction = std::make_unique<MsgServicesTransSMTPConnect>(host, TagIdentification{}, (data[0] >> 3) & 7);
        break;
    case 1:
    case 2:
        transaction = std::make_unique<MsgServicesTransSMTPAuth>(
            host, TagIdentification{},
            (data[0] & 7) == 1 ? MsgServicesTransSMTPAuth::StepPlain : MsgServicesTransSMTPAuth::StepCramMD5Start,
            "user", "");
        break;
    case 3: {
        EmailAddress from;
        from.ParseEmailAddress("Plant <plant@example.com>");
        EmailAddressList to;
        to.ParseEmailAddressList("a@x.org, b@y.org", 16);
        transaction = std::make_unique<MsgServicesTransSMTPSendMessage>(host, TagIdentification{}, from, to, "Alarm",
                                                                        "Level high\n.\n", nullptr);
        break;
    }
    default:
        transaction = std::make_unique<MsgServicesTransSMTPDisconnect>(host, TagIdentification{});
        break;
    }
    smtp_test::TransactionRun const run = smtp_test::RunTransaction(*transaction, replies);
    // A finished transaction has a result: success, or a failure with text.
    if (run.m_bFinished && !transaction->IsSuccess() && transaction->GetErrorText().empty() &&
        transaction->GetDeviceErrorCode() == 0 && transaction->GetCompletionCode() != TagCompletionDeviceError)
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
