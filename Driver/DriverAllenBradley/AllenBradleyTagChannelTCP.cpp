/*
 * Runs a TCP connection and the session on top of it. ChangeConfiguration builds the socket I/O
 * with the framing of the chosen protocol. Once connected, the channel queues a session
 * transaction, remembers its pointer and recognises the result by it. A successful session stores
 * its values in the mutex-guarded parameters, puts the channel online and then lets the PLCs poll;
 * a failed one makes the connection fail over.
 */
#include "AllenBradleyTagChannelTCP.h"

#include "AllenBradleyTagPLC.h"
#include "AllenBradleyTransCSPv4Connect.h"
#include "AllenBradleyTransEIPRegisterSession.h"
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "DriverInstanceCollection.h"
#include "CommProtocolABCSPv4.h"
#include "CommProtocolEthernetIP.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"

namespace {

constexpr unsigned int ABTCPReceiveBuffer = 2048;
char const* const ABPortEthernetIP = "44818";
char const* const ABPortCSPv4 = "2222";
// The first byte of every CSP v4 reply.
constexpr unsigned char ABCSPv4ReplyLeadingByte = 2;

// One string shared by all channels. While it is empty, ChangeConfiguration takes the port that
// belongs to the protocol.
std::string& ServicePortOverride()
{
    static std::string port;
    return port;
}

} // namespace

void CAllenBradleyTagChannelTCP::OverrideServicePortForTests(char const* port)
{
    // A std::string must not be assigned from a null pointer, so null is turned into the empty
    // text that means no override.
    ServicePortOverride() = port != nullptr ? port : "";
}

CAllenBradleyTagChannelTCP::CAllenBradleyTagChannelTCP(TagCreationContext& context)
    : CAllenBradleyTagChannel(context)
{
    // Matches the initial value of m_Protocol, so a device that asks before the first
    // configuration sees a consistent link kind.
    m_Parameters.m_LinkKind = ABLinkEthernetIP;
    m_Parameters.m_Tries = 1;
}

CAllenBradleyTagChannelTCP::~CAllenBradleyTagChannelTCP() = default;

CBaseTag* CAllenBradleyTagChannelTCP::Create(TagCreationContext& context)
{
    return new CAllenBradleyTagChannelTCP(context);
}

MetadataTagType const& CAllenBradleyTagChannelTCP::GetMetadataTagType() const
{
    return MetadataAllenBradleyChannelTCP();
}

void CAllenBradleyTagChannelTCP::ChangeConfiguration(TagConfigChangeReason reason,
                                                     TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    // A running channel keeps its host, protocol and connection; even m_Host and m_Protocol stay
    // as they are, so they describe the link in use.
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataAllenBradleyChannelTCP());
    m_Host = fields.Text("Host");
    m_Protocol = fields.Uint8("Protocol");
    bool const csp = m_Protocol == ProtocolCSPv4;
    std::string const port = !ServicePortOverride().empty() ? ServicePortOverride()
                             : csp                            ? ABPortCSPv4
                                                              : ABPortEthernetIP;
    auto* io = new ChannelIOSocketTCPAlwaysConnected(task, ABTCPReceiveBuffer, m_Host, port, nullptr);
    // The framing is attached before the task receives the I/O object, so the task does not get a
    // connection without a protocol.
    if (csp)
        io->SetCommProtocol(new CommProtocolABCSPv4(io, io, ABCSPv4ReplyLeadingByte, m_Host, false));
    else
        io->SetCommProtocol(new CommProtocolEthernetIP(io, io, m_Host, false));
    {
        // Devices copy the whole structure under the same mutex, so they cannot see a half-changed
        // set.
        std::lock_guard<std::mutex> lock(m_ParametersMutex);
        m_Parameters.m_LinkKind = csp ? ABLinkCSPv4 : ABLinkEthernetIP;
        m_Parameters.m_Tries = 1;
    }
    m_pIO = io;
    SetIOHandler(io, m_Host);
}

void CAllenBradleyTagChannelTCP::GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const
{
    std::lock_guard<std::mutex> lock(m_ParametersMutex);
    parameters = m_Parameters;
}

void CAllenBradleyTagChannelTCP::OnChannelConnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    CChannelTrans* session = nullptr;
    if (m_Parameters.m_LinkKind == ABLinkCSPv4)
        session = new AllenBradleyTransCSPv4Connect(GetSessionHost(), GetIdentification());
    else
        session = new AllenBradleyTransEIPRegisterSession(GetSessionHost(), GetIdentification());
    // Set before the transaction is queued: a completion that arrives quickly would otherwise not
    // be recognised as the session's result.
    m_pPendingSession = session;
    AddTransactionToChannelTaskTransactionQueue(session, SessionPriority);
}

void CAllenBradleyTagChannelTCP::OnTransactionComplete(CChannelTrans* transaction)
{
    if (transaction == nullptr || transaction != m_pPendingSession) {
        CAllenBradleyTagChannel::OnTransactionComplete(transaction);
        return;
    }
    // Cleared for success and failure alike, so the next connection starts with no session
    // pending.
    m_pPendingSession = nullptr;
    CChannelTaskActive* task = GetActiveChannelTask();
    auto const* csp = dynamic_cast<AllenBradleyTransCSPv4Connect const*>(transaction);
    auto const* eip = dynamic_cast<AllenBradleyTransEIPRegisterSession const*>(transaction);
    if (!transaction->IsSuccess()) {
        if (task != nullptr)
            task->FailOverIOHandlerConnection(SessionFailedState,
                                              csp != nullptr ? "Get CSPv4 session failed" : "Register EIP Session failed");
        return;
    }
    {
        // Address and session values change under one lock, so a device copies either the old set
        // or the new one, not a mixture.
        std::lock_guard<std::mutex> lock(m_ParametersMutex);
        m_Parameters.m_Words[0] = m_pIO != nullptr ? m_pIO->GetIPV4Address() : 0;
        if (csp != nullptr) {
            m_Parameters.m_Words[1] = csp->GetSessionId();
        } else if (eip != nullptr) {
            m_Parameters.SetEIPSenderContext(eip->GetSenderContext());
            m_Parameters.m_Words[2] = eip->GetSessionHandle();
        }
    }
    if (task != nullptr)
        task->SetChannelStateOnline();
    // Comes after the parameters are stored, because each PLC copies them at the start of its
    // poll.
    StartPLCs();
}

TransactionHost& CAllenBradleyTagChannelTCP::GetSessionHost() const
{
    return m_pSessionHost != nullptr ? *m_pSessionHost : static_cast<TransactionHost&>(GetCollection());
}

void CAllenBradleyTagChannelTCP::StartPLCs()
{
    ForEachChild([](CBaseTag* child) {
        if (auto* plc = dynamic_cast<CAllenBradleyTagPLC*>(child))
            plc->StartPollTransaction();
    });
}
