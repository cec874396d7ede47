#pragma once

// The five IDEC transactions: the poll (R N, then R S), reads and writes of
// bytes in parts of at most 200, the write of one bit and the clock setting.
// Each combines a kit transaction with the IDEC framing; each step gets 2
// tries before a reply time-out fails it.
#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "IdecMicroDeviceIdentity.h"
#include "IdecMicroProtocol.h"

#include <memory>

class CDriverTaskClock;

// The IDEC framing over a kit transaction: the frame is built and the reply
// read by the protocol, device errors and short replies fail the
// transaction, and a step is tried twice.
template <typename Base>
class CIdecMicroTrans : public Base, public CIdecMicroProtocol {
public:
    static constexpr unsigned int TriesPerStep = 2;

    template <typename... Args>
    CIdecMicroTrans(uint8_t deviceNumber, Args&&... args)
        : Base(std::forward<Args>(args)...), CIdecMicroProtocol(deviceNumber)
    {}

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        if (step != m_Step || m_Sends == 0) {
            m_Step = step;
            m_Sends = 0;
        }
        ++m_Sends;
        BuildIdecMicroRequest(frame, hints);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                           unsigned int&) override
    {
        return ProcessIdecMicroReply(frame);
    }
    bool ProcessReplyFailure(unsigned int step, int reason) override
    {
        if (reason == 2 && m_Sends < TriesPerStep)
            return false;
        if (reason == 2) {
            this->FailTransaction(TagCompletionNoResponse, "No response");
            return true;
        }
        return Base::ProcessReplyFailure(step, reason);
    }
    void ProcessErrorResponse(CDeviceError const& error) override
    {
        this->FailTransactionBecauseOfDeviceError(error);
    }
    void ProcessReplyFormatError(std::string const& text) override
    {
        this->FailTransactionBecauseOfReplyFormatError("%s", text.c_str());
    }

private:
    unsigned int m_Step = 0;
    unsigned int m_Sends = 0;
};

// R N (the system program version), then R S (the CPU identity).
class CIdecMicroTransPollPLC : public CIdecMicroTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    CIdecMicroTransPollPLC(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                           TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessResponse(std::span<uint8_t const> data) override;

    CIdecMicroDeviceIdentity const& GetIdentity() const { return m_Identity; }
    uint16_t GetSystemProgramVersion() const { return m_SystemProgramVersion; }

private:
    int m_Round = 1;
    uint16_t m_SystemProgramVersion = 0;
    CIdecMicroDeviceIdentity m_Identity;
};

// Reads or writes count bytes from an address, in parts of at most 200.
class CIdecMicroTransBytes : public CIdecMicroTrans<CChannelTransArrayOfByte> {
public:
    static constexpr unsigned int MaxPartBytes = 200;

    CIdecMicroTransBytes(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                         DataAddressRegs const& address, unsigned int count, TaskQueueReq* request);

    // Counts the parts; false (failed) for nothing to transfer.
    bool BeginTransaction(unsigned int requestNumber) override;
    unsigned int GetPartCount() const { return m_Parts; }

protected:
    // 'R' or 'W', the operand of this part's first byte, its byte count.
    void PutPartHeader(IOTxFrameBuffer& frame, char command) const;
    unsigned int PartOffset() const { return m_Part * MaxPartBytes; }
    unsigned int PartLength() const;
    // Moves to the next part; true when that was the last.
    bool NextPart() { return ++m_Part >= m_Parts; }

private:
    std::unique_ptr<DataAddressRegs> m_pAddress;
    unsigned int m_Part = 0;
    unsigned int m_Parts = 0;
};

class CIdecMicroTransReadBytes : public CIdecMicroTransBytes {
public:
    CIdecMicroTransReadBytes(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                             DataAddressRegs const& address, unsigned int count, TaskQueueReq* request);

    void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessResponse(std::span<uint8_t const> data) override;
};

class CIdecMicroTransWriteBytes : public CIdecMicroTransBytes {
public:
    CIdecMicroTransWriteBytes(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                              DataAddressRegs const& address, unsigned int count, uint8_t const* bytes,
                              TaskQueueReq* request);

    void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessResponse(std::span<uint8_t const> data) override;
};

// Sets or clears one bit of an I, Q or M operand.
class CIdecMicroTransWriteBit : public CIdecMicroTrans<CChannelTransTagCommandWriteBit> {
public:
    CIdecMicroTransWriteBit(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                            DataAddressRegs const& address, bool value, TaskQueueReq* request);

    void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessResponse(std::span<uint8_t const> data) override;

private:
    std::unique_ptr<DataAddressRegs> m_pAddress;
};

// Writes the current time into the PLC's calendar: year - 2000, month, day,
// day of week (0 Sunday), hour, minute, second, from the clock when the
// request is built; timeKind 1 converts to the driver's time zone first.
class CIdecMicroTransSetClock : public CIdecMicroTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    // clock: where the time comes from (null: the system's UTC clock).
    CIdecMicroTransSetClock(TransactionHost& host, TagIdentification const& tag, uint8_t deviceNumber,
                            TaskQueueReq* request, int timeKind, CDriverTaskClock const* clock);

    void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessResponse(std::span<uint8_t const> data) override;

private:
    int m_TimeKind;
    CDriverTaskClock const* m_pClock;
};
