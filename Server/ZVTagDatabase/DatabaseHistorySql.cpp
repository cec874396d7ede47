// The database's side of the history SQL tables: keeping their catalog in
// step with the history index.
#include "Database.h"

#include "OutputLog.h"
#include "SqlDataSourceHistoricData.h"


void CDatabase::HandleChangeInHistoricDataIndex()
{
    uint32_t const number = m_HistoricDataStore.GetIndex().GetChangeNumber();
    if (number == m_HistoricDataIndexChangeNumber)
        return;
    PrintLog("Regenerate historic data SQL metadata...");
    if (m_pHistoricDataSource != nullptr)
        m_pHistoricDataSource->RegenerateMetadata();
    m_HistoricDataIndexChangeNumber = number;
}
