// The data-table source's part of the main/standby transfer: on the main it
// collects the tables the standby lacks something of and puts all their
// updates into one request, then, within the same transfer, sends whole each
// table the standby could not apply; on the standby it hands each update to
// its table, each framed with its length so that one table that cannot be
// applied leaves the others theirs.
#include "SqlDataSourceCoreDatabaseTable.h"

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "InputBytesLeft.h"
#include "OutputLog.h"
#include "UserDefinedDataTable.h"
#include "ZVScopedLock.h"

#include <exception>
#include <set>
#include <vector>

namespace {

constexpr uint32_t EndOfTables = 0xFFFFFFFF;

} // namespace

void SqlDataSourceCoreDatabaseTable::ReleaseTable::operator()(UserDefinedDataTable* table) const
{
    table->Release();
}

void SqlDataSourceCoreDatabaseTable::MainBeginTransfer()
{
    m_bFirstRequestOfTransfer = true;
    m_SentTables.clear();
    m_SendAgain.clear();
    m_Refusals.clear();
}

bool SqlDataSourceCoreDatabaseTable::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out,
                                                               std::function<bool(uint32_t)> const& onStandby)
{
    // The tables of this request, each with a reference of its own: the
    // source's lock is not held while an update is written, only the
    // table's.
    std::vector<std::pair<uint32_t, std::unique_ptr<UserDefinedDataTable, ReleaseTable>>> tables;
    {
        CZVScopedLock lock(m_SourceLock);
        for (auto const& [id, entry] : m_Tables) {
            if (entry.m_pTable == nullptr)
                continue;
            bool const wanted = m_bFirstRequestOfTransfer ? entry.m_pTable->MainHasDataToTransfer()
                                                          : m_SendAgain.count(id) != 0;
            if (!wanted)
                continue;
            entry.m_pTable->AddRef();
            tables.emplace_back(id, entry.m_pTable);
        }
    }
    m_bFirstRequestOfTransfer = false;
    m_SendAgain.clear();
    m_SentTables.clear();
    for (auto const& [id, table] : tables) {
        // Asked outside the source's lock: the answer takes the tag tree's.
        if (onStandby && m_OnStandby.count(id) == 0 && !onStandby(id))
            continue;
        BinaryOutputBuffer update(BinaryStringLength7Bit);
        {
            UserDefinedDataTableLock lock(*table);
            if (!table->MainHasDataToTransfer())
                continue;
            table->MainGetNextTransferRequest(version, update);
        }
        out << id << static_cast<uint32_t>(update.GetTotalDataSize());
        update.CopyAllDataToBinaryOutput(out);
        m_SentTables.push_back(id);
    }
    if (m_SentTables.empty())
        return false;
    out << EndOfTables;
    return true;
}

SqlDataSourceCoreDatabaseTable::StandbyReplyOutcome
SqlDataSourceCoreDatabaseTable::MainProcessStandbyReply(COutputLog* log, unsigned short, CBinaryInput& in)
{
    std::set<uint32_t> unanswered(m_SentTables.begin(), m_SentTables.end());
    m_SentTables.clear();
    bool malformed = false;
    try {
        for (;;) {
            uint32_t id = 0;
            in >> id;
            if (id == EndOfTables)
                break;
            uint8_t processed = 0;
            in >> processed;
            if (unanswered.erase(id) == 0)
                continue;
            if (processed != 0) {
                m_OnStandby.insert(id);
                if (UserDefinedDataTable* table = FindUserDefinedDataTable(id)) {
                    table->MainProcessStandbyReply(true);
                    table->Release();
                }
            } else {
                m_OnStandby.erase(id);
                m_SendAgain.insert(id);
            }
        }
    } catch (std::exception const& e) {
        if (log != nullptr)
            log->PrintError("MainProcessStandbyReply() - Exception %s", e.what());
        malformed = true;
    }
    // A table the reply does not answer may not have reached the standby.
    m_SendAgain.insert(unanswered.begin(), unanswered.end());
    bool failed = malformed;
    for (uint32_t const id : m_SendAgain) {
        UserDefinedDataTable* table = FindUserDefinedDataTable(id);
        if (table == nullptr)
            continue;
        table->MainProcessStandbyReply(false);
        if (++m_Refusals[id] >= MaximumRefusalsPerTransfer) {
            if (log != nullptr)
                log->PrintError("DatabaseTable.%s: the standby could not apply the table %u times in one transfer",
                                table->GetTableNameForDiagnosticLog().c_str(), m_Refusals[id]);
            failed = true;
        } else if (log != nullptr) {
            log->Print("DatabaseTable.%s: the standby could not apply the table's update: it is sent whole",
                       table->GetTableNameForDiagnosticLog().c_str());
        }
        table->Release();
    }
    if (failed)
        return StandbyTablesFailed;
    return m_SendAgain.empty() ? StandbyTablesApplied : StandbyTablesSendAgain;
}

void SqlDataSourceCoreDatabaseTable::MainResetTransferState()
{
    MainBeginTransfer();
    m_OnStandby.clear();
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
            uint32_t length = 0;
            in >> length;
            RequireInputBytes(in, length);
            std::vector<uint8_t> bytes(length);
            if (length > 0)
                in.Read(bytes.data(), length);
            BinaryInputFromReadOnlyData update(BinaryStringLength7Bit, bytes.data(), length);
            bool applied = false;
            if (UserDefinedDataTable* table = FindUserDefinedDataTable(id)) {
                int const result = table->StandbyProcessRequest(log, version, update, reply);
                if (result == UserDefinedDataTable::StandbyTableReplaced)
                    ProcessDataTableNewMetadata(id, table);
                table->Release();
                applied = (result == UserDefinedDataTable::StandbyTableReplaced ||
                           result == UserDefinedDataTable::StandbyChangesApplied) &&
                          update.IsEOF();
            } else if (log != nullptr) {
                log->Print("StandbyProcessUpdate() - no data table of tag id %u here: the main sends it whole",
                           static_cast<unsigned>(id));
            }
            reply << uint8_t(applied ? 1 : 0);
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
