/*
 * Supplies the defaults, results and request bookkeeping that channel transactions share. A
 * transaction starts out failed. A derived class replaces that result through
 * SetCompletionCodeSuccess or one of the failure methods, which all end in FailTransaction, and
 * the queue then calls CompleteTransaction. The variant tied to a task request passes code and
 * text on to that request exactly once, from CompleteTransaction or, failing that, from its
 * destructor. Log output, time zone and master key come from the host, which must outlive the
 * transaction.
 */
#include "ChannelTrans.h"

#include "DeviceError.h"
#include "DriverKitModule.h"
#include "TaskQueueReq.h"
#include "TransactionHost.h"

#include <cstdio>

CChannelTrans::CChannelTrans(TransactionHost& host, TagIdentification const& tag, int kind)
    : m_Host(host), m_Tag(tag), m_Kind(kind)
{
}

CChannelTrans::~CChannelTrans() = default;

bool CChannelTrans::CanExecuteWhenNotConnected()
{
    return false;
}

bool CChannelTrans::BeginTransaction(unsigned int)
{
    return true;
}

void CChannelTrans::OnSendRequestFrameComplete(unsigned int) {}

// Decides between another try and giving up. For a time-out (2) it sets no result, because the
// queue may send the step again and writes its own "No response" once the tries are used up. Any
// other reason, such as 1 for a request that could not be sent, finishes the transaction at once,
// however many tries are left.
bool CChannelTrans::ProcessReplyFailure(unsigned int, int reason)
{
    if (reason == 2)
        return false;
    FailTransaction(TagCompletionCommunicationFailure, FormatBoundedText(128, "Communication failure (%d)", reason));
    return true;
}

bool CChannelTrans::IsReplyToRequest(unsigned int, MessageHintsReceive const&, IORxFrame const&)
{
    return true;
}

void CChannelTrans::CompleteTransaction() {}

// Clears what an earlier failure may have left, so a success carries no old device code or error
// text.
void CChannelTrans::SetCompletionCodeSuccess()
{
    m_CompletionCode = TagCompletionSuccess;
    m_DeviceErrorCode = 0;
    m_ErrorText.clear();
}

void CChannelTrans::FailTransaction(uint8_t code, std::string const& text)
{
    // A failure never reads as success, whatever code the caller passed.
    m_CompletionCode = code == TagCompletionSuccess ? TagCompletionFailed : code;
    m_ErrorText = text;
}

// Uses up args: the caller pairs va_start with va_end, as FailTransactionBecauseOfReplyFormatError
// does, and must not read args again afterwards.
void CChannelTrans::FailTransactionVA(uint8_t code, char const* format, va_list args)
{
    char text[128];
    // The size includes the terminating zero, so longer text is cut after 127 characters instead
    // of overrunning the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    FailTransaction(code, text);
}

void CChannelTrans::FailTransactionBecauseOfDeviceError(CDeviceError const& error)
{
    FailTransactionBecauseOfDeviceError(TagCompletionDeviceError, error);
}

void CChannelTrans::FailTransactionBecauseOfDeviceError(uint8_t code, CDeviceError const& error)
{
    std::string text;
    error.GetErrorText(text);
    FailTransaction(code, text);
    // FailTransaction takes only the completion code and the text, so the device's own code is
    // stored separately.
    m_DeviceErrorCode = error.GetErrorCode();
}

void CChannelTrans::FailTransactionBecauseOfReplyFormatError(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    FailTransactionVA(TagCompletionReplyFormatError, format, args);
    va_end(args);
}

// With 7 bytes received and 9 expected, the text is "Invalid reply length 7 bytes, 9 bytes
// expected".
void CChannelTrans::FailTransactionBecauseOfInvalidReplyLength(unsigned int received, unsigned int expected)
{
    FailTransactionBecauseOfReplyFormatError("Invalid reply length %u bytes, %u bytes expected", received, expected);
}

CZVTimeZone const* CChannelTrans::GetDriverTimeZone() const
{
    return m_Host.GetDriverTimeZone();
}

PasswordMasterKey const* CChannelTrans::GetPasswordMasterKey() const
{
    return m_Host.GetPasswordMasterKey();
}

bool CChannelTrans::IsDriverLogLevelVerbose(int level) const
{
    return m_Host.IsDriverLogLevelVerbose(level);
}

void CChannelTrans::TransactionPrintLog(int level, char const* format, ...)
{
    // Tested first so that a suppressed line costs no formatting.
    if (!m_Host.IsDriverLogLevelVerbose(level))
        return;
    va_list args;
    va_start(args, format);
    m_Host.TransactionPrintLogVA(m_Tag, level, format, args);
    va_end(args);
}

ChannelTransAssociatedWithTaskQueueReq::ChannelTransAssociatedWithTaskQueueReq(TransactionHost& host,
                                                                               TagIdentification const& tag, int kind,
                                                                               TaskQueueReq* request)
    : CChannelTrans(host, tag, kind), m_pRequest(request)
{
    // The request may be null, as for a transaction that no tag command asked for. The reference
    // taken here is given back in CompleteRequest, so the pointer stays valid until then.
    if (m_pRequest != nullptr) {
        m_pRequest->AddRef();
        m_pRequest->SetAssociated(true);
    }
}

// Covers a transaction deleted before it was completed. After a normal completion m_pRequest is
// already null and nothing happens.
ChannelTransAssociatedWithTaskQueueReq::~ChannelTransAssociatedWithTaskQueueReq()
{
    CompleteRequest();
}

void ChannelTransAssociatedWithTaskQueueReq::CompleteTransaction()
{
    CompleteRequest();
}

void ChannelTransAssociatedWithTaskQueueReq::CompleteRequest()
{
    if (m_pRequest == nullptr)
        return;
    // Logs only a failure that has a text, and only while the request is still open. The test has
    // to come before Complete below, which closes the request.
    if (!GetErrorText().empty() && !m_pRequest->IsCompleted())
        m_pRequest->LogError(g_DriverKitModule, DK_MSG_TRANSACTION_FAILED, m_pRequest->GetTagFullName().c_str(),
                             GetErrorText().c_str());
    m_pRequest->Complete(GetCompletionCode());
    m_pRequest->Release();
    // Makes a second call a no-op, so the request is neither completed nor released twice.
    m_pRequest = nullptr;
}

namespace {

// "Read 10 words from 40001" / "Write 10 words -> 40001", at most 127
// bytes. Every read and write is named, so the usual short name is joined
// without a formatted print.
std::string TransferName(bool read, size_t count, char const* unit, char const* addressText)
{
    std::string name = read ? "Read " : "Write ";
    name += std::to_string(count);
    name += ' ';
    name += unit;
    name += read ? " from " : " -> ";
    name += addressText;
    // "Read 10 words from 40001" has 24 characters and is returned as it is. Only a long address
    // text reaches the bounded print below, which cuts the name.
    if (name.size() < 128)
        return name;
    return read ? FormatBoundedText(128, "Read %zu %s from %s", count, unit, addressText)
                : FormatBoundedText(128, "Write %zu %s -> %s", count, unit, addressText);
}

} // namespace

// Starts with count words, all zero. The naming methods take the count from the vector's size at
// that moment, so a transaction that resizes it has to do so before it is named.
CChannelTransArrayOfWord::CChannelTransArrayOfWord(TransactionHost& host, TagIdentification const& tag, int kind,
                                                   unsigned int count, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, kind, request), m_Words(count, 0)
{
}

void CChannelTransArrayOfWord::SetReadTransactionName(char const* addressText)
{
    SetTransactionName(TransferName(true, m_Words.size(), "words", addressText));
}

void CChannelTransArrayOfWord::SetWriteTransactionName(char const* addressText)
{
    SetTransactionName(TransferName(false, m_Words.size(), "words", addressText));
}

CChannelTransArrayOfByte::CChannelTransArrayOfByte(TransactionHost& host, TagIdentification const& tag, int kind,
                                                   unsigned int count, TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, kind, request), m_Bytes(count, 0)
{
}

void CChannelTransArrayOfByte::SetReadTransactionName(char const* addressText)
{
    SetTransactionName(TransferName(true, m_Bytes.size(), "bytes", addressText));
}

void CChannelTransArrayOfByte::SetWriteTransactionName(char const* addressText)
{
    SetTransactionName(TransferName(false, m_Bytes.size(), "bytes", addressText));
}
