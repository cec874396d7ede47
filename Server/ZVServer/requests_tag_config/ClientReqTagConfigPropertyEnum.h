#pragma once

// Tag Config Property Enum (type 34): the values a client may choose for one
// configuration property of a tag. Request: tag name (at most 254), property
// name (at most 32), above link version 10 a reference filter, the value
// being edited (at most 254), the enum kind (u8). The database answers
// reference lists, reference paths and the I/O item name's address types
// itself; every other question goes to the tag's task, and the reply waits
// for its completion. Reply: result code (0 answered, 1 refused, 2 pending,
// 5 tag not found), error text, then for kind 2 the validation type and the
// address scheme type (u8 each), for every other kind the enumeration.
#include <cstdint>
#include <string>

#include "ClientReq.h"
#include "TagPropertyEnumeration.h"
#include "ZVTagReferenceFilter.h"

class SERVER_API ClientReqTagConfigPropertyEnum : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagConfigPropertyEnum;
    // The kind that asks for the address types of an I/O item name.
    static constexpr uint8_t AddressTypesKind = 2;

    explicit ClientReqTagConfigPropertyEnum(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool SetAsyncReply(std::string const& tagName, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    std::string m_TagName;
    std::string m_PropertyName;
    CZVTagReferenceFilter m_Filter;
    std::string m_PropertyValue;
    uint8_t m_EnumKind = AddressTypesKind;
    uint8_t m_ResultCode = 2;
    std::string m_ErrorText;
    uint8_t m_ValidationType = 0;
    uint8_t m_AddressSchemeType = 0;
    CTagPropertyEnumeration m_Enumeration;
};
