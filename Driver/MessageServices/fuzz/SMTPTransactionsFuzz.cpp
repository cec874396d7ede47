// libFuzzer target for the plug-in's readers of outside input: arbitrary
// server replies into every step of the connect, AUTH, send-message and
// QUIT transactions, and arbitrary report templates into the text report.
//
// Input: byte 0 picks the reader (low 3 bits: 0 connect, 1 AUTH PLAIN,
// 2 AUTH CRAM-MD5, 3 send message, 4 QUIT, 7 report template) and, for
// connect, the mode (bits 3-5). For a transaction, replies follow, each a
// length byte and that many bytes. For a template, the rest is the
// template: it is parsed, and a valid one is generated over a small table
// and two tags its expressions may read by name, with a bounded instruction
// limit; the output must be the same on a second
// run when the template holds no SQL. The
// transaction runs as the channel's queue runs it until it finishes or the
// replies run out. Findings: a crash, a leak, a read outside a buffer, an
// exception, a transaction that finishes without a result, and a request
// sent after a transaction finished.
#include "../tests/SMTPTransactionRunner.h"
#include "../tests/TextReportFixture.h"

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

namespace {

void FuzzReportTemplate(uint8_t const* data, size_t size)
{
    // One report for every input: making the collection is the slow part.
    static auto* tags = new text_report_test::PlantTagHost();
    static auto* fixture = new text_report_test::ReportFixture({}, 378, 1000, tags);
    fixture->report->SetInstructionLimit(20000);
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!fixture->SetTemplate(text)) {
        // The errors are listed in the output and the state shows the first.
        if (fixture->TemplateMessages().empty() || fixture->Text().rfind("Unable to run the report", 0) != 0 ||
            fixture->report->GetReportQuality() != MsgServicesTagTextReport::ErrorQuality)
            std::abort();
        return;
    }
    COutputLogToRawList first;
    std::string const output = fixture->Run(first);
    COutputLogToRawList second;
    if (fixture->report->GetSqlCommandCount() == 0 && fixture->Run(second) != output)
        std::abort();
}

} // namespace

ZV_FUZZ_TARGET(SMTPTransactionsFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 7) == 7) {
        FuzzReportTemplate(data + 1, size - 1);
        return 0;
    }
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
