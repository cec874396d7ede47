#pragma once

// A channel transaction: one exchange (of one or more requests) with a device
// or a server, queued on a channel's transaction queue and run there one at a
// time. The queue calls the slots below in this order, all on the channel's
// task:
//   BeginTransaction(request number)      false: never sent, completes now
//   BuildRequestFrame(step, frame, hints) an empty frame waits for a reply
//                                         (unless the hints say send it)
//   (the frame goes out)  OnSendRequestFrameComplete(step)
//   IsReplyToRequest(step, hints, frame)  false: not this request's reply
//   ProcessReplyFrame(step, hints, frame, consumed)
//       true: finished; false: the next step is built and sent. A request
//       marked no-reply gets this call with an empty frame once it left.
//       Bytes beyond `consumed` are handed to the next call.
//   ProcessReplyFailure(step, reason)
//       true: finished (failed); false: the queue sends the step again while
//       the channel's tries last. Reason 2 is a reply time-out.
//   CompleteTransaction()                 once, when finished
// A step waits for its reply for the channel's reply time-out, unless the
// transaction sets its own (SetReplyTimeoutMS).
// then the tag the transaction was made for gets OnTransactionComplete on its
// own task, and the transaction is deleted.
//
// A transaction starts with completion code 2 (failed): one that finishes
// without setting a code reports failure, never success.
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "TagCompletionCodes.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class CDeviceError;
class CZVTimeZone;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;
class PasswordMasterKey;
class TaskQueueReq;
class TransactionHost;

// Levels of the driver log that channels and transactions write at.
enum DriverLogLevel : int {
    DriverLogChannelEvents = 6,     // connections, states, session changes
    DriverLogChannelDetail = 7,     // unsolicited data, routing
    DriverLogTransactions = 8,      // transaction results, device answers
    DriverLogFrames = 9,            // each request and reply
    DriverLogProtocol = 10,         // link protocol lines
    DriverLogEverything = 11,
};

class DRIVERKIT_API CChannelTrans {
public:
    // kind is the driver's own classification of the transaction, kept for it.
    CChannelTrans(TransactionHost& host, TagIdentification const& tag, int kind);
    virtual ~CChannelTrans();
    CChannelTrans(CChannelTrans const&) = delete;
    CChannelTrans& operator=(CChannelTrans const&) = delete;

    // True when the transaction may run while the channel is not connected
    // (it does not send, or it brings the connection up). The base: false.
    virtual bool CanExecuteWhenNotConnected();
    // The channel's request number of this run (each run takes the next).
    // False: the transaction is not sent and completes with its code. The
    // base: true.
    virtual bool BeginTransaction(unsigned int requestNumber);
    virtual void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // The request of the step left. The base does nothing.
    virtual void OnSendRequestFrameComplete(unsigned int step);
    virtual bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                                   unsigned int& consumed) = 0;
    // Whether a frame that came while the step waits is its reply. False:
    // the frame goes to the channel as unsolicited data and the step keeps
    // waiting, its reply time-out unchanged (for protocols whose replies
    // name their request, where a late or stray reply to another request
    // may come). The base: true.
    virtual bool IsReplyToRequest(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame);
    // The base: a reply time-out (2) asks for another try; any other reason
    // fails the transaction with communication failure (16).
    virtual bool ProcessReplyFailure(unsigned int step, int reason);
    // Called once when the transaction is finished, before its tag hears of
    // it. The base does nothing.
    virtual void CompleteTransaction();

    // Results.
    void SetCompletionCodeSuccess();
    // Fails with the code and a text (the text may be empty).
    void FailTransaction(uint8_t code, std::string const& text);
    void FailTransactionVA(uint8_t code, char const* format, va_list args) __attribute__((format(printf, 3, 0)));
    // Device error (13, or the code given) with the error's code and text.
    void FailTransactionBecauseOfDeviceError(CDeviceError const& error);
    void FailTransactionBecauseOfDeviceError(uint8_t code, CDeviceError const& error);
    // A reply that does not parse (12); the text at most 127 bytes.
    void FailTransactionBecauseOfReplyFormatError(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // A reply of the wrong length (12).
    void FailTransactionBecauseOfInvalidReplyLength(unsigned int received, unsigned int expected);

    uint8_t GetCompletionCode() const { return m_CompletionCode; }
    bool IsSuccess() const { return m_CompletionCode == TagCompletionSuccess; }
    std::string const& GetErrorText() const { return m_ErrorText; }
    // The device's own code of a device error; 0 otherwise.
    unsigned int GetDeviceErrorCode() const { return m_DeviceErrorCode; }

    TransactionHost& GetTransactionHost() const { return m_Host; }
    TagIdentification const& GetTagIdentification() const { return m_Tag; }
    int GetTransactionKind() const { return m_Kind; }
    // What the transaction does, for logs and reports ("Read 10 words ...").
    void SetTransactionName(std::string name) { m_Name = std::move(name); }
    std::string const& GetTransactionName() const { return m_Name; }

    // How long each step waits for its reply; 0 (the default): the
    // channel's reply time-out.
    void SetReplyTimeoutMS(int64_t milliseconds) { m_ReplyTimeoutMS = milliseconds < 0 ? 0 : milliseconds; }
    int64_t GetReplyTimeoutMS() const { return m_ReplyTimeoutMS; }

    // Set by the queue: the priority it was queued with and the request
    // number of its current run (0 before the first).
    int GetPriority() const { return m_Priority; }
    unsigned int GetRequestNumber() const { return m_RequestNumber; }

    CZVTimeZone const* GetDriverTimeZone() const;
    // The installation's password master key (null while there is none):
    // decrypt a stored password with it only while a request is built.
    PasswordMasterKey const* GetPasswordMasterKey() const;
    bool IsDriverLogLevelVerbose(int level) const;
    // A driver log line of the transaction's tag.
    void TransactionPrintLog(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));

private:
    friend class ChannelTransactionQueue;

    TransactionHost& m_Host;
    TagIdentification m_Tag;
    int m_Kind;
    std::string m_Name;
    uint8_t m_CompletionCode = TagCompletionFailed;
    unsigned int m_DeviceErrorCode = 0;
    std::string m_ErrorText;
    int m_Priority = 0;
    unsigned int m_RequestNumber = 0;
    int64_t m_ReplyTimeoutMS = 0;
};

// A transaction that completes a task request (a tag command) with its own
// code and text when it is finished. It holds a reference to the request and
// marks it associated, so the task leaves it open; a transaction deleted
// before it ran completes the request with its code as well.
class DRIVERKIT_API ChannelTransAssociatedWithTaskQueueReq : public CChannelTrans {
public:
    ChannelTransAssociatedWithTaskQueueReq(TransactionHost& host, TagIdentification const& tag, int kind,
                                           TaskQueueReq* request);
    ~ChannelTransAssociatedWithTaskQueueReq() override;

    void CompleteTransaction() override;
    TaskQueueReq* GetTaskQueueReq() const { return m_pRequest; }

private:
    void CompleteRequest();

    TaskQueueReq* m_pRequest;
};

// A transaction reading or writing an array of 16-bit words (registers).
class DRIVERKIT_API CChannelTransArrayOfWord : public ChannelTransAssociatedWithTaskQueueReq {
public:
    CChannelTransArrayOfWord(TransactionHost& host, TagIdentification const& tag, int kind, unsigned int count,
                             TaskQueueReq* request = nullptr);

    // Names the transaction "Read %u words from %s" / "Write %u words -> %s".
    void SetReadTransactionName(char const* addressText);
    void SetWriteTransactionName(char const* addressText);

    std::vector<uint16_t>& GetWords() { return m_Words; }
    std::vector<uint16_t> const& GetWords() const { return m_Words; }

private:
    std::vector<uint16_t> m_Words;
};

// A transaction reading or writing an array of bytes.
class DRIVERKIT_API CChannelTransArrayOfByte : public ChannelTransAssociatedWithTaskQueueReq {
public:
    CChannelTransArrayOfByte(TransactionHost& host, TagIdentification const& tag, int kind, unsigned int count,
                             TaskQueueReq* request = nullptr);

    // Names the transaction "Read %u bytes from %s" / "Write %u bytes -> %s".
    void SetReadTransactionName(char const* addressText);
    void SetWriteTransactionName(char const* addressText);

    std::vector<uint8_t>& GetBytes() { return m_Bytes; }
    std::vector<uint8_t> const& GetBytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

// The write of one bit or one word that a tag command asked for.
class DRIVERKIT_API CChannelTransTagCommandWriteBit : public ChannelTransAssociatedWithTaskQueueReq {
public:
    CChannelTransTagCommandWriteBit(TransactionHost& host, TagIdentification const& tag, int kind,
                                    TaskQueueReq* request, bool value)
        : ChannelTransAssociatedWithTaskQueueReq(host, tag, kind, request), m_bValue(value)
    {}
    bool GetValue() const { return m_bValue; }

private:
    bool m_bValue;
};

class DRIVERKIT_API CChannelTransTagCommandWriteWord : public ChannelTransAssociatedWithTaskQueueReq {
public:
    CChannelTransTagCommandWriteWord(TransactionHost& host, TagIdentification const& tag, int kind,
                                     TaskQueueReq* request, uint16_t value)
        : ChannelTransAssociatedWithTaskQueueReq(host, tag, kind, request), m_Value(value)
    {}
    uint16_t GetValue() const { return m_Value; }

private:
    uint16_t m_Value;
};
