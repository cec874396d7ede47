/*
 * Polls a set of objects block by block and keeps a value or an error for each one.
 * BeginTransaction fixes the order of the entries, BuildRequestFrame encodes the block that starts
 * at m_BlockStart, and ProcessSnmpReply stores the reply and moves m_BlockStart on until no block
 * is left. The request and the reply handling find the current block through the same m_Order and
 * m_BlockStart, so the index may move only after a reply is fully stored.
 */
#include "SnmpTransGetRequest.h"

#include "ASN1Encoding.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "SnmpError.h"
#include "SnmpValueCodec.h"
#include "TextOutputString.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr unsigned char SequenceIdentifier = 0x30;
constexpr unsigned char ObjectIdentifierIdentifier = 0x06;
constexpr unsigned char NullIdentifier = 0x05;

// An encoding's size from its content length (one identifier octet).
unsigned int EncodedSize(unsigned int contentLength)
{
    // Content of 10 bytes needs one length byte, so it takes 1 + 1 + 10 = 12 bytes.
    return 1 + ASN1Encoding::GetLengthSize(contentLength) + contentLength;
}

// The content length of the binding (OID, NULL).
unsigned int BindingLength(DEREncodedOID const& oid)
{
    // The 2 is the NULL: its identifier and a zero length. An OID of 8 content bytes takes 10, so
    // the binding's content is 12 and the whole binding 14.
    return EncodedSize(oid.GetLength()) + 2;
}

std::string DottedText(DEREncodedOID const& oid)
{
    CTextOutputString text;
    oid.Print(text);
    return text.GetString();
}

} // namespace

// The block size is at least 1 because ProcessSnmpReply adds it to m_BlockStart; with 0 the index
// would stand still and the transaction would not end.
SnmpTransGetRequest::SnmpTransGetRequest(TransactionHost& host, TagIdentification const& tag, unsigned int blockSize,
                                         TaskQueueReq* request)
    : SnmpTrans(host, tag, request), m_BlockSize(blockSize == 0 ? 1 : blockSize)
{
    SetTransactionName("SNMP GetRequest");
}

bool SnmpTransGetRequest::BeginTransaction(unsigned int)
{
    // The pointers are collected anew at each start, after the last AddOID, so the order covers
    // every object in the map.
    m_Order.clear();
    m_Order.reserve(m_Values.GetCount());
    for (Entry& item : m_Values.GetValues()) {
        item.second.m_Quality = CSnmpValueMap::WaitingQuality;
        item.second.m_ErrorCode = 0;
        item.second.m_ErrorSubCode = 0;
        m_Order.push_back(&item);
    }
    m_BlockStart = 0;
    // Without objects there is no block to ask for, so the transaction completes here as a
    // success.
    if (m_Order.empty()) {
        SetCompletionCodeSuccess();
        return false;
    }
    return true;
}

void SnmpTransGetRequest::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The VarBindList's DER written straight into bytes: every binding is
    // SEQUENCE { OBJECT IDENTIFIER, NULL }, so the sizes are known before
    // anything is written, and a poll sends a request per block.
    size_t const end = std::min(m_Order.size(), m_BlockStart + m_BlockSize);
    unsigned int listLength = 0;
    for (size_t i = m_BlockStart; i < end; ++i)
        listLength += EncodedSize(BindingLength(m_Order[i]->first));
    // The size must be exact, since the bytes below are written through a plain pointer without
    // bounds checks. Any change to what the second loop writes needs the same change in
    // EncodedSize or BindingLength.
    m_Request.resize(EncodedSize(listLength));
    unsigned char* out = m_Request.data();
    *out++ = SequenceIdentifier;
    out += ASN1Encoding::EncodeLength(listLength, out);
    for (size_t i = m_BlockStart; i < end; ++i) {
        DEREncodedOID const& oid = m_Order[i]->first;
        *out++ = SequenceIdentifier;
        out += ASN1Encoding::EncodeLength(BindingLength(oid), out);
        *out++ = ObjectIdentifierIdentifier;
        out += ASN1Encoding::EncodeLength(oid.GetLength(), out);
        std::memcpy(out, oid.GetData(), oid.GetLength());
        out += oid.GetLength();
        *out++ = NullIdentifier;
        *out++ = 0;
    }
    PutRequest(m_Request.data(), static_cast<unsigned int>(m_Request.size()), PduGetRequest, frame, hints);
}

void SnmpTransGetRequest::SetBlockError(CSnmpError const& error)
{
    // These are the same bounds as in BuildRequestFrame; the last block may be shorter than
    // m_BlockSize.
    size_t const end = std::min(m_Order.size(), m_BlockStart + m_BlockSize);
    for (size_t i = m_BlockStart; i < end; ++i)
        SetError(m_Order[i]->first, m_Order[i]->second, error);
}

CSnmpValueMap::TagValue* SnmpTransGetRequest::FindReplyEntry(DEREncodedOID const& oid, size_t& next)
{
    // The position moves only on a match. If A, B and C were asked for and the reply holds A and
    // C, A matches, the position stays at B, and C is found by the look-up.
    if (next < m_Order.size() && m_Order[next]->first == oid)
        return &m_Order[next++]->second;
    return m_Values.Find(oid);
}

void SnmpTransGetRequest::SetError(DEREncodedOID const& oid, CSnmpValueMap::TagValue& entry, CSnmpError const& error)
{
    entry.SetError(error);
    // The level is checked first so that the dotted text is not built for each object when nobody
    // logs it.
    if (IsDriverLogLevelVerbose(DriverLogTransactions))
        TransactionPrintLog(DriverLogTransactions, "%s %s", DottedText(oid).c_str(), error.GetText().c_str());
}

void SnmpTransGetRequest::OnReport(int reason)
{
    CSnmpError const error(reason == ReportUnknownUserName ? CSnmpError::ErrorUnknownUser
                                                           : CSnmpError::ErrorAuthentication);
    // Takes the whole map and not just the current block, because a Report ends the transaction:
    // blocks already read and blocks not yet asked for get the error too.
    for (auto& [oid, entry] : m_Values.GetValues())
        entry.SetError(error);
}

bool SnmpTransGetRequest::ProcessSnmpReply(int errorStatus, IORxFrame const& frame)
{
    if (errorStatus != 0) {
        // The error stays with this block's objects; the blocks after it are still requested.
        SetBlockError(CSnmpErrorPDUErrorStatus(errorStatus));
    } else {
        ReadVarBindList(frame);
    }
    // With 25 objects and a block size of 10 the starts are 0, 10 and 20; the next, 30, is past
    // the end and completes the transaction. It completes as a success even if objects have
    // errors, as those are kept per object.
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
    // From here the reads take place inside the list, and IsEof refers to its end.
    context.PushConstructedEncoding(list);
    size_t next = m_BlockStart;
    ASN1ParsedEncoding binding;
    // An element that cannot be read as a constructed encoding ends the loop. Objects without a
    // binding in the reply keep the waiting quality from BeginTransaction.
    while (!context.IsEof() && context.ReadConstructedEncoding(binding)) {
        // Each way out of the loop body has to pop this binding again, otherwise the next read
        // would go on inside it and not at the next binding.
        context.PushConstructedEncoding(binding);
        DEREncodedOID oid;
        if (!context.ReadObjectIdentifier(oid)) {
            TransactionPrintLog(DriverLogTransactions, "Failed to read the object identifier of the variable binding");
            context.PopConstructedEncoding();
            continue;
        }
        CSnmpValueMap::TagValue* entry = FindReplyEntry(oid, next);
        if (entry == nullptr) {
            if (IsDriverLogLevelVerbose(DriverLogTransactions))
                TransactionPrintLog(DriverLogTransactions, "No tag for %s", DottedText(oid).c_str());
            context.PopConstructedEncoding();
            continue;
        }
        ASN1ParsedEncoding encoding;
        // The end of the binding right after the OID means that the agent sent no value.
        if (context.IsEof() || !context.ReadASN1Encoding(encoding)) {
            SetError(oid, *entry, CSnmpError(CSnmpError::ErrorNoValue));
            context.PopConstructedEncoding();
            continue;
        }
        CValue value;
        // A null result means success; only then is value filled in.
        std::unique_ptr<CSnmpError> const error = SnmpValueCodec::DecodeValue(encoding, frame, value);
        if (error != nullptr) {
            SetError(oid, *entry, *error);
        } else {
            entry->SetValue(value);
            // Set only together with a decoded value, so it names the type the agent really sent
            // for it.
            entry->m_WireType = SnmpValueCodec::GetWireType(encoding);
            if (IsDriverLogLevelVerbose(DriverLogTransactions)) {
                CTextOutputString text;
                value.GetAsText(nullptr, text);
                TransactionPrintLog(DriverLogTransactions, "%s = %s", DottedText(oid).c_str(), text.GetCStr());
            }
        }
        context.PopConstructedEncoding();
    }
}
