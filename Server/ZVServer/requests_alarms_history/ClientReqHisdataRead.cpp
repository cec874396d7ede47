/*
 * Runs a batch of history reads. Request i, processor i and reply item i belong together, and the
 * shared index ties the three methods to each other. ProcessRequest first gives each processor its
 * table under the index's lock, then does the reads without that lock, so long reads do not hold
 * up other users of the index. BuildClientReply writes the results the processors hold.
 */
#include "ClientReqHisdataRead.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "ZVScopedLock.h"

ClientRequestMetadata const CClientReqHisdataRead::g_ReqMetadata_HisdataRead = {"Hisdata Read", 51, MaxBodySize,
                                                                               &CClientReqHisdataRead::Create};

CClientReqHisdataRead::CClientReqHisdataRead(CClientLink* link) : CClientReq(g_ReqMetadata_HisdataRead, link) {}

// Defined here because the header only forward-declares HistoricDataReadProcessor, and destroying
// the unique_ptrs needs the full type.
CClientReqHisdataRead::~CClientReqHisdataRead() = default;

CClientReq* CClientReqHisdataRead::Create(CClientLink* link, uint16_t)
{
    return new CClientReqHisdataRead(link);
}

void CClientReqHisdataRead::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint32_t count = 0;
    in >> count;
    // The limit is checked before anything is stored: 4,095 items pass, 4,096 throw.
    if (count > MaxReadRequests)
        throw std::length_error("too many items");
    // Grown as requests arrive: a count the body cannot hold ends at its end.
    for (uint32_t i = 0; i < count; ++i) {
        m_Requests.emplace_back();
        m_Requests.back().LoadReadRequest(m_LinkVersion, in);
    }
}

ClientRequestResult CClientReqHisdataRead::ProcessRequest()
{
    // One processor per request is made before the database is tested, because BuildClientReply
    // dereferences m_Processors[i] for every request, even when there is no tag database and no
    // read was done.
    m_Processors.clear();
    for (size_t i = 0; i < m_Requests.size(); ++i)
        m_Processors.push_back(std::make_unique<HistoricDataReadProcessor>());
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CHistoricDataIndex& index = m_pTagDatabase->GetHistoricDataStore().GetIndex();
    {
        // Every table is found in one state of the index.
        CZVScopedLock lock(index.GetHistoricCS());
        for (size_t i = 0; i < m_Requests.size(); ++i)
            m_Processors[i]->SetHistoricDataTableFromHistoricId(index, m_Requests[i].GetServerHistoricId());
    }
    // Outside the index's lock: each read holds its table's read lock only.
    for (size_t i = 0; i < m_Requests.size(); ++i)
        if (m_Processors[i]->IsValidHistoricData())
            m_Processors[i]->ProcessOpcHdaClassicRequest(m_Requests[i]);
    return ClientRequestComplete;
}

bool CClientReqHisdataRead::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Requests.size());
    for (size_t i = 0; i < m_Requests.size(); ++i) {
        HistoricDataReadProcessor const& processor = *m_Processors[i];
        bool const valid = processor.IsValidHistoricData();
        out << m_Requests[i].GetCallIndex() << valid;
        // An item without a table ends after its call index and false, so the reader must not
        // expect counts or records for it.
        if (!valid)
            continue;
        HistoricDataReadProcessor::MultiMapOfHistoricDataRecord const& results = processor.GetResults();
        out << processor.GetAvailableRecordCount() << static_cast<uint32_t>(results.size());
        // The results are sorted by ascending key, so a reverse read just walks them from the end:
        // keys 10, 20, 30 go out as 30, 20, 10.
        if (m_Requests[i].IsReadReverse())
            for (auto record = results.rbegin(); record != results.rend(); ++record)
                record->second.SaveDataRecord(m_LinkVersion, out);
        else
            for (auto const& record : results)
                record.second.SaveDataRecord(m_LinkVersion, out);
    }
    return true;
}
