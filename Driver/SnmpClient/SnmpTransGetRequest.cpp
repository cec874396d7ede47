#include "SnmpTransGetRequest.h"

#include "ASN1EncoderDER.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "SnmpError.h"
#include "SnmpValueCodec.h"
#include "TextOutputString.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

std::string DottedText(DEREncodedOID const& oid)
{
    CTextOutputString text;
    oid.Print(text);
    return text.GetString();
}

} // namespace

SnmpTransGetRequest::SnmpTransGetRequest(TransactionHost& host, TagIdentification const& tag, unsigned int blockSize,
                                         TaskQueueReq* request)
    : SnmpTrans(host, tag, request), m_BlockSize(blockSize == 0 ? 1 : blockSize)
{
    SetTransactionName("SNMP GetRequest");
}

bool SnmpTransGetRequest::BeginTransaction(unsigned int)
{
    m_Order.clear();
    for (auto& [oid, entry] : m_Values.GetValues()) {
        entry.m_Quality = CSnmpValueMap::WaitingQuality;
        entry.m_ErrorCode = 0;
        entry.m_ErrorSubCode = 0;
        m_Order.push_back(oid);
    }
    m_BlockStart = 0;
    if (m_Order.empty()) {
        SetCompletionCodeSuccess();
        return false;
    }
    return true;
}

void SnmpTransGetRequest::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    size_t const end = std::min(m_Order.size(), m_BlockStart + m_BlockSize);
    ASN1EncoderDER encoder;
    encoder.BeginSequence();
    for (size_t i = m_BlockStart; i < end; ++i) {
        encoder.BeginSequence();
        encoder.AddObjectIdentifier(m_Order[i]);
        encoder.AddNull();
        encoder.End();
    }
    encoder.End();
    PutRequest(encoder, PduGetRequest, frame, hints);
}

void SnmpTransGetRequest::SetBlockError(CSnmpError const& error)
{
    size_t const end = std::min(m_Order.size(), m_BlockStart + m_BlockSize);
    for (size_t i = m_BlockStart; i < end; ++i)
        if (CSnmpValueMap::TagValue* entry = m_Values.Find(m_Order[i]))
            SetError(m_Order[i], *entry, error);
}

void SnmpTransGetRequest::SetError(DEREncodedOID const& oid, CSnmpValueMap::TagValue& entry, CSnmpError const& error)
{
    entry.SetError(error);
    TransactionPrintLog(DriverLogTransactions, "%s %s", DottedText(oid).c_str(), error.GetText().c_str());
}

void SnmpTransGetRequest::OnReport(int reason)
{
    CSnmpError const error(reason == ReportUnknownUserName ? CSnmpError::ErrorUnknownUser
                                                           : CSnmpError::ErrorAuthentication);
    for (auto& [oid, entry] : m_Values.GetValues())
        entry.SetError(error);
}

bool SnmpTransGetRequest::ProcessSnmpReply(int errorStatus, IORxFrame const& frame)
{
    if (errorStatus != 0) {
        SetBlockError(CSnmpErrorPDUErrorStatus(errorStatus));
    } else {
        ReadVarBindList(frame);
    }
    m_BlockStart += m_BlockSize;
    if (m_BlockStart < m_Order.size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}

void SnmpTransGetRequest::ReadVarBindList(IORxFrame const& frame)
{
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding list;
    if (!context.ReadConstructedEncoding(list)) {
        SetBlockError(CSnmpError(CSnmpError::ErrorNoVarBindList));
        return;
    }
    context.PushConstructedEncoding(list);
    ASN1ParsedEncoding binding;
    while (!context.IsEof() && context.ReadConstructedEncoding(binding)) {
        context.PushConstructedEncoding(binding);
        DEREncodedOID oid;
        if (!context.ReadObjectIdentifier(oid)) {
            TransactionPrintLog(DriverLogTransactions, "Failed to read the object identifier of the variable binding");
            context.PopConstructedEncoding();
            continue;
        }
        CSnmpValueMap::TagValue* entry = m_Values.Find(oid);
        if (entry == nullptr) {
            TransactionPrintLog(DriverLogTransactions, "No tag for %s", DottedText(oid).c_str());
            context.PopConstructedEncoding();
            continue;
        }
        ASN1ParsedEncoding encoding;
        if (context.IsEof() || !context.ReadASN1Encoding(encoding)) {
            SetError(oid, *entry, CSnmpError(CSnmpError::ErrorNoValue));
            context.PopConstructedEncoding();
            continue;
        }
        CValue value;
        std::unique_ptr<CSnmpError> const error = SnmpValueCodec::DecodeValue(encoding, frame, value);
        if (error != nullptr) {
            SetError(oid, *entry, *error);
        } else {
            entry->SetValue(value);
            if (IsDriverLogLevelVerbose(DriverLogTransactions)) {
                CTextOutputString text;
                value.GetAsText(nullptr, text);
                TransactionPrintLog(DriverLogTransactions, "%s = %s", DottedText(oid).c_str(), text.GetCStr());
            }
        }
        context.PopConstructedEncoding();
    }
}
