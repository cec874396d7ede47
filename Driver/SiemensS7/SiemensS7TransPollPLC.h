#pragma once

// Identification: finds out what PLC answers and its model text. Method 1
// reads the S7-200 model number (only an S7-200 or a Logo! answers it),
// method 2 reads SZL 0x0111 index 1 (the module identification of the
// S7-300/400/1200/1500), method 3 reads one input byte and only shows that
// a PLC answers. Automatic polling (method 0) starts with 1 and moves on to
// 2, and to 3 when the SZL read is not answered, within one transaction.
#include "SiemensS7Transaction.h"

#include <string>

class SiemensS7TransPollPLC : public SiemensS7Transaction<ChannelTransAssociatedWithTaskQueueReq> {
public:
    enum PollMethod : int { PollAutomatic = 0, PollS7200Model = 1, PollSZL = 2, PollSimple = 3 };
    static constexpr unsigned int ModelFieldSize = 48;

    SiemensS7TransPollPLC(TransactionHost& host, TagIdentification const& tag,
                          PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                          int pollMethod, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    // No reply to the SZL read: the simple method follows.
    bool ProcessReplyFailure(unsigned int step, int reason) override;

    std::string const& GetPLCModelName() const { return m_Model; }
    bool GetIsS7200CPU() const { return m_bIsS7200; }
    // The method in use when the transaction finished.
    int GetSuccessfulPollMethod() const { return m_Method; }

protected:
    uint8_t GetPDUType() const override { return m_Method == PollSZL ? PDUTypeUserData : PDUTypeJob; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer& frame) override;
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;
    bool ProcessReplyPDUError(uint8_t completionCode, CDeviceError const& error) override;

private:
    // Copies the model text (at most the field's size, up to a NUL) and
    // removes trailing white space.
    void SetModel(std::string text);
    bool ReadModel(IORxFrame const& data, unsigned int offset);

    int m_ConstructedMethod;
    int m_Method = PollS7200Model;
    bool m_bIsS7200 = false;
    // Header errors in method 1 so far: one is tried again, the next moves
    // on to method 2.
    int m_S7200HeaderErrors = 0;
    std::string m_Model;
};
