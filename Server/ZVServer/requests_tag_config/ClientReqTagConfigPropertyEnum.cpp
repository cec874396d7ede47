/*
 * Answers which values a property may take, either at once or later. ProcessRequest asks the
 * database; an immediate answer goes out through BuildClientReply, while a pending one leaves the
 * request incomplete until SetAsyncReply brings the result. Both ways fill the same members and
 * use the same BuildClientReply, so the client sees one layout.
 */
#include "ClientReqTagConfigPropertyEnum.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientReqTag.h"
#include "Database.h"
#include "ErrorLog.h"
#include "TagRequestCallback.h"
#include "TaskQueueReq.h"

ClientRequestMetadata const ClientReqTagConfigPropertyEnum::g_ReqMetadata_TagConfigPropertyEnum = {
    "Tag Config Property Enum", 34, 65536, &ClientReqTagConfigPropertyEnum::Create};

ClientReqTagConfigPropertyEnum::ClientReqTagConfigPropertyEnum(CClientLink* link)
    : CClientReqAsync(g_ReqMetadata_TagConfigPropertyEnum, link)
{
}

CClientReq* ClientReqTagConfigPropertyEnum::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagConfigPropertyEnum(link);
}

void ClientReqTagConfigPropertyEnum::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWString(ClientReqTag::MaxTagNameLength, m_TagName);
    in.ReadWString(ClientReqTag::MaxPropertyNameLength, m_PropertyName);
    // The filter sits between two strings, so reading it for link version 10 or below would
    // consume the bytes of the property value.
    if (m_LinkVersion > 10)
        m_Filter.LoadFilter(m_LinkVersion, in);
    in.ReadWString(ClientReqTag::MaxTagNameLength, m_PropertyValue);
    in >> m_EnumKind;
}

ClientRequestResult ClientReqTagConfigPropertyEnum::ProcessRequest()
{
    if (m_pTagDatabase == nullptr) {
        m_ResultCode = CDatabase::EnumFailed;
        return ClientRequestComplete;
    }
    CErrorLogToString errors(m_ClientAccessContext.GetClientLocale());
    // The completion comes back to this link through the TCP server.
    TagRequestCallbackArg const argument {m_pTcpServer, m_LinkId, m_RequestId};
    m_pTagDatabase->GetTagConfigPropEnum(m_ClientAccessContext, m_TagName, m_PropertyName, m_Filter, m_PropertyValue,
                                         m_EnumKind, m_ValidationType, m_AddressSchemeType, m_Enumeration,
                                         m_ResultCode, errors, m_pTagRequestCallback, argument);
    // On a pending result the local error log is dropped; the error text then comes from
    // SetAsyncReply. The callback argument names the link and request by id and holds no pointer
    // to this object.
    if (m_ResultCode == CDatabase::EnumPending)
        return ClientRequestIncomplete;
    m_ErrorText = errors.GetErrorLog();
    return ClientRequestComplete;
}

bool ClientReqTagConfigPropertyEnum::SetAsyncReply(std::string const&, uint8_t completionCode,
                                                   std::string const& errorText, TaskQueueReq* request)
{
    m_ResultCode = completionCode;
    m_ErrorText = errorText;
    // The cast gives null for a null request or one of another type. The code and error text are
    // still replied, with the type and enumeration members left as they were.
    if (auto* question = dynamic_cast<TaskQueueReqTagGetPropertyEnum*>(request)) {
        m_ValidationType = static_cast<uint8_t>(question->GetValidationType());
        m_AddressSchemeType = static_cast<uint8_t>(question->GetAddressSchemeType());
        // The enumeration is moved out, so the request's own copy should not be relied on
        // afterwards.
        m_Enumeration = std::move(question->GetEnumeration());
    }
    // Clearing first keeps anything already in the buffer from preceding this reply.
    m_ReplyBuffer.Clear();
    BuildClientReply(m_ReplyBuffer);
    return true;
}

bool ClientReqTagConfigPropertyEnum::BuildClientReply(CBinaryOutput& out)
{
    out << m_ResultCode << m_ErrorText;
    // The kind the client sent decides the layout, not the result code, so a failed request of
    // kind 2 still carries both type bytes.
    if (m_EnumKind == AddressTypesKind)
        out << m_ValidationType << m_AddressSchemeType;
    else
        m_Enumeration.SaveEnumeration(m_LinkVersion, out);
    return true;
}
