#include "ClientReqServerToServerProcessUpdate.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ClientReqServerToServerAuthenticate.h"
#include "Database.h"
#include "EventLogStore.h"
#include "Server.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerStateManager.h"
#include "TagManager.h"

ClientRequestMetadata const ClientReqServerToServerProcessUpdate::g_ReqMetadata_ServerToServerProcessUpdate = {
    "Server to Server Process Update", 83, 16777216, &ClientReqServerToServerProcessUpdate::Create};

ClientReqServerToServerProcessUpdate::ClientReqServerToServerProcessUpdate(CClientLink* link)
    : CClientReq(g_ReqMetadata_ServerToServerProcessUpdate, link), m_UpdateReply(BinaryStringLength7Bit)
{
}

CClientReq* ClientReqServerToServerProcessUpdate::Create(CClientLink* link, uint16_t)
{
    return new ClientReqServerToServerProcessUpdate(link);
}

void ClientReqServerToServerProcessUpdate::ReadClientRequest(uint32_t length, CBinaryInput& in)
{
    ClientReqServerToServerAuthenticate::RequireAuthorisedPartnerLink(m_pLink);
    uint32_t payloadLength = 0;
    in >> m_UpdateType >> payloadLength;
    // Type and length take 5 bytes; the payload must lie inside the body.
    if (length < 5 || payloadLength > length - 5)
        in.RaiseEOFException(payloadLength);
    m_Payload.resize(payloadLength);
    if (payloadLength > 0)
        in.Read(m_Payload.data(), payloadLength);
}

ClientRequestResult ClientReqServerToServerProcessUpdate::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    ServerStateManager& manager = m_pServer->GetServerStateManager();
    if (!ServerStateManager::IsStandbyState(manager.GetState())) {
        PrintError("*** Update type %u refused: this server is %s, not a standby",
                   static_cast<unsigned>(m_UpdateType), manager.GetState().ToText());
        return ClientRequestComplete;
    }
    // After the state: the epoch changes before the state turns standby.
    if (m_pLink->GetPartnerAuthentication().m_StandbyEpoch != manager.GetStandbyEpoch()) {
        PrintError("*** Update type %u refused: the partner link was authenticated before this server became %s",
                   static_cast<unsigned>(m_UpdateType), manager.GetState().ToText());
        return ClientRequestComplete;
    }
    BinaryInputFromReadOnlyData payload(BinaryStringLength7Bit, m_Payload.data(),
                                        static_cast<unsigned>(m_Payload.size()));
    m_bSuccess = ApplyUpdate(payload);
    // A data table this copy could not apply: the main sends it whole
    // again, and this copy is behind until a transfer has completed.
    if (m_UpdateType == ServerStateManager::UpdateDataTables && (!m_bSuccess || !AllTablesApplied()))
        manager.NoteStandbyBehind("a data table the main server sent");
    if (m_UpdateType >= 1 && m_UpdateType <= 7) {
        manager.NoteUpdateOnPartnerLink(m_pLink->GetLinkId());
        manager.SignalSynchronisationActive();
    }
    return ClientRequestComplete;
}

bool ClientReqServerToServerProcessUpdate::ApplyUpdate(CBinaryInput& payload)
{
    m_UpdateReply.Clear();
    if (m_UpdateType == 7) {
        ServerStateManager& manager = m_pServer->GetServerStateManager();
        // The main server's generation of confirmed work as the transfer
        // began (an older main sends none): this copy holds that work now.
        if (!payload.IsEOF()) {
            uint64_t const generation = static_cast<uint64_t>(payload.ReadInt64());
            // Both servers hold this work now: the pair's common point.
            if (m_pTagDatabase != nullptr) {
                m_pTagDatabase->GetTagManager().SetConfirmedGeneration(generation);
                m_pTagDatabase->GetTagManager().SetCommonPoint(generation);
            }
        }
        // Then a reading of the main's clock, and the difference of the two
        // wall clocks as the main measured it at its last completion; the
        // reply tells the main this server's wall clock, for its own
        // measure.
        if (payload.GetLength() - payload.Tell() >= 8 + 1 + 8 + 8) {
            manager.NotePartnerClockReading(payload.ReadInt64());
            uint8_t measured = 0;
            payload >> measured;
            long long const difference = payload.ReadInt64();
            long long const uncertainty = payload.ReadInt64();
            if (measured != 0)
                manager.NotePartnerClockDifference(-difference, uncertainty, false);
        }
        m_UpdateReply.WriteInt64(manager.GetWallClockNow().GetValue());
        manager.SignalSynchronisationComplete();
        return true;
    }
    if (m_UpdateType < 1 || m_UpdateType > 6 || m_pTagDatabase == nullptr)
        return false;
    switch (m_UpdateType) {
    case 1:
        return m_pTagDatabase->MergeDatabaseHierarchy(m_LinkVersion, payload);
    case 2:
        return m_pTagDatabase->LoadConfigurationChanges(m_LinkVersion, payload, m_UpdateReply);
    case 3:
        return m_pTagDatabase->LoadDataChanges(m_LinkVersion, payload, m_UpdateReply);
    case 4:
        return m_pTagDatabase->GetEventLogStore() != nullptr &&
               m_pTagDatabase->GetEventLogStore()->StandbyProcessUpdate(m_LinkVersion, payload, m_UpdateReply);
    case 5:
        return m_pTagDatabase->GetHistoricDataStore().StandbyProcessUpdate(m_LinkVersion, payload, m_UpdateReply);
    default:
        return m_pTagDatabase->LoadUserDataTableUpdates(m_LinkVersion, payload, m_UpdateReply);
    }
}

bool ClientReqServerToServerProcessUpdate::AllTablesApplied() const
{
    // The reply of a data-table update: the tag id and whether it was
    // applied, table by table, up to the end marker.
    constexpr uint32_t endOfTables = 0xFFFFFFFF;
    try {
        CBinaryInputFromBinaryOutputBuffer reply(m_UpdateReply);
        for (;;) {
            uint32_t id = 0;
            reply >> id;
            if (id == endOfTables)
                return true;
            uint8_t applied = 0;
            reply >> applied;
            if (applied == 0)
                return false;
        }
    } catch (std::exception const&) {
        return false;
    }
}

bool ClientReqServerToServerProcessUpdate::BuildClientReply(CBinaryOutput& out)
{
    out << m_bSuccess;
    if (m_bSuccess) {
        out << static_cast<uint32_t>(m_UpdateReply.GetTotalDataSize());
        m_UpdateReply.CopyAllDataToBinaryOutput(out);
    }
    return true;
}
