#pragma once

// The Logix tag services, each an unconnected CIP request by symbolic path:
// Read Tag (0x4C, continued with Read Tag Fragmented 0x52 from the bytes
// received while the controller says more follow), Write Tag (0x4D, or
// Write Tag Fragmented 0x53 in parts when the request would pass 240
// bytes), and the controller clock (Set_Attribute_List of the wall-clock
// object).
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyTransCIP.h"
#include "ChannelTrans.h"
#include "DataAddressABLogixTag.h"

#include <cstdint>
#include <vector>

class AllenBradleyTransLogixReadTagService : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    // The value bytes collected from fragments are bounded.
    static constexpr unsigned int MaxValueBytes = 64 * 1024;

    AllenBradleyTransLogixReadTagService(TransactionHost& host, TagIdentification const& tag,
                                         AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                         TaskQueueReq* request, DataAddressABLogixTag const& address,
                                         AllenBradleyLogixTypeInfo const& type);

    std::vector<uint8_t> const& GetData() const { return m_Data; }
    DataAddressABLogixTag const& GetAddress() const { return m_Address; }

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;

private:
    DataAddressABLogixTag m_Address;
    AllenBradleyLogixTypeInfo m_Type;
    std::vector<uint8_t> m_Path;
    std::vector<uint8_t> m_Data;
    bool m_bFragmented = false;
};

class AllenBradleyTransLogixWriteTagService : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    static constexpr unsigned int MaxRequestBytes = 240;
    static constexpr unsigned int FragmentedFrom = 241;

    AllenBradleyTransLogixWriteTagService(TransactionHost& host, TagIdentification const& tag,
                                          AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                          TaskQueueReq* request, DataAddressABLogixTag const& address,
                                          uint16_t elementCount, AllenBradleyLogixTypeInfo const& type,
                                          std::vector<uint8_t> data);

    // Fails (not sent) when the path leaves no room for data in a request.
    bool BeginTransaction(unsigned int requestNumber) override;

    // Bytes of a request besides the data: the path and the fixed fields.
    unsigned int GetOverhead() const;
    bool IsFragmented() const { return GetOverhead() + m_Data.size() >= FragmentedFrom; }
    DataAddressABLogixTag const& GetAddress() const { return m_Address; }

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;

private:
    unsigned int GetPartSize() const;

    DataAddressABLogixTag m_Address;
    uint16_t m_ElementCount;
    AllenBradleyLogixTypeInfo m_Type;
    std::vector<uint8_t> m_Path;
    std::vector<uint8_t> m_Data;
    uint32_t m_Offset = 0;
    uint32_t m_Sent = 0;
};

class AllenBradleyTransLogixSetClock : public AllenBradleyTransCIP<ChannelTransAssociatedWithTaskQueueReq> {
public:
    AllenBradleyTransLogixSetClock(TransactionHost& host, TagIdentification const& tag,
                                   AllenBradleyProtocolParameters const& parameters, CAllenBradleyTNS& tns,
                                   TaskQueueReq* request, bool localTime);

    // The request for the time in microseconds since 1970-01-01 00:00.
    static void BuildSetClockRequest(IOTxFrameBuffer& frame, long long microseconds);

protected:
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) override;

private:
    bool m_bLocalTime;
};
