#pragma once

// The DNP3 master's transactions. Each is queued on the transaction queue
// of the outstation's link and run by the channel task: BuildRequestFrame
// writes the object headers of the current step's request (the link protocol
// adds the application header from the send hints) and ProcessReplyFrame
// takes the object data of the response with its internal indications
// (received hint 3). A step that needs another request returns false there.
//
// Common reply rule: an error in the IIN fails the transaction with
// DNP3DeviceErrorIIN unless the step says otherwise; a parse problem fails
// it as the reply-format error "Reply offset %d: %s".
#include "ChannelTrans.h"
#include "DNP3DeviceAttr.h"
#include "DNP3ObjectParserOutput.h"
#include "Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDriverTaskClock;
class COutputLog;
class IORxFrame;

// The application function codes the master sends.
enum DNP3FunctionCode : uint8_t {
    DNP3FunctionRead = 1,
    DNP3FunctionWrite = 2,
    DNP3FunctionSelect = 3,
    DNP3FunctionOperate = 4,
    DNP3FunctionDirectOperate = 5,
    DNP3FunctionEnableUnsolicited = 20,
    DNP3FunctionDisableUnsolicited = 21,
    DNP3FunctionDelayMeasure = 23,
    DNP3FunctionOpenFile = 25,
    DNP3FunctionCloseFile = 26,
    DNP3FunctionAbortFile = 30,
    DNP3FunctionActivateConfig = 31,
};

// The common part: the outstation's address, the send hints, the IIN rule
// and the parse of a reply into the transaction.
class DNP3Trans : public ChannelTransAssociatedWithTaskQueueReq, public DNP3ObjectParserOutput {
public:
    // Send hint 0: an application request, or the link's request link status.
    static constexpr int MessageApplication = 1;
    static constexpr int MessageLinkStatus = 2;
    // Send hint 2: first and final fragment.
    static constexpr int ApplicationControl = 0xC0;

    DNP3Trans(TransactionHost& host, TagIdentification const& tag, int kind, uint16_t address,
              TaskQueueReq* request);

    uint16_t GetOutstationAddress() const { return m_Address; }

    // Fails the transaction as "Reply offset %d: %s" (the first problem's).
    void OnUnsupportedFeature(unsigned int offset, char const* text) override;

    // The hints of an application request of this outstation.
    void SetRequestHints(MessageHintsSend& hints, uint8_t function) const;

    // Little-endian writers of request fields.
    static void PutUint16(IOTxFrameBuffer& frame, uint16_t value);
    static void PutUint32(IOTxFrameBuffer& frame, uint32_t value);
    static void PutUint48(IOTxFrameBuffer& frame, uint64_t value);
    // Object header: group, variation, qualifier 0x06 (all objects).
    static void PutAllObjectsHeader(IOTxFrameBuffer& frame, uint8_t group, uint8_t variation);
    // One header 60/(class + 1)/0x06 per set bit 0-3 of the mask, in bit order.
    static void PutClassHeaders(IOTxFrameBuffer& frame, unsigned mask);

protected:
    // The frame emptied for a new request and the hints of the function.
    void StartRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints, uint8_t function);
    // True, with the transaction failed, when the reply's IIN reports an
    // error.
    bool FailOnIINError(MessageHintsReceive const& hints);
    // Parses the reply's objects into this output; false when the parse
    // failed (the transaction has failed with the problem).
    bool ParseReply(IORxFrame const& frame);
    // A log sink writing the lines of an object's Log... function to the
    // driver log at the transactions level.
    COutputLog& TransactionLog();

    uint16_t m_Address;
    bool m_bParseProblem = false;

private:
    class LogSink;
    std::unique_ptr<LogSink> m_pLog;

public:
    ~DNP3Trans() override;
};

// Request link status: checks that the outstation's link answers.
class DNP3TransPollDevice : public DNP3Trans {
public:
    DNP3TransPollDevice(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                        TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
};

// Brings an outstation on line: disable unsolicited, read the device
// attributes, integrity poll and, after a restart, clear the restart bit.
class DNP3TransRestartComm : public DNP3Trans {
public:
    enum Step { StepDisableUnsolicited = 1, StepDeviceAttributes, StepIntegrityPoll, StepClearRestart };

    DNP3TransRestartComm(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                         bool unsolicitedWanted, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    int GetStep() const { return m_Step; }
    DNP3DeviceAttr const& GetDeviceAttr() const { return m_DeviceAttr; }
    // The object data of the integrity poll's response.
    unsigned char const* GetIntegrityPollResults() const { return m_Integrity.data(); }
    unsigned int GetIntegrityPollResultsLength() const { return static_cast<unsigned int>(m_Integrity.size()); }
    bool OutstationNeedsTime() const { return m_bNeedsTime; }

private:
    bool m_bUnsolicitedWanted;
    int m_Step = StepDisableUnsolicited;
    DNP3DeviceAttr m_DeviceAttr;
    std::vector<unsigned char> m_Integrity;
    bool m_bNeedsTime = false;
};

// Reads the event data of classes 1-3 and the static data (class 0) named
// by the mask (bit n: class n).
class DNP3TransClassNDataPoll : public DNP3Trans {
public:
    DNP3TransClassNDataPoll(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                            unsigned classMask, TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    unsigned GetClassMask() const { return m_ClassMask; }
    uint16_t GetIIN() const { return m_IIN; }
    // The object data of the response, for the outstation to parse.
    std::vector<unsigned char> const& GetResponse() const { return m_Response; }

private:
    unsigned m_ClassMask;
    uint16_t m_IIN = 0;
    std::vector<unsigned char> m_Response;
};

// Disables, then enables, unsolicited responses: each request carries one
// header 60/(i + 1) for every set bit i (0-3) of its mask.
class DNP3TransEnableUnsolicited : public DNP3Trans {
public:
    enum Step { StepDisable = 1, StepEnable };

    DNP3TransEnableUnsolicited(TransactionHost& host, TagIdentification const& tag, uint16_t address,
                               unsigned enableMask, unsigned disableMask, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint16_t GetIIN() const { return m_IIN; }

private:
    unsigned m_EnableMask;
    unsigned m_DisableMask;
    int m_Step = StepEnable;
    uint16_t m_IIN = 0;
};

// Writes the outstation's clock: on a serial channel after a delay
// measurement, on TCP at once.
class DNP3TransSetClock : public DNP3Trans {
public:
    enum Step { StepDelayMeasure = 1, StepWrite };

    // clock: where the time written comes from (the system's by default).
    DNP3TransSetClock(TransactionHost& host, TagIdentification const& tag, uint16_t address, bool tcp,
                      TaskQueueReq* request = nullptr, CDriverTaskClock const* clock = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    // Milliseconds since 1970 (UTC) of the last write request built.
    uint64_t GetTimeWritten() const { return m_TimeWritten; }

private:
    bool m_bTcp;
    CDriverTaskClock const* m_pClock;
    int m_Step = StepWrite;
    uint64_t m_TimeWritten = 0;
};

// The steps of a control: select, then operate; or direct operate; then a
// read-back of the point.
enum DNP3ControlStep { DNP3ControlSelect = 1, DNP3ControlOperate, DNP3ControlDirectOperate, DNP3ControlReadBack };

// The select/operate (or direct operate) of one output block and the read
// of the point after it: what the binary and the analog controls share.
class DNP3TransControl : public DNP3Trans {
public:
    // blockName: how the reply's error names the block ("CROB", "AOB").
    DNP3TransControl(TransactionHost& host, TagIdentification const& tag, uint16_t address, bool direct,
                     char const* blockName, TaskQueueReq* request);

    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override;

    int GetStep() const { return m_Step; }
    // The value the outstation reported in the read-back (undefined before).
    CValue const& GetReadBackValue() const { return m_ReadBack; }

protected:
    // The first block of the reply's group and its status.
    void NoteBlock(uint8_t status);

    int m_Step;

private:
    char const* m_pBlockName;
    bool m_bBlockSeen = false;
    uint8_t m_BlockStatus = 0;
    CValue m_ReadBack;
};

// A binary output control (latch on / latch off) with its read-back.
class DNP3TransWriteBinary : public DNP3TransControl {
public:
    DNP3TransWriteBinary(TransactionHost& host, TagIdentification const& tag, uint16_t address, bool direct,
                         uint16_t index, bool value, TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void OnCROBValue(int group, int variation, int index, DNP3OutputCommandCROB const& crob) override;

    uint16_t GetIndex() const { return m_Index; }

private:
    uint16_t m_Index;
    bool m_bValue;
};

// An analog output control with its read-back; the object variation
// follows the value's type.
class DNP3TransWriteAnalog : public DNP3TransControl {
public:
    // The variation of group 41 for the value's type: 1 (DINT, UDINT,
    // DWORD), 2 (INT, UINT, WORD), 3 (REAL), 4 (LREAL); 0 for any other type.
    static uint8_t ObjectVariationFor(CValue const& value);
    // Refuses a value of another type before anything is queued: logs 1201
    // "Cannot write a '<type>' value to a 'AO'" into the request and sets
    // its code; false then.
    static bool CheckValueType(CValue const& value, TaskQueueReq* request);

    // The value must be of one of the eight types (CheckValueType).
    DNP3TransWriteAnalog(TransactionHost& host, TagIdentification const& tag, uint16_t address, bool direct,
                         uint16_t index, CValue const& value, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void OnAOBValue(int group, int variation, int index, CValue const& value, unsigned char status) override;

    uint8_t GetObjectVariation() const { return m_Variation; }
    uint16_t GetIndex() const { return m_Index; }

private:
    uint16_t m_Index;
    CValue m_Value;
    uint8_t m_Variation;
};

// Asks the outstation to activate a configuration: a file (type 0) or an
// octet string (type 1) naming it.
class DNP3TransActivateConfig : public DNP3Trans {
public:
    static constexpr int TypeFile = 0;
    static constexpr int TypeOctetString = 1;
    // The longest name of the octet-string form (its length is the variation).
    static constexpr size_t MaxOctetStringName = 255;

    // Refuses an octet-string name longer than 255 bytes before anything is
    // queued: logs "The configuration name is longer than 255 bytes." into
    // the request and sets its code; false then.
    static bool CheckName(int type, std::string const& name, TaskQueueReq* request);

    DNP3TransActivateConfig(TransactionHost& host, TagIdentification const& tag, uint16_t address, int type,
                            std::string const& name, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    void OnActivateConfigStatus(DNP3ActivateConfigStatus const* status) override;

    int GetActivationType() const { return m_Type; }
    std::string const& GetConfigurationName() const { return m_Name; }

private:
    int m_Type;
    std::string m_Name;
    bool m_bStatusSeen = false;
    bool m_bItemSeen = false;
    uint8_t m_FirstStatus = 0;
    std::string m_FirstText;
};
