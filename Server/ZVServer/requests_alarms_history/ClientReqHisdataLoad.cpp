/*
 * Replaces a tag's stored history in two phases. ReadClientRequest checks the limits and converts
 * each value into a history record, keeping records and times in parallel buffers, without
 * touching the store. ProcessRequest checks the database, the client's right and the type, and
 * only then erases the old history and writes the buffers. A refusal at one of those checks
 * therefore leaves the old records in place.
 */
#include "ClientReqHisdataLoad.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "ClientLink.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfigurationAndData.h"
#include "Value.h"
#include "ValueType.h"
#include "ZVTimestamp.h"

ClientRequestMetadata const CClientReqHisdataLoad::g_ReqMetadata_HisdataLoad = {"Hisdata Load", 52, MaxBodySize,
                                                                               &CClientReqHisdataLoad::Create};

CClientReqHisdataLoad::CClientReqHisdataLoad(CClientLink* link) : CClientReq(g_ReqMetadata_HisdataLoad, link) {}

CClientReq* CClientReqHisdataLoad::Create(CClientLink* link, uint16_t)
{
    return new CClientReqHisdataLoad(link);
}

void CClientReqHisdataLoad::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWString(MaxTagNameLength, m_TagName);
    uint8_t type = 0;
    in >> type;
    m_Type = static_cast<ElementaryType>(type);
    // The byte comes from the client and need not be an elementary type, so it is checked before a
    // value is converted with it.
    if (!CValueType(m_Type).IsTypeOf(ET_ANY_ELEMENTARY))
        throw std::invalid_argument("invalid data type");
    uint32_t count = 0;
    in >> count;
    if (count > MaxValues)
        throw std::length_error("too many VQT values");
    std::vector<unsigned char> record;
    CValue value;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t quality = 0;
        CZVTimestamp time;
        // Value, quality and time are all read before the conversion is tried, so a value that is
        // left out does not put the stream out of step for the next one.
        value.LoadValue(m_LinkVersion, in);
        in >> quality >> time;
        // Converted at once: the records take less room than the values.
        if (!CHistoricDataIndex::HistoricDataRecordFromVQT(m_Type, value, quality, time.GetValue(), record)) {
            ++m_nUnconverted;
            continue;
        }
        // Both buffers grow together, once per converted value: ProcessRequest finds the record
        // length and each record's place from their sizes.
        m_Records.insert(m_Records.end(), record.begin(), record.end());
        m_Times.push_back(time.GetValue());
    }
}

bool CClientReqHisdataLoad::MayReplaceHistory() const
{
    uint8_t zone = 0;
    {
        // The tag is used under the lock only; its zone is copied out, so the rights check runs
        // after the lock is released.
        CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
        if (CDatabaseTag* tag = m_pTagDatabase->FindTagByFullName(m_TagName))
            zone = tag->GetTagConfigurationAndData().GetUserRightsZone();
    }
    return m_pLink->GetClientAccessContext().m_Rights.HasPrivilege(zone, CSecuritySettingsAccessRights::Configure);
}

ClientRequestResult CClientReqHisdataLoad::ProcessRequest()
{
    // Must come before MayReplaceHistory, which uses m_pTagDatabase unchecked.
    if (m_pTagDatabase == nullptr) {
        m_pLink->ReportProtocolError("Hisdata Load of '%s': no tag database", m_TagName.c_str());
        return ClientRequestFailure;
    }
    if (!MayReplaceHistory()) {
        m_pLink->ReportProtocolError("Hisdata Load of '%s' refused: the client lacks the Configure right in the "
                                     "tag's zone",
                                     m_TagName.c_str());
        return ClientRequestFailure;
    }
    CHistoricDataStore& store = m_pTagDatabase->GetHistoricDataStore();
    uint32_t id = 0;
    // Comes after the rights check, so a refused client does not get as far as adding a history
    // for the name.
    CHistoricDataTable* const table = store.GetIndex().AddHistoricTag(m_TagName, m_Type, id);
    if (table == nullptr) {
        m_pLink->ReportProtocolError("Hisdata Load of '%s': history cannot keep values of type %s",
                                     m_TagName.c_str(), CValueType::GetTypeName(m_Type, false));
        return ClientRequestFailure;
    }
    if (m_nUnconverted != 0)
        PrintError("Hisdata Load of '%s': %u values do not convert to %s and are left out", m_TagName.c_str(),
                   static_cast<unsigned>(m_nUnconverted), CValueType::GetTypeName(m_Type, false));
    // The point of no return. A request with no values, or with none that convert, leaves the
    // history empty.
    table->DeleteAll();
    // Relies on all records of the type having one length: 3 times and 24 bytes give 8, so record
    // 2 starts at byte 16. The test for empty avoids a division by zero.
    size_t const size = m_Times.empty() ? 0 : m_Records.size() / m_Times.size();
    for (size_t i = 0; i < m_Times.size(); ++i)
        table->WriteNewRecord(m_Times[i], m_Records.data() + i * size);
    // Gives back the table obtained from AddHistoricTag; it must not be used after this.
    table->Release();
    store.FlushHistoricDataNow();
    return ClientRequestComplete;
}

bool CClientReqHisdataLoad::BuildClientReply(CBinaryOutput&)
{
    return true;
}
