#pragma once

// Alarm Get Metadata (type 36): what a client needs to show alarm and event
// records. Empty request; the reply is u16 format version 1, the event
// categories with the tag fields their records carry, then the alarm
// conditions the registered drivers can raise, in the client's language.
#include <cstdint>

#include "ClientReq.h"
#include "DataFormatSettings.h"

class SERVER_API CClientReqAlarmGetMetadata : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmGetMetadata;
    static constexpr uint16_t FormatVersion = 1;

    // One tag field of an event record: id, name, description, type code.
    struct TagField {
        uint32_t m_Id;
        char const* m_pName;
        char const* m_pDescription;
        uint8_t m_TypeCode;
    };
    // The fields of the categories whose events come from tags' alarms.
    static TagField const TagFields[9];

    explicit CClientReqAlarmGetMetadata(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CDataFormatSettings m_ClientSettings;
};
