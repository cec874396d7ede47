// The DNP3 channel: outstation map, send list, frame dispatch and time-outs.
#include "CommProtocolDNP3Full.h"

#include "CommProtocolClock.h"
#include "DNP3Outstation.h"
#include "MessageHintsSend.h"
#include "ZVScopedLock.h"

#include <vector>

CommProtocolDNP3Full::CommProtocolDNP3Full(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                           bool verbose, bool master, unsigned short masterAddress)
    : CommProtocolDNP3(io, handler, name, verbose, master), m_MasterAddress(masterAddress)
{
}

CommProtocolDNP3Full::~CommProtocolDNP3Full()
{
    // The map and the send list hold separate references, so an outstation that is in both is
    // released once for each.
    for (auto& entry : m_Outstations)
        entry.second->Release();
    m_Outstations.clear();
    for (DNP3Outstation* outstation : m_SendList)
        outstation->Release();
    m_SendList.clear();
}

void CommProtocolDNP3Full::ConfigureDataLinkConfirm(unsigned char mode, unsigned char retries, long long timeoutMs)
{
    m_ConfirmMode = mode;
    m_RetryCount = retries;
    m_DataLinkTimeoutMs = timeoutMs;
}

bool CommProtocolDNP3Full::SendUsingConfirmedUserData(bool needsSeveralFrames) const
{
    if (m_ConfirmMode == 0)
        return false;
    if (m_ConfirmMode == 2)
        return true;
    // Any mode other than 0 and 2 ends up here and is treated like mode 1.
    return needsSeveralFrames;
}

bool CommProtocolDNP3Full::AddDNP3Outstation(unsigned short address)
{
    PrintLog("Add station %d", address);
    CZVScopedLock lock(m_StationLock);
    // The check and the insertion share one lock, so two tasks adding the same address cannot both
    // create a record.
    if (m_Outstations.count(address) != 0)
        return true;
    auto* outstation = new DNP3Outstation(this, address, m_MasterAddress, IsVerbose());
    // This reference belongs to the map; RemoveDNP3Outstation or the destructor gives it back.
    outstation->AddRef();
    m_Outstations[address] = outstation;
    return false;
}

void CommProtocolDNP3Full::RemoveDNP3Outstation(unsigned short address)
{
    DNP3Outstation* removed = nullptr;
    {
        CZVScopedLock lock(m_StationLock);
        auto const found = m_Outstations.find(address);
        if (found == m_Outstations.end())
            return;
        removed = found->second;
        m_Outstations.erase(found);
    }
    // Released after the lock is left, so whatever the release sets off does not run under it. A
    // send-list entry for the same outstation keeps its own reference.
    removed->Release();
}

DNP3Outstation* CommProtocolDNP3Full::FindOutstation(unsigned short address)
{
    CZVScopedLock lock(m_StationLock);
    auto const found = m_Outstations.find(address);
    if (found == m_Outstations.end())
        return nullptr;
    // The reference is taken under the lock; otherwise a removal in another task could release the
    // record before the caller holds it.
    found->second->AddRef();
    return found->second;
}

void CommProtocolDNP3Full::StartSendForOutstation(DNP3Outstation* outstation)
{
    // This reference belongs to the list entry and is given back by PopSendList, IOLinkFailed or
    // the destructor.
    outstation->AddRef();
    {
        CZVScopedLock lock(m_StationLock);
        m_SendList.push_back(outstation);
    }
    SendNextFrame();
}

// Adds no reference: the pointer is good only while the list entry holds one, so callers take
// their own before running code that may drop the entry.
DNP3Outstation* CommProtocolDNP3Full::FrontOfSendList()
{
    CZVScopedLock lock(m_StationLock);
    return m_SendList.empty() ? nullptr : m_SendList.front();
}

void CommProtocolDNP3Full::PopSendList()
{
    DNP3Outstation* first = nullptr;
    {
        CZVScopedLock lock(m_StationLock);
        if (m_SendList.empty())
            return;
        first = m_SendList.front();
        m_SendList.pop_front();
    }
    first->Release();
}

void CommProtocolDNP3Full::ArmTimerFor(DNP3Outstation* outstation)
{
    GetIO()->SetCommProtocolTimeout(outstation->GetDataLinkTimeout());
}

// Works through the list from the front until an outstation has sent a frame or is waiting for a
// response. Those with nothing to do are popped on the way.
void CommProtocolDNP3Full::SendNextFrame()
{
    // A handler called from inside an outstation may queue more: the outer
    // run goes round again instead of nesting.
    if (m_bInSendNextFrame) {
        m_bSendAgain = true;
        return;
    }
    m_bInSendNextFrame = true;
    do {
        // Cleared before the round, so a request made during it is still seen by the loop
        // condition.
        m_bSendAgain = false;
        // Leaves the outer loop: IOSendDataComplete calls again once the port has reported the
        // frame as sent.
        if (m_FramesInFlight > 0)
            break;
        for (;;) {
            DNP3Outstation* first = FrontOfSendList();
            if (first == nullptr) {
                CancelCommProtocolTimer();
                break;
            }
            // Keeps the record alive while its own code runs, even if the send list is emptied in
            // the meantime.
            first->AddRef();
            bool const sent = first->SendNextDataLinkMessage();
            // An outstation that sent nothing but still waits for a response keeps its place,
            // which holds back the others until the answer or the last time-out.
            bool const keep = sent || first->IsWaitingForDataLink();
            if (keep)
                ArmTimerFor(first);
            first->Release();
            if (keep)
                break;
            PopSendList();
        }
    } while (m_bSendAgain);
    m_bInSendNextFrame = false;
}

void CommProtocolDNP3Full::SendApplicationMessageComplete(unsigned short address)
{
    GetMessageHandler()->TxMessageComplete(address, 0);
}

bool CommProtocolDNP3Full::PendingSends()
{
    CZVScopedLock lock(m_StationLock);
    return !m_SendList.empty();
}

void CommProtocolDNP3Full::SendDataLinkFrame(unsigned char kind, IOTxFrameBuffer const* frame)
{
    // Counted before the hand-over, so a completion that comes during SendData already finds the
    // frame in the count.
    ++m_FramesInFlight;
    GetIO()->SendData(kind, frame);
}

void CommProtocolDNP3Full::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    auto const address = static_cast<unsigned short>(hints.GetIntValue(1));
    DNP3Outstation* outstation = FindOutstation(address);
    if (outstation == nullptr) {
        PrintLog("*** SendDataMessage() request for unknown outstation %hu", address);
        return;
    }
    switch (hints.GetIntValue(0)) {
    case 2:
        outstation->QueueRequestLinkStatus();
        break;
    case 3:
        outstation->QueueTestLinkStates();
        break;
    default:
        outstation->QueueApplicationMessage(static_cast<unsigned char>(hints.GetIntValue(2)),
                                            static_cast<unsigned char>(hints.GetIntValue(3)),
                                            static_cast<unsigned short>(hints.GetIntValue(4)), frame);
        break;
    }
    outstation->Release();
}

void CommProtocolDNP3Full::IOSendDataComplete()
{
    // IOLinkFailed sets the count to 0, so a completion arriving after it must not wrap the
    // unsigned value.
    if (m_FramesInFlight > 0)
        --m_FramesInFlight;
    SendNextFrame();
}

void CommProtocolDNP3Full::IOLinkFailed()
{
    CommProtocolDNP3::IOLinkFailed();
    m_FramesInFlight = 0;
    // The outstations are copied with a reference each, so that they can be told without holding
    // the lock and a removal meanwhile cannot free them.
    std::vector<DNP3Outstation*> outstations;
    {
        CZVScopedLock lock(m_StationLock);
        for (auto& entry : m_Outstations) {
            entry.second->AddRef();
            outstations.push_back(entry.second);
        }
    }
    for (DNP3Outstation* outstation : outstations) {
        outstation->IOLinkFailed();
        outstation->Release();
    }
    std::deque<DNP3Outstation*> sendList;
    {
        CZVScopedLock lock(m_StationLock);
        // Swapping empties the shared list in one step under the lock; the references are then
        // given back outside it.
        sendList.swap(m_SendList);
    }
    for (DNP3Outstation* outstation : sendList)
        outstation->Release();
    CancelCommProtocolTimer();
}

void CommProtocolDNP3Full::ProcessCommProtocolTimeout()
{
    DNP3Outstation* first = FrontOfSendList();
    if (first == nullptr)
        return;
    // The timer is also armed after frames that expect no response. Then nothing has timed out and
    // the list simply moves on.
    if (!first->IsWaitingForDataLink()) {
        SendNextFrame();
        return;
    }
    // The timer went off before the current deadline, so it is set again without using up a retry.
    if (CommProtocolClock::UTCNow() < first->GetDataLinkTimeout()) {
        ArmTimerFor(first);
        return;
    }
    // PopSendList gives up the list's reference, but the outstation is still used after it.
    first->AddRef();
    // True means the outstation has given up; it then leaves the front and the failure is
    // reported. On false it stays first, and the timer is set to its current deadline.
    if (first->ProcessDataLinkTimeout()) {
        PopSendList();
        GetMessageHandler()->TxMessageFailed(TxMessageFailedNoAnswer);
        // What the outstation still has queued gets its turn after the others.
        if (first->HasPendingWork())
            StartSendForOutstation(first);
        else
            SendNextFrame();
    } else {
        ArmTimerFor(first);
    }
    first->Release();
}

bool CommProtocolDNP3Full::ProcessRxDataLinkMessage()
{
    LogRxFrame();
    bool const dir = (GetRxControl() & CtrlDir) != 0;
    if (dir == IsMaster()) {
        PrintLog("*** Rx message from %s.", dir ? "Master" : "Outstation");
        return false;
    }
    // The map is keyed by the outstation's address, which is SRC on the master side and DEST on
    // the outstation side. With master 1 and outstation 10, the request (DEST 10, SRC 1) and the
    // reply (DEST 1, SRC 10) both look up 10.
    unsigned short station;
    if (IsMaster()) {
        // A master takes frames for 0xFFFC as well as those for its own address.
        if (GetRxDestination() != m_MasterAddress && GetRxDestination() != 0xFFFC) {
            PrintLog("*** Rx message for destination %d.  Master address is %d", GetRxDestination(), m_MasterAddress);
            return false;
        }
        station = GetRxSource();
    } else {
        if (GetRxSource() != m_MasterAddress) {
            PrintLog("*** Rx message from source %d.  Master address is %d", GetRxSource(), m_MasterAddress);
            return false;
        }
        station = GetRxDestination();
    }
    DNP3Outstation* outstation = FindOutstation(station);
    if (outstation == nullptr) {
        if (IsMaster())
            PrintLog("*** Rx message from unknown source address %d.", station);
        else
            PrintLog("*** Rx message from unknown destination address %d.", station);
        return false;
    }
    outstation->ProcessRxDataLinkFrame(GetRxControl(), GetRxUserData());
    // Gives back the reference from FindOutstation, which kept the record alive during processing
    // even if another task removed it.
    outstation->Release();
    return true;
}
