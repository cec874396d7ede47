/*
 * Transfers files to and from a DNP3 outstation, one request and one reply at a time, as a state
 * machine held in m_Step: open, transfer, close, done. BuildRequestFrame turns the current step
 * into a request. ProcessReplyFrame parses the reply, and the object callbacks that run during the
 * parse advance the step, which then decides whether another request follows. The base class
 * handles the steps, the file handle and the status checks, while the write and read classes
 * supply the open request, the block requests and the handling of each block. When a callback
 * finds a bad transfer object it records the failure first and then moves to an abort request,
 * whose outcome leaves that failure in place.
 */
#include "DNP3TransFile.h"

#include "CompositeValue.h"
#include "DNP3DeviceErrors.h"
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <algorithm>

namespace {

// The fixed fields of a file command object before its name.
constexpr uint16_t DNP3FileCommandFixedSize = 26;
// The close and abort requests' file command status object.
constexpr uint16_t DNP3FileCommandStatusSize = 13;
// The largest name a file command object carries (its size is 16-bit).
constexpr size_t DNP3MaxFileNameBytes = 0xFFFF - DNP3FileCommandFixedSize;

} // namespace

DNP3TransFile::DNP3TransFile(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                             std::string const& fileName, TaskQueueReq* request)
    : DNP3Trans(host, tag, 1, address, request), m_FileName(fileName)
{}

// The derived versions reset their own progress and then call this one. The request id is the low
// 16 bits of the number, so 65537 becomes 1. The longest name is 65535 - 26 = 65509 bytes, which
// keeps the 16-bit object size in PutFileCommand from overflowing.
bool DNP3TransFile::BeginTransaction(unsigned int requestNumber)
{
    m_Step = StepOpen;
    m_RequestId = static_cast<uint16_t>(requestNumber);
    if (m_FileName.size() <= DNP3MaxFileNameBytes)
        return true;
    FailTransaction(TagCompletionFailed, "The file name is too long.");
    return false;
}

bool DNP3TransFile::IsVerbose() const
{
    return IsDriverLogLevelVerbose(DriverLogTransactions);
}

// A failure while already aborting ends the transaction, so an abort is not answered with another
// abort. Callers set the failure before they call this, since the abort itself reports none.
void DNP3TransFile::GoToAbort()
{
    m_Step = m_Step == StepAbort ? StepEnded : StepAbort;
}

// Builds the file command object of an open request. The narrowing of the name size relies on the
// check in BeginTransaction.
void DNP3TransFile::PutFileCommand(IOTxFrameBuffer& frame, uint64_t creationTimeMs, uint16_t permissions,
                                   uint32_t fileSize, uint16_t mode) const
{
    auto const nameSize = static_cast<uint16_t>(m_FileName.size());
    frame.PutUint8(70);
    frame.PutUint8(3);
    frame.PutUint8(0x5B);
    frame.PutUint8(1);
    // The fixed fields take 2 + 2 + 6 + 2 + 4 + 4 + 2 + 2 + 2 = 26 bytes. With an 8-byte name the
    // object size is 34, and the next field, the offset of the name, is 26 because the name
    // follows directly.
    PutUint16(frame, static_cast<uint16_t>(DNP3FileCommandFixedSize + nameSize));
    PutUint16(frame, DNP3FileCommandFixedSize);
    PutUint16(frame, nameSize);
    PutUint48(frame, creationTimeMs);
    PutUint16(frame, permissions);
    PutUint32(frame, 0); // authentication key
    PutUint32(frame, fileSize);
    PutUint16(frame, mode);
    PutUint16(frame, 512); // the largest block the master asks for
    PutUint16(frame, m_RequestId);
    frame.PutBytes(reinterpret_cast<unsigned char const*>(m_FileName.data()), nameSize);
}

// The 8 bytes are the file handle and the block number. A block of 512 data bytes has the size
// 520, and a read request without data has 8. The caller must append exactly dataLength bytes.
void DNP3TransFile::PutFileTransportHeader(IOTxFrameBuffer& frame, uint32_t blockNumber, uint32_t dataLength) const
{
    frame.PutUint8(70);
    frame.PutUint8(5);
    frame.PutUint8(0x5B);
    frame.PutUint8(1);
    PutUint16(frame, static_cast<uint16_t>(8 + dataLength));
    PutUint32(frame, m_FileHandle);
    PutUint32(frame, blockNumber);
}

// Close and abort send the same object and differ in the function code. Its fields add up to 4 + 4
// + 2 + 2 + 1 = 13 bytes.
void DNP3TransFile::PutCloseOrAbort(IOTxFrameBuffer& frame) const
{
    frame.PutUint8(70);
    frame.PutUint8(4);
    frame.PutUint8(0x5B);
    frame.PutUint8(1);
    PutUint16(frame, DNP3FileCommandStatusSize);
    PutUint32(frame, m_FileHandle);
    PutUint32(frame, 0); // file size
    PutUint16(frame, 0); // block size
    PutUint16(frame, m_RequestId);
    frame.PutUint8(0); // status
}

void DNP3TransFile::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    switch (m_Step) {
    case StepOpen:
        BuildFileOpenRequest(frame, hints);
        break;
    case StepTransfer:
        BuildFileTransportRequest(frame, hints);
        break;
    case StepClose:
        StartRequest(frame, hints, DNP3FunctionCloseFile);
        PutCloseOrAbort(frame);
        break;
    // This is the abort step. StepDone and StepEnded do not get here, because ProcessReplyFrame
    // ends the transaction on them.
    default:
        StartRequest(frame, hints, DNP3FunctionAbortFile);
        PutCloseOrAbort(frame);
        break;
    }
}

// The callbacks have moved m_Step by the time ParseReply returns. StepEnded keeps the result
// already recorded, StepDone sets success, and any other step returns false to have the next
// request built.
bool DNP3TransFile::ProcessReplyFrame(unsigned int, MessageHintsReceive const& hints, IORxFrame const& frame,
                                      unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (FailOnIINError(hints))
        return true;
    // Cleared before each parse, so that a reply without a file object counts as a format error.
    // With a stale flag the step would stay as it is and the same request would go out again.
    m_bFileObjectSeen = false;
    if (!ParseReply(frame))
        return true;
    if (!m_bFileObjectSeen) {
        FailTransaction(TagCompletionReplyFormatError, std::string());
        return true;
    }
    switch (m_Step) {
    case StepEnded:
        return true;
    case StepDone:
        SetCompletionCodeSuccess();
        return true;
    default:
        return false;
    }
}

void DNP3TransFile::OnUnsupportedFeature(unsigned int offset, char const* text)
{
    DNP3Trans::OnUnsupportedFeature(offset, text);
    // Makes the file callbacks ignore the remaining objects of this reply.
    m_Step = StepEnded;
}

// Handles the answer to an open, close or abort request. In each of these a status of 0 moves to
// the following step.
void DNP3TransFile::OnFileCommandStatus(int, int, unsigned char count, DNP3FileCommandStatus const* items)
{
    m_bFileObjectSeen = true;
    if (m_Step == StepEnded)
        return;
    if (count != 1) {
        FailTransactionBecauseOfReplyFormatError("FileCommandStatus has %d entries, when 1 was expected", count);
        m_Step = StepEnded;
        return;
    }
    DNP3FileCommandStatus const& status = items[0];
    if (IsVerbose())
        status.LogFileCommandStatus(TransactionLog());
    // A refusal ends the transaction in whatever step it comes, without an abort request.
    if (status.m_StatusCode != 0) {
        // An abort that is refused leaves the reason of the abort standing.
        if (m_Step != StepAbort)
            FailTransactionBecauseOfDeviceError(DNP3DeviceErrorFileStatus(status.m_StatusCode));
        m_Step = StepEnded;
        return;
    }
    switch (m_Step) {
    case StepOpen:
        m_FileHandle = status.m_FileHandle;
        m_MaximumBlockSize = status.m_MaximumBlockSize;
        // The step must change before OnFileOpen runs. The derived versions may call GoToAbort
        // there, and setting the step afterwards would overwrite the abort.
        m_Step = StepTransfer;
        OnFileOpen(&status);
        break;
    case StepTransfer:
        FailTransactionBecauseOfReplyFormatError(
            "Received FileControlStatus object when expecting a FileTransportStatus object");
        GoToAbort();
        break;
    case StepClose:
        m_Step = StepDone;
        break;
    case StepAbort:
        // A completed abort goes to StepEnded and not to StepDone, so the failure that caused it
        // is not replaced by success.
        m_Step = StepEnded;
        break;
    default:
        break;
    }
}

// Receives file data, which is valid in the transfer step alone; there OnFileTransfer takes over.
// In other steps it is a failure that leads to an abort, or to the end if an abort is already
// under way.
void DNP3TransFile::OnFileTransport(int, int, unsigned char count, DNP3FileTransport const* items)
{
    m_bFileObjectSeen = true;
    if (m_Step == StepEnded)
        return;
    if (count != 1) {
        FailTransactionBecauseOfReplyFormatError("FileTransport has %d entries, when 1 was expected", count);
        GoToAbort();
        return;
    }
    if (IsVerbose())
        items[0].LogFileCommandStatus(TransactionLog());
    if (m_Step == StepTransfer) {
        OnFileTransfer(&items[0]);
        return;
    }
    FailTransactionBecauseOfReplyFormatError("Received FileTransport object when not transferring data");
    GoToAbort();
}

// Receives the outstation's answer about a block. A non-zero code aborts whatever the step, and a
// code of 0 reaches OnFileTransferStatus in the transfer step.
void DNP3TransFile::OnFileTransportStatus(int, int, unsigned char count, DNP3FileTransportStatus const* items)
{
    m_bFileObjectSeen = true;
    if (m_Step == StepEnded)
        return;
    if (count != 1) {
        FailTransactionBecauseOfReplyFormatError("FileTransportStatus has %d entries, when 1 was expected", count);
        GoToAbort();
        return;
    }
    DNP3FileTransportStatus const& status = items[0];
    if (IsVerbose())
        status.LogFileTransportStatus(TransactionLog());
    if (status.m_StatusCode != 0) {
        FailTransactionBecauseOfDeviceError(DNP3DeviceErrorFileStatus(status.m_StatusCode));
        GoToAbort();
        return;
    }
    if (m_Step == StepTransfer) {
        OnFileTransferStatus(&status);
        return;
    }
    FailTransactionBecauseOfReplyFormatError("Received FileTransportStatus when not transferring data");
    GoToAbort();
}

void DNP3TransFile::OnFileOpen(DNP3FileCommandStatus const*) {}

// The default for a transaction that does not expect file data; the read class overrides it.
void DNP3TransFile::OnFileTransfer(DNP3FileTransport const*)
{
    FailTransactionBecauseOfReplyFormatError("Received an unexpected FileTransport object");
    GoToAbort();
}

// --- Write ------------------------------------------------------------------

DNP3TransFileWrite::DNP3TransFileWrite(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                       std::string const& fileName, std::vector<unsigned char> data,
                                       bool activateAfterWrite, TaskQueueReq* request, CDriverTaskClock const* clock)
    : DNP3TransFile(host, tag, address, fileName, request), m_Data(std::move(data)),
      m_bActivateAfterWrite(activateAfterWrite)
{
    CDriverTaskClock const& source = clock != nullptr ? *clock : CDriverTaskClock::GetSystemClock();
    long long const microseconds = source.Now().GetUnixTimeMicroSeconds();
    // DNP3 times count milliseconds since 1970, so 1500 microseconds become 1. A clock before 1970
    // gives 0, because a negative number cast to unsigned would turn into a huge time.
    m_CreationTimeMs = microseconds > 0 ? static_cast<uint64_t>(microseconds / 1000) : 0;
    SetTransactionName(FormatBoundedText(256, "Write File '%s'", fileName.c_str()));
}

bool DNP3TransFileWrite::BeginTransaction(unsigned int requestNumber)
{
    m_BytesSent = 0;
    m_BlockNumber = 0;
    // The open request announces the file size in 32 bits, so a larger file would be announced
    // with a truncated size.
    if (m_Data.size() > UINT32_MAX) {
        FailTransaction(TagCompletionFailed, "The file is larger than 4 GiB.");
        return false;
    }
    return DNP3TransFile::BeginTransaction(requestNumber);
}

void DNP3TransFileWrite::BuildFileOpenRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionOpenFile);
    // Mode 2 opens the file for writing. The permissions 0x1FF are octal 777, all nine read, write
    // and execute bits.
    PutFileCommand(frame, m_CreationTimeMs, 0x1FF, static_cast<uint32_t>(m_Data.size()), 2);
}

void DNP3TransFileWrite::OnFileOpen(DNP3FileCommandStatus const*)
{
    m_BytesSent = 0;
    m_BlockNumber = 0;
    if (m_MaximumBlockSize == 0) {
        // Blocks of no data would never finish the file.
        FailTransactionBecauseOfReplyFormatError("The outstation granted a block size of 0.");
        GoToAbort();
    }
}

// Sends the next block but does not advance; OnFileTransferStatus does that once the outstation
// has accepted it. With 1000 bytes and blocks limited to 400, blocks 0, 1 and 2 carry 400, 400 and
// 200 bytes, and the third has the last-block flag. An empty file is sent as a single block of no
// data with the flag set.
void DNP3TransFileWrite::BuildFileTransportRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionWrite);
    auto const size = static_cast<uint32_t>(m_Data.size());
    // The remainder cannot go below zero, because m_BytesSent grows by lengths that were limited
    // to it here.
    m_BlockLength = std::min({size - m_BytesSent, m_MaximumBlockSize, MaxTransportData});
    bool const last = m_BytesSent + m_BlockLength >= size;
    PutFileTransportHeader(frame, m_BlockNumber | (last ? LastBlockFlag : 0u), m_BlockLength);
    if (m_BlockLength != 0)
        frame.PutBytes(m_Data.data() + m_BytesSent, m_BlockLength);
}

// Uses the length stored when the block was built. For an empty file 0 >= 0 holds after its one
// block, so the close follows.
void DNP3TransFileWrite::OnFileTransferStatus(DNP3FileTransportStatus const*)
{
    m_BytesSent += m_BlockLength;
    m_BlockLength = 0;
    ++m_BlockNumber;
    if (m_BytesSent >= m_Data.size())
        m_Step = StepClose;
}

// --- Read -------------------------------------------------------------------

DNP3TransFileRead::DNP3TransFileRead(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                                     std::string const& fileName, TaskQueueReqTagCommand* request)
    : DNP3TransFile(host, tag, address, fileName, request), m_pCommand(request)
{
    SetTransactionName(FormatBoundedText(256, "Read file '%s'", fileName.c_str()));
}

bool DNP3TransFileRead::BeginTransaction(unsigned int requestNumber)
{
    m_BlockNumber = 0;
    m_FileSize = 0;
    m_Buffer.clear();
    // Checked before anything is sent, because OnFileTransfer hands the content to the command
    // through this pointer.
    if (m_pCommand == nullptr) {
        FailTransaction(TagCompletionFailed, "A file read needs a command to return the file to.");
        return false;
    }
    return DNP3TransFile::BeginTransaction(requestNumber);
}

void DNP3TransFileRead::BuildFileOpenRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionOpenFile);
    // Mode 1 opens the file for reading; the time, permissions and size are left 0.
    PutFileCommand(frame, 0, 0, 0, 1);
}

// The size reported here is the upper bound that OnFileTransfer holds the blocks to. Checking it
// against MaxFileSize before the first block therefore also limits how far the buffer can grow.
void DNP3TransFileRead::OnFileOpen(DNP3FileCommandStatus const* status)
{
    m_FileSize = status->m_FileSize;
    m_BlockNumber = 0;
    m_Buffer.clear();
    TransactionPrintLog(DriverLogTransactions, "File size is %u bytes, maximum block size %u", m_FileSize,
                        static_cast<unsigned>(m_MaximumBlockSize));
    if (m_FileSize > MaxFileSize) {
        FailTransactionBecauseOfReplyFormatError("The file of %u bytes is larger than the %u bytes allowed.",
                                                 m_FileSize, MaxFileSize);
        GoToAbort();
    }
}

void DNP3TransFileRead::BuildFileTransportRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    StartRequest(frame, hints, DNP3FunctionRead);
    // A read request is a transport header without data that names the wanted block.
    PutFileTransportHeader(frame, m_BlockNumber, 0);
}

// Appends one block. For a file of 1000 bytes with 800 already received, a block of 300 would make
// 1100, so the transfer is aborted before anything is copied. The sum is 64-bit so that it cannot
// wrap and pass the check.
void DNP3TransFileRead::OnFileTransfer(DNP3FileTransport const* transport)
{
    uint64_t const total = static_cast<uint64_t>(m_Buffer.size()) + transport->GetDataLength();
    if (total > m_FileSize) {
        FailTransactionBecauseOfReplyFormatError("The RTU returned more file data than expected");
        GoToAbort();
        return;
    }
    if (transport->GetDataLength() != 0)
        m_Buffer.insert(m_Buffer.end(), transport->GetData(), transport->GetData() + transport->GetDataLength());
    if ((transport->m_BlockNumber & LastBlockFlag) == 0) {
        // The step stays at transfer, so the next request asks for this number. The mask keeps the
        // last-block flag out of it however far the count runs.
        m_BlockNumber = (m_BlockNumber + 1) & ~LastBlockFlag;
        return;
    }
    // The content is handed to the command now, but success waits until the outstation has
    // confirmed the close.
    m_Step = StepClose;
    CValue content;
    // One ET_BYTE element per byte of the file; an empty file gives a count of 0 and a null
    // pointer.
    content.SetCompositeValue(new CCompositeValue(ET_BYTE, static_cast<unsigned int>(m_Buffer.size()),
                                                  m_Buffer.empty() ? nullptr : m_Buffer.data()));
    m_pCommand->SetOutputArg(std::move(content));
}

// A status of 0 brings no data, so the step and block number stay as they are and the same block
// is requested again.
void DNP3TransFileRead::OnFileTransferStatus(DNP3FileTransportStatus const*) {}
