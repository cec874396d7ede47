#pragma once

// The MELSEC transactions: reads and writes of words in requests of the
// device's maximum, the write of one bit, the polls (Ethernet and serial),
// the serial model query of auto-detection and the clock setting. Each
// combines a kit transaction with the serial and/or Ethernet framing.
#include "ChannelTrans.h"
#include "DataAddressRegsMelsec.h"
#include "MelsecDeviceIdentity.h"
#include "MelsecProtocolSerial.h"
#include "MelsecProtocolUDP.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDriverTaskClock;

// What the device knows of its PLC, copied into each transaction.
struct MelsecPLCParameters {
    uint32_t addressScheme = CMelsecDeviceIdentity::SchemeQnA;
    uint8_t plcType = 2;
    uint8_t station = 0;
    uint8_t pcNumber = 0xFF;
    bool qna = false;              // 3C/3E frames
    bool extendedCommands = false; // "QR"/"QW" in 1C frames
    uint32_t maxWordsPerRead = 64;
    uint32_t maxWordsPerWrite = 64;
};

// The MELSEC address forms inside a character area.
namespace MelsecAddressFrame {
// 1C: the type and the register in width characters (5, or 7 for QR/QW).
void PutAscii1C(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address, int width);
// 3C: 8 characters.
void PutAscii3C(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address);
// 1E: 6 bytes.
void PutBinary1E(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address);
// 3E: 4 bytes.
void PutBinary3E(IOTxFrameBuffer& frame, DataAddressRegsMelsec const& address);
} // namespace MelsecAddressFrame

// Reads, writes and bit writes: serial framing on a serial channel, else
// Ethernet; 3C/3E frames for a QnA/Q PLC, else 1C/1E. Device errors and
// replies too short for their head fail the transaction.
template <typename Base>
class CMelsecTransDataAccess : public Base, public CMelsecProtocolSerial, public CMelsecProtocolUDP {
public:
    template <typename... Args>
    CMelsecTransDataAccess(MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc, Args&&... args)
        : Base(std::forward<Args>(args)...), CMelsecProtocolSerial(protocol), m_PLC(plc)
    {}

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        if (IsSerial()) {
            if (SendsAcknowledgementNow())
                BuildSerialAsciiAck1C(step, m_PLC.station, m_PLC.pcNumber, frame, hints);
            else
                BuildSerialAsciiRequest(m_PLC.qna ? MelsecAsciiFrame3C : MelsecAsciiFrame1C, step, m_PLC.station,
                                        m_PLC.pcNumber, frame, hints);
        } else if (m_PLC.qna) {
            BuildUdpBinaryRequest3E(m_PLC.pcNumber, frame, hints);
        } else {
            BuildUdpBinaryRequest1E(Subheader1E(), m_PLC.pcNumber, frame, hints);
        }
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        bool const finished = IsSerial() ? ProcessSerialAsciiReply(frame) : ProcessUdpBinaryReply(frame);
        ++m_FramesProcessed;
        return finished;
    }

    MelsecPLCParameters const& GetPLCParameters() const { return m_PLC; }

protected:
    bool IsSerial() const { return m_SerialParameters.serial; }
    bool Is1CSerial() const { return IsSerial() && !m_PLC.qna; }
    // Frames handled so far (requests and acknowledgements).
    unsigned int GetFramesProcessed() const { return m_FramesProcessed; }
    // The next serial frame is the acknowledgement of a 1C reply.
    virtual bool SendsAcknowledgementNow() const { return false; }
    // The subheader of the next 1E request.
    virtual unsigned char Subheader1E() const = 0;

    bool ProcessSerialAsciiErrorResponse(CDeviceError const& error) override { return FailWith(error); }
    bool ProcessUdpBinaryErrorResponse(unsigned char, CDeviceError const& error) override { return FailWith(error); }
    bool ProcessMelsecMalformedReply(char const* what) override
    {
        this->FailTransactionBecauseOfReplyFormatError("%s", what);
        return true;
    }

    MelsecPLCParameters m_PLC;

private:
    bool FailWith(CDeviceError const& error)
    {
        this->FailTransactionBecauseOfDeviceError(error);
        return true;
    }

    unsigned int m_FramesProcessed = 0;
};

// Words from a start address, split into requests of the read or write
// maximum; each request covers start + maximum x index.
template <typename Base>
class CMelsecTransWords : public CMelsecTransDataAccess<Base> {
public:
    template <typename... Args>
    CMelsecTransWords(MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                      DataAddressRegsMelsec const& address, uint32_t maxPerRequest, Args&&... args)
        : CMelsecTransDataAccess<Base>(protocol, plc, std::forward<Args>(args)...), m_Start(address),
          m_MaxPerRequest(maxPerRequest)
    {}

    // Counts the requests; false (failed) when there is nothing to transfer.
    bool BeginTransaction(unsigned int requestNumber) override
    {
        unsigned int const count = static_cast<unsigned int>(this->GetWords().size());
        m_Index = 0;
        m_Requests = m_MaxPerRequest == 0 ? 0 : (count + m_MaxPerRequest - 1) / m_MaxPerRequest;
        if (m_Requests == 0) {
            this->FailTransaction(TagCompletionFailed, "No words to transfer");
            return false;
        }
        return Base::BeginTransaction(requestNumber);
    }
    unsigned int GetRequestCount() const { return m_Requests; }

protected:
    unsigned int RequestOffset() const { return m_Index * m_MaxPerRequest; }
    unsigned int RequestCount() const
    {
        unsigned int const size = static_cast<unsigned int>(this->GetWords().size());
        unsigned int const remaining = size > RequestOffset() ? size - RequestOffset() : 0;
        return remaining < m_MaxPerRequest ? remaining : m_MaxPerRequest;
    }
    DataAddressRegsMelsec RequestAddress() const
    {
        DataAddressRegsMelsec address(m_Start);
        address.AddWords(static_cast<int>(RequestOffset()));
        return address;
    }
    // Moves to the next request; true when none remains.
    bool NextRequest() { return ++m_Index >= m_Requests; }
    bool AllRequestsDone() const { return m_Index >= m_Requests; }

    DataAddressRegsMelsec m_Start;

private:
    uint32_t m_MaxPerRequest;
    unsigned int m_Requests = 0;
    unsigned int m_Index = 0;
};

class CMelsecTransReadWord : public CMelsecTransWords<CChannelTransArrayOfWord> {
public:
    CMelsecTransReadWord(TransactionHost& host, TagIdentification const& tag, MelsecProtocolParameters const& protocol,
                         MelsecPLCParameters const& plc, DataAddressRegsMelsec const& address, unsigned int count,
                         TaskQueueReq* request);

protected:
    bool SendsAcknowledgementNow() const override { return Is1CSerial() && GetFramesProcessed() % 2 == 1; }
    unsigned char Subheader1E() const override { return 0x01; }
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format, IOTxFrameBuffer& frame,
                                      MessageHintsSend& hints) override;
    bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) override;
    bool ProcessUdpBinaryNormalResponse(unsigned char subheader, IORxFrame const& data) override;
};

class CMelsecTransWriteWord : public CMelsecTransWords<CChannelTransArrayOfWord> {
public:
    CMelsecTransWriteWord(TransactionHost& host, TagIdentification const& tag,
                          MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                          DataAddressRegsMelsec const& address, unsigned int count, uint16_t const* words,
                          TaskQueueReq* request);

protected:
    unsigned char Subheader1E() const override { return 0x03; }
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format, IOTxFrameBuffer& frame,
                                      MessageHintsSend& hints) override;
    bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) override;
    bool ProcessUdpBinaryNormalResponse(unsigned char subheader, IORxFrame const& data) override;

private:
    bool RequestDone();
};

// Sets or clears one bit: a bit device is written directly (mode 0); a bit
// of a word register is read (mode 1), changed and written back (mode 2).
class CMelsecTransWriteBit : public CMelsecTransDataAccess<CChannelTransTagCommandWriteBit> {
public:
    enum Mode { WriteBit = 0, ReadWord = 1, WriteWord = 2 };

    CMelsecTransWriteBit(TransactionHost& host, TagIdentification const& tag, MelsecProtocolParameters const& protocol,
                         MelsecPLCParameters const& plc, DataAddressRegsMelsec const& address, bool value,
                         TaskQueueReq* request);

    // A bit device, or a bit 0-15 of a word register.
    static bool IsWritableBit(DataAddressRegs const& address);
    // Refuses a bit number beyond the word before anything is sent.
    bool BeginTransaction(unsigned int requestNumber) override;
    Mode GetMode() const { return m_Mode; }

protected:
    unsigned char Subheader1E() const override;
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format, IOTxFrameBuffer& frame,
                                      MessageHintsSend& hints) override;
    bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) override;
    bool ProcessUdpBinaryNormalResponse(unsigned char subheader, IORxFrame const& data) override;

private:
    bool ApplyBit(uint16_t word);

    DataAddressRegsMelsec m_Address;
    Mode m_Mode;
    uint16_t m_Word = 0;
};

// The communication check of a device: reads the model and keeps what it
// learnt in its identity.
class CMelsecTransPollDevice : public ChannelTransAssociatedWithTaskQueueReq {
public:
    CMelsecDeviceIdentity const& GetDeviceIdentity() const { return m_Identity; }
    bool GotNewDeviceIdentity() const { return m_bGotNewDeviceIdentity; }

protected:
    CMelsecTransPollDevice(TransactionHost& host, TagIdentification const& tag, MelsecPLCParameters const& plc,
                           TaskQueueReq* request);
    bool Succeed();

    MelsecPLCParameters m_PLC;
    CMelsecDeviceIdentity m_Identity;
    bool m_bGotNewDeviceIdentity = false;
};

// Ethernet: the 1E model-code read, then (for A and QnA/Q PLCs) the 3E
// read-CPU-model command. Device errors do not fail it: a PLC that answers
// is on line.
class MelsecTransPollDevice1E3E : public CMelsecTransPollDevice, public CMelsecProtocolUDP {
public:
    MelsecTransPollDevice1E3E(TransactionHost& host, TagIdentification const& tag, MelsecPLCParameters const& plc,
                              bool discover, TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format, IOTxFrameBuffer& frame,
                                      MessageHintsSend& hints) override;
    bool ProcessUdpBinaryErrorResponse(unsigned char subheader, CDeviceError const& error) override;
    bool ProcessUdpBinaryNormalResponse(unsigned char subheader, IORxFrame const& data) override;
    bool ProcessMelsecMalformedReply(char const* what) override;

private:
    int m_Step = 0;
};

// Serial: an FX by D8001/D8002, then PC (and PU for codes shared by several
// models); an A series by PC and PU; a QnA/Q by the read-CPU-model command
// when discovering, else by a loopback test. Each 1C reply with data is
// acknowledged.
class CMelsecTransPollDeviceSerial : public CMelsecTransPollDevice, public CMelsecProtocolSerial {
public:
    static constexpr int StepDone = 10;

    CMelsecTransPollDeviceSerial(TransactionHost& host, TagIdentification const& tag,
                                 MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                                 bool discover, TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    bool ProcessSerialAsciiErrorResponse(CDeviceError const& error) override;
    bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) override;
    bool ProcessMelsecMalformedReply(char const* what) override;

private:
    bool AfterStep();

    bool m_bDiscover;
    int m_Step = 0;
};

// The serial probe of auto-detection at one station: loopback, then the
// read-CPU-model command, then PC (and PU). Finds a device or not; a station
// that does not answer the loopback ends it without one. A probe has one try
// per request: when the read-CPU-model command goes unanswered (a CPU that
// only speaks 1C) the probe ends, and the next probe of the station asks
// without it.
class CMelsecTransSerialQueryModel : public CChannelTrans, public CMelsecProtocolSerial {
public:
    CMelsecTransSerialQueryModel(TransactionHost& host, TagIdentification const& tag,
                                 MelsecProtocolParameters const& protocol, uint8_t station, uint8_t pcNumber,
                                 bool askCPUModel = true);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;

    bool GetFoundDevice() const { return m_bFound; }
    // The station answered the loopback but not the read-CPU-model command.
    bool GetCPUModelUnanswered() const { return m_bCPUModelUnanswered; }
    CMelsecDeviceIdentity const& GetDeviceIdentity() const { return m_Identity; }

protected:
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    bool ProcessSerialAsciiErrorResponse(CDeviceError const& error) override;
    bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) override;
    // Rejected: the step decides what follows.
    bool ProcessMelsecMalformedReply(char const*) override { return false; }

private:
    bool Found();
    bool NotFound();

    uint8_t m_Station;
    uint8_t m_PCNumber;
    bool m_bAskCPUModel;
    bool m_bCPUModelUnanswered = false;
    int m_Step = 0;
    bool m_bFound = false;
    CMelsecDeviceIdentity m_Identity;
};

// Writes the current time into the PLC's clock registers: the clock bits
// off, the clock words written, the set request raised, the bits restored.
// FX: M8015 and D8013 (7 binary words); A series: M9025, M9028 and D9025;
// QnA/Q: SM210, SM213 and SD210 (4 BCD words each).
class CMelsecTransSetClock : public ChannelTransAssociatedWithTaskQueueReq {
public:
    // timeBase 1: local time in the driver's time zone; else UTC. clock:
    // where the time comes from (null: the system's clock).
    CMelsecTransSetClock(TransactionHost& host, TagIdentification const& tag, MelsecPLCParameters const& plc,
                         int timeBase, TaskQueueReq* request, CDriverTaskClock const* clock);

    bool BeginTransaction(unsigned int requestNumber) override;
    // The clock words of the current time in the PLC's format.
    std::vector<uint16_t> GetClockWords() const;
    int GetStep() const { return m_Step; }
    int GetStepCount() const { return m_StepCount; }

protected:
    bool IsQnA() const { return m_PLC.addressScheme != CMelsecDeviceIdentity::SchemeFX &&
                                m_PLC.addressScheme != CMelsecDeviceIdentity::SchemeA; }
    bool IsFX() const { return m_PLC.addressScheme == CMelsecDeviceIdentity::SchemeFX; }
    // The next step after a good reply; true when the last one is done.
    bool StepDone();
    bool FailWith(CDeviceError const& error);
    bool Malformed(char const* what);

    MelsecPLCParameters m_PLC;
    // FX: M8015 twice; A: M9025, M9028; QnA/Q: SM210, SM213.
    DataAddressRegsMelsec m_SetBit;
    DataAddressRegsMelsec m_OtherBit;
    DataAddressRegsMelsec m_ClockRegister;
    int m_TimeBase;
    int m_Step = 0;
    int m_StepCount = 3;

private:
    CDriverTaskClock const* m_pClock;
};

class CMelsecTransSetClockSerial : public CMelsecTransSetClock, public CMelsecProtocolSerial {
public:
    CMelsecTransSetClockSerial(TransactionHost& host, TagIdentification const& tag,
                               MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc, int timeBase,
                               TaskQueueReq* request, CDriverTaskClock const* clock = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                        MessageHintsSend& hints) override;
    bool ProcessSerialAsciiErrorResponse(CDeviceError const& error) override { return FailWith(error); }
    bool ProcessSerialAsciiNormalResponse(IORxFrame const&) override { return StepDone(); }
    bool ProcessMelsecMalformedReply(char const* what) override { return Malformed(what); }
};

class CMelsecTransSetClockEthernet : public CMelsecTransSetClock, public CMelsecProtocolUDP {
public:
    CMelsecTransSetClockEthernet(TransactionHost& host, TagIdentification const& tag,
                                 MelsecProtocolParameters const& protocol, MelsecPLCParameters const& plc,
                                 int timeBase, TaskQueueReq* request, CDriverTaskClock const* clock = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format, IOTxFrameBuffer& frame,
                                      MessageHintsSend& hints) override;
    bool ProcessUdpBinaryErrorResponse(unsigned char, CDeviceError const& error) override { return FailWith(error); }
    bool ProcessUdpBinaryNormalResponse(unsigned char, IORxFrame const&) override { return StepDone(); }
    bool ProcessMelsecMalformedReply(char const* what) override { return Malformed(what); }

private:
    unsigned char Subheader1E() const;
};
