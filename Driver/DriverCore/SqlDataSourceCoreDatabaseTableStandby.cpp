// The data-table source's part of the main/standby transfer: on the main it
// collects the tables the standby lacks something of and puts all their
// updates into one request; on the standby it hands each update to its
// table.
#include "SqlDataSourceCoreDatabaseTable.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "UserDefinedDataTable.h"
#include "ZVScopedLock.h"

#include <exception>

namespace {

constexpr uint32_t EndOfTables = 0xFFFFFFFF;

} // namespace

void SqlDataSourceCoreDatabaseTable::ReleaseTable::operator()(UserDefinedDataTable* table) const
{
    table->Release();
}

void SqlDataSourceCoreDatabaseTable::EndTransferRound()
{
    m_TransferTables.clear();
    m_nTransferPosition = 0;
    m_bTransferInProgress = false;
}

bool SqlDataSourceCoreDatabaseTable::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out)
{
    if (!m_bTransferInProgress) {
        CZVScopedLock lock(m_SourceLock);
        EndTransferRound();
        for (auto const& [id, entry] : m_Tables)
            if (entry.m_pTable != nullptr && entry.m_pTable->MainHasDataToTransfer()) {
                entry.m_pTable->AddRef();
                m_TransferTables.emplace_back(id, entry.m_pTable);
            }
        m_bTransferInProgress = !m_TransferTables.empty();
    }
    bool wrote = false;
    // The tables' own locks only: the source's is not held while an update
    // is written.
    for (; m_bTransferInProgress && m_nTransferPosition < m_TransferTables.size(); ++m_nTransferPosition) {
        auto const& [id, table] = m_TransferTables[m_nTransferPosition];
        {
            UserDefinedDataTableLock lock(*table);
            if (table->MainHasDataToTransfer()) {
                out << id;
                table->MainGetNextTransferRequest(version, out);
                wrote = true;
            }
        }
    }
    if (wrote) {
        out << EndOfTables;
        return true;
    }
    // The next call collects afresh.
    EndTransferRound();
    return false;
}

bool SqlDataSourceCoreDatabaseTable::MainProcessStandbyReply(COutputLog* log, unsigned short, CBinaryInput& in)
{
    try {
        for (;;) {
            uint32_t id = 0;
            in >> id;
            if (id == EndOfTables)
                return true;
            uint8_t processed = 0;
            in >> processed;
            if (UserDefinedDataTable* table = FindUserDefinedDataTable(id)) {
                table->MainProcessStandbyReply(processed != 0);
                table->Release();
            }
        }
    } catch (std::exception const& e) {
        if (log != nullptr)
            log->PrintError("MainProcessStandbyReply() - Exception %s", e.what());
        return false;
    }
}

void SqlDataSourceCoreDatabaseTable::MainResetTransferState()
{
    EndTransferRound();
    CZVScopedLock lock(m_SourceLock);
    for (auto const& [id, entry] : m_Tables)
        if (entry.m_pTable != nullptr)
            entry.m_pTable->MainResetTransferState();
}

bool SqlDataSourceCoreDatabaseTable::StandbyProcessUpdate(COutputLog* log, unsigned short version, CBinaryInput& in,
                                                          CBinaryOutput& reply)
{
    // Set while an id is in the reply without its result: the reply stays
    // whole however the request ends.
    bool open = false;
    bool ok = true;
    try {
        for (;;) {
            uint32_t id = 0;
            in >> id;
            if (id == EndOfTables)
                break;
            reply << id;
            open = true;
            UserDefinedDataTable* table = FindUserDefinedDataTable(id);
            if (table == nullptr) {
                UserDefinedDataTable::StandbySkipRequest(version, in);
                reply << uint8_t(0);
                open = false;
                continue;
            }
            int const result = table->StandbyProcessRequest(log, version, in, reply);
            if (result == UserDefinedDataTable::StandbyTableReplaced)
                ProcessDataTableNewMetadata(id, table);
            table->Release();
            if (result != UserDefinedDataTable::StandbyTableReplaced &&
                result != UserDefinedDataTable::StandbyChangesApplied &&
                result != UserDefinedDataTable::StandbyRecordSizeDiffers) {
                ok = false;
                break;
            }
            reply << uint8_t(result == UserDefinedDataTable::StandbyRecordSizeDiffers ? 0 : 1);
            open = false;
        }
    } catch (std::exception const& e) {
        if (log != nullptr)
            log->PrintError("StandbyProcessUpdate() - Exception %s", e.what());
        ok = false;
    }
    if (open)
        reply << uint8_t(0);
    reply << EndOfTables;
    return ok;
}
