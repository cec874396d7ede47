#include "ClientRequestFactory.h"

#include <cstdio>
#include <cstdlib>

#include "ClientReqBrowseTags.h"
#include "ClientReqDBIGetState.h"
#include "ClientReqDataSubscriptionDelete.h"
#include "ClientReqDataSubscriptionRead.h"
#include "ClientReqGetMetadata.h"
#include "ClientReqLoopback.h"
#include "ClientReqLoopbackVMValue.h"
#include "ClientReqLogoff.h"
#include "ClientReqLogon.h"
#include "ClientReqNegotiateVersion.h"
#include "ClientReqQueryClientAccess.h"
#include "ClientReqTestLink.h"
#include "ClientReqTestWorkQueue.h"
#include "ClientReqUpdateDataFormatSettings.h"
// Tag configuration, tag files and the password master key.
#include "ClientReqGetPasswordMasterKey.h"

namespace {

struct RequestTable {
    ClientRequestMetadata const* m_Entries[CClientRequestFactory::TableSize] {};

    // Each record at the slot of its type; CheckRequestFactoryTable verifies
    // the pairs.
    RequestTable()
    {
        m_Entries[1] = &CClientReqNegotiateVersion::g_ReqMetadata_NegotiateVersion;
        m_Entries[3] = &CClientReqLoopback::g_ReqMetadata_Loopback;
        m_Entries[4] = &CClientReqTestLink::g_ReqMetadata_TestLink;
        m_Entries[10] = &CClientReqTestWorkQueue::g_ReqMetadata_TestWorkQueue;
        m_Entries[59] = &CClientReqLoopbackVMValue::g_ReqMetadata_LoopbackVMValue;
        m_Entries[78] = &ClientReqUpdateDataFormatSettings::g_ReqMetadata_UpdateDataFormatSettings;
        // Logon, logoff and the client's access.
        m_Entries[57] = &CClientReqLogon::g_ReqMetadata_Logon;
        m_Entries[58] = &CClientReqLogoff::g_ReqMetadata_Logoff;
        m_Entries[70] = &CClientReqQueryClientAccess::g_ReqMetadata_QueryClientAccess;
        // Live data, tag browsing, database state and tag-type metadata.
        m_Entries[53] = &CClientReqDataSubscriptionRead::g_ReqMetadata_DataSubscriptionRead;
        m_Entries[54] = &CClientReqDataSubscriptionDelete::g_ReqMetadata_DataSubscriptionDelete;
        m_Entries[66] = &CClientReqBrowseTags::g_ReqMetadata_BrowseTags;
        m_Entries[6] = &CClientReqDBIGetState::g_ReqMetadata_DBIGetState;
        m_Entries[21] = &CClientReqGetMetadata::g_ReqMetadata_GetMetadata;
        // Tag configuration, tag files and the password master key.
        m_Entries[74] = &CClientReqGetPasswordMasterKey::g_ReqMetadata_GetPasswordMasterKey;
    }
};

// Built on first use: the records live in other translation units.
RequestTable const& Table()
{
    static RequestTable const table;
    return table;
}

} // namespace

void CClientRequestFactory::CheckRequestFactoryTable()
{
    RequestTable const& table = Table();
    for (unsigned idx = 0; idx < TableSize; ++idx) {
        ClientRequestMetadata const* pReqMetadata = table.m_Entries[idx];
        if (pReqMetadata != nullptr && pReqMetadata->m_RequestType != idx) {
            std::fprintf(stderr, "Assertion failed: pReqMetadata->m_RequestType == Idx (slot %u)\n", idx);
            std::abort();
        }
    }
}

ClientRequestMetadata const* CClientRequestFactory::GetMetadataForRequestType(uint16_t type)
{
    return type < TableSize ? Table().m_Entries[type] : nullptr;
}
