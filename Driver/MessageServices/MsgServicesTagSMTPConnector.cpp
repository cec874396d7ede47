/*
 * Runs one SMTP session on a channel task and counts the messages. A configuration change builds
 * the link while the task is stopped, and a "SendMessageTo" command that passes its checks becomes
 * a queued send. Once the link is up, a connect transaction is queued, and its completion picks
 * the next step: TLS and a second connect, authentication, or none. These steps outrank the sends,
 * so a waiting message goes after them. Counters and the authentication method live in members
 * that are flagged as changed and later copied to the tag's data block.
 */
#include "MsgServicesTagSMTPConnector.h"

#include "ChannelIO.h"
#include "ChannelTaskActive.h"
#include "DriverTask.h"
#include "ClientAccessContext.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "EmailAddressList.h"
#include "MessageServicesDriver.h"
#include "MessageServicesModule.h"
#include "TagConfigurationFields.h"
#include "MessageServicesText.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesSMTPChannelIO.h"
#include "MsgServicesTransSMTPAuth.h"
#include "MsgServicesTransSMTPConnect.h"
#include "MsgServicesTransSMTPSendMessage.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"

#include <cstring>

namespace {

char const* const ConnectorHelp = "/drivers/message-services/smtp-connector.html";

// Members are built in declaration order, so the type must stand before the properties that attach
// to it. Two 4-byte counters, a 2-byte text length and 32 text bytes make the 42 bytes of
// DataPartSize; a new property needs that constant and SyncTagDatabaseFromLocalCache changed with
// it.
struct ConnectorDataType {
    MetadataTagType m_Type{g_MessageServicesModule, "SMTPConnectorData", 100, MetadataTagChannelActiveData(), nullptr,
                           MS_MSG_SMTP_CONNECTOR, ConnectorHelp, 0};
    CZVObjPropertyType m_MessagesSent{m_Type, "MessagesSent", 100, &g_PropGroupData, 5881, 0x0C, ET_UDINT};
    CZVObjPropertyType m_MessagesRejected{m_Type, "MessagesRejected", 100, &g_PropGroupData, 5882, 0x0C, ET_UDINT};
    CZVObjPropertyType m_AuthMethod{m_Type, "SMTPAuthMethod", 100, &g_PropGroupData, 5879, 0x0C, ET_STRING, 32};
};

// The groups come before the properties that take their address, and the type before everything
// registered on it, because declaration order is construction order. ReadSettings finds the fields
// by the names given here, so a property renamed here must be renamed there as well.
struct ConnectorType {
    CZVObjPropertyGroup m_GroupServer{g_MessageServicesModule, MS_MSG_GROUP_SMTP_SERVER, 10, 0};
    CZVObjPropertyGroup m_GroupAuthentication{g_MessageServicesModule, MS_MSG_GROUP_SMTP_AUTH, 11, 0};
    MetadataTagType m_Type{g_MessageServicesModule, "MsgServicesSMTPConnector", 323, MetadataTagChannelActive(),
                           &MessageServicesDriver(), MS_MSG_SMTP_CONNECTOR, ConnectorHelp, 1};
    CZVObjPropertyType m_HostName{m_Type, "HostName", 323, &m_GroupServer, 5860, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_PortNumber{m_Type, "PortNumber", 323, &m_GroupServer, 5861, 0x411, CValue("25", ET_WSTRING)};
    CZVObjPropertyType m_FromAddress{m_Type,      "FromAddress", 323, &m_GroupServer, 5862, 0x8000411,
                                     CValue("", ET_WSTRING)};
    CZVObjPropertyType m_InactivityTimeout{m_Type, "InactivityTimeout", 323,  &m_GroupServer,
                                           5863,   0x1,                 CValue(2500LL, ET_TIME)};
    CZVObjPropertyType m_UserName{m_Type, "UserName", 324, &m_GroupAuthentication, 5877, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyTypePassword m_Password{m_Type, "Password", 324, &m_GroupAuthentication, 5878, 0x401};
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataMsgServicesTagSMTPConnectorData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), MsgServicesTagSMTPConnector::GetSizes,
                                         MsgServicesTagSMTPConnector::Create};
    CMetadataTagCommand m_SendMessageTo{m_Type,
                                        "SendMessageTo",
                                        CMetadataTagCommand::AccessRightNone,
                                        nullptr,
                                        nullptr,
                                        MS_MSG_CMD_SEND_MESSAGE_TO,
                                        0,
                                        CMetadataTagCommand::Argument("To", ET_WSTRING),
                                        CMetadataTagCommand::Argument("Subject", ET_WSTRING),
                                        CMetadataTagCommand::Argument("Message", ET_WSTRING, ET_UNDEFINED, 1)};
};

// Registers the connector when the library loads, also when no other type
// of the library names it.
[[maybe_unused]] MetadataTagType const& g_ConnectorAtLoad = MetadataMsgServicesTagSMTPConnector();

} // namespace

MetadataTagType& MetadataMsgServicesTagSMTPConnectorData()
{
    static ConnectorDataType type;
    return type.m_Type;
}

// Building the type calls MetadataMsgServicesTagSMTPConnectorData, so the data type exists before
// this one refers to it. The data type must not call back here: entering the initialisation of a
// local static again while it runs is undefined.
MetadataTagType& MetadataMsgServicesTagSMTPConnector()
{
    static ConnectorType type;
    return type.m_Type;
}

// The task exists from here on but has no link yet; ChangeConfiguration installs one as soon as it
// knows the host and port.
MsgServicesTagSMTPConnector::MsgServicesTagSMTPConnector(TagCreationContext& context)
    : CBaseTagChannelActive(context), m_pData(context.m_pData)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
}

// Defined in this file because deleting the unique_ptr member needs the complete OpenSSLContext
// type, which the header only declares.
MsgServicesTagSMTPConnector::~MsgServicesTagSMTPConnector() = default;

void MsgServicesTagSMTPConnector::GetSizes(unsigned int version, unsigned int& configurationSize,
                                           unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        ConfigurationPartSize;
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* MsgServicesTagSMTPConnector::Create(TagCreationContext& context)
{
    return new MsgServicesTagSMTPConnector(context);
}

MsgServicesTagSMTPConnector::Settings MsgServicesTagSMTPConnector::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, MetadataMsgServicesTagSMTPConnector());
    Settings settings;
    settings.m_HostName = fields.Text("HostName");
    settings.m_PortNumber = fields.Text("PortNumber");
    settings.m_FromAddress = fields.Text("FromAddress");
    settings.m_InactivityTimeoutMS = fields.Int64("InactivityTimeout");
    settings.m_UserName = fields.Text("UserName");
    // Still the stored Base64 text; nothing is decrypted here.
    settings.m_Password = fields.Text("Password");
    return settings;
}

MetadataTagType const& MsgServicesTagSMTPConnector::GetMetadataTagType() const
{
    return MetadataMsgServicesTagSMTPConnector();
}

// Splits the settings into those that shape the link (host and port) and those that apply at once
// (from address, credentials, time-out). Without a channel task, the settings are stored but there
// is no time-out to set.
void MsgServicesTagSMTPConnector::ChangeConfiguration(TagConfigChangeReason reason,
                                                      TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    Settings const settings = ReadSettings(configuration);
    m_From = EmailAddress();
    // Parsed before the link is made, because the link takes its own copy. The result is not
    // tested here; the link's start and "SendMessageTo" look at the validation themselves.
    m_From.ParseEmailAddress(settings.m_FromAddress);
    m_bFromAddressRead = true;
    CChannelTaskActive* const task = GetActiveChannelTask();
    // Only a stopped task gets a new link, since a running one may be using the old link on its
    // own thread.
    if (task != nullptr && !IsChannelTaskRunning()) {
        m_pIO = new MsgServicesSMTPChannelIO(task, settings.m_HostName, settings.m_PortNumber, m_From);
        SetIOHandler(m_pIO, settings.m_HostName);
        m_Settings = settings;
    } else {
        // The running link keeps the server it was made for.
        std::string host = std::move(m_Settings.m_HostName);
        std::string port = std::move(m_Settings.m_PortNumber);
        // With a link made for mail1 and port 25, a new configuration with mail2, port 587 and
        // 5000 ms leaves mail1 and 25 in m_Settings but takes the 5000 ms and the new credentials.
        // The two strings are moved out first because this assignment overwrites the whole
        // structure.
        m_Settings = settings;
        m_Settings.m_HostName = std::move(host);
        m_Settings.m_PortNumber = std::move(port);
    }
    if (task == nullptr)
        return;
    task->SetInactivityTimeoutMS(m_Settings.m_InactivityTimeoutMS);
    // An open link takes the new time-out from now. The work runs on the
    // task's own thread, which ends before the task object goes.
    task->GetTask().Post([task] { task->RestartLogicalConnectionTimeout(); });
}

// Returns true when the request is finished on the spot, and false once the send transaction has
// it and the outcome is still to come. All checks come before the queueing, so a refused request
// leaves no transaction behind.
bool MsgServicesTagSMTPConnector::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("SendMessageTo"))
        return CBaseTagChannelActive::ExecuteTagCommand(request);
    if (m_From.GetValidation() != EmailAddress::Valid) {
        request->LogError(g_MessageServicesModule, MS_MSG_FROM_ADDRESS_INVALID);
        return true;
    }
    std::string to;
    if (!request->ChangeInputArgType(0, ET_WSTRING) || !request->GetInputArgAsString(0, to))
        return true;
    EmailAddressList recipients;
    if (!recipients.ParseEmailAddressList(to.data(), static_cast<unsigned int>(to.size()))) {
        request->LogError(g_MessageServicesModule, MS_MSG_TO_ADDRESS_INVALID);
        return true;
    }
    // A successful parse does not prove that there is a recipient, so an empty list is refused
    // separately.
    if (recipients.GetAddresses().empty()) {
        request->LogError(g_MessageServicesModule, MS_MSG_NO_RECIPIENTS);
        return true;
    }
    std::string subject;
    std::string message;
    if (!request->ChangeInputArgType(1, ET_STRING) || !request->GetInputArgAsString(1, subject) ||
        !request->ChangeInputArgType(2, ET_STRING) || !request->GetInputArgAsString(2, message))
        return true;
    CChannelTaskActive* const task = GetActiveChannelTask();
    // Without a task no queue would ever run the send, so the request ends here with a completion
    // code.
    if (task == nullptr) {
        request->SetCompletionCode(TagCompletionNotRunning);
        return true;
    }

    std::string list;
    recipients.GetEmailAddressListText(list);
    std::string text;
    g_MessageServicesModule.FormatResourceString(GetCollection().GetServerLocale(), text, MS_MSG_SEND_MESSAGE_TO,
                                                 list.c_str());
    // Logged after the checks, so the tracking log holds accepted requests only. The text is
    // formatted from the recipient list; the subject and the message body are not passed to it.
    GetCollection().GetDriverManager().LogTrackingEvent(SendMessageEventSeverity, SendMessageEventCategory,
                                                        request->GetClientAccessContext(), GetFullName().c_str(),
                                                        text.c_str(), static_cast<unsigned>(text.size()));
    // Restarted before the send is queued, so that an idle link is not closed just when a message
    // is about to use it.
    task->RestartLogicalConnectionTimeout();
    // Priority 4 keeps the send behind a connect or authentication step, which is queued with 5.
    // The transaction gets the request itself and is therefore what connects the send's result to
    // the waiting caller.
    AddTransactionToChannelTaskTransactionQueue(
        new MsgServicesTransSMTPSendMessage(GetCollection(), GetIdentification(), m_From, recipients, subject,
                                            message, request),
        SendPriority);
    return false;
}

// Starts the set-up of the session on a fresh link. Both flags describe one link only, so they are
// cleared before the first transaction of the new link is queued.
void MsgServicesTagSMTPConnector::OnChannelConnected()
{
    CBaseTagChannelActive::OnChannelConnected();
    // Until a configuration has been read, the mode only waits for the greeting and does not allow
    // STARTTLS.
    int const mode = m_bFromAddressRead ? MsgServicesTransSMTPConnect::ModeWaitForGreeting |
                                              MsgServicesTransSMTPConnect::ModeStartTLSAllowed
                                        : MsgServicesTransSMTPConnect::ModeWaitForGreeting;
    m_bCleartextWarned = false;
    m_bSessionReady = false;
    AddTransactionToChannelTaskTransactionQueue(
        new MsgServicesTransSMTPConnect(GetCollection(), GetIdentification(), mode), SessionPriority);
}

// Works as the session's state machine: the finished transaction's dynamic type tells which step
// ended, and each step queues its successor. m_bSessionReady becomes true at exactly three ends:
// no user name is set, the server offers no method known here, or AUTH succeeded.
void MsgServicesTagSMTPConnector::OnTransactionComplete(CChannelTrans* transaction)
{
    CChannelTaskActive* const task = GetActiveChannelTask();
    if (auto const* connect = dynamic_cast<MsgServicesTransSMTPConnect const*>(transaction)) {
        if (!connect->IsSuccess()) {
            FailExistingTransactionsAndScheduleQuit(*connect);
            return;
        }
        ChannelIO* const io = task != nullptr ? task->GetIOHandler() : nullptr;
        // The IsTLSActive test ends the cycle. The first connect finds TLS inactive and starts it;
        // the second finds it active and falls through to authentication.
        if (io != nullptr && !io->IsTLSActive() && connect->TLSModeRequired()) {
            auto context = std::make_unique<OpenSSLContext>(false);
            // Servers with certificates of a private authority are trusted
            // through the installation's "Certificates" folder.
            context->AddTrustedCertificates(CZVFilePath(GetCollection().GetWorkingFolder()),
                                            GetCollection().GetOutputLog());
            // The waiting sends are failed before the shutdown is queued, so that the shutdown's
            // own transactions are not among those failed. The new context is released on return,
            // and m_pTLS keeps what it held.
            if (context->GetContext() == nullptr || !task->StartTLSMode(context.get())) {
                task->GetTransactionQueue().FailOustandingTransactions(TagCompletionCommunicationFailure,
                                                                       "TLS could not be started");
                task->AddChannelShutdownTransactions(false, "TLS could not be started");
                return;
            }
            // StartTLSMode was given a plain pointer, so the context has to stay alive after this
            // function returns; the member holds it until the next TLS start or the end of the
            // tag.
            m_pTLS = std::move(context);
            // This time there is no wait for a greeting: an SMTP server greets once per
            // connection, and after STARTTLS the client begins again with EHLO. Waiting would
            // stall the session.
            AddTransactionToChannelTaskTransactionQueue(
                new MsgServicesTransSMTPConnect(GetCollection(), GetIdentification(),
                                                MsgServicesTransSMTPConnect::ModeStartTLSAllowed |
                                                    MsgServicesTransSMTPConnect::ModeTLSStarted),
                SessionPriority);
            return;
        }
        if (m_Settings.m_UserName.empty()) {
            m_bSessionReady = true;
            return;
        }
        // These are the methods of the latest connect. After a TLS start that is the second EHLO,
        // whose answer may differ from the first.
        uint32_t const methods = connect->GetAuthentication();
        MsgServicesTransSMTPAuth::AuthStep first;
        char const* name;
        // A server that offers both methods gets CRAM-MD5, which answers a challenge; PLAIN is the
        // fallback.
        if ((methods & MsgServicesTransSMTPConnect::AuthCramMD5) != 0) {
            first = MsgServicesTransSMTPAuth::StepCramMD5Start;
            name = "CRAM-MD5";
        } else if ((methods & MsgServicesTransSMTPConnect::AuthPlain) != 0) {
            first = MsgServicesTransSMTPAuth::StepPlain;
            name = "PLAIN";
        } else {
            m_bSessionReady = true; // the server's refusal of the sends will say why
            return;
        }
        // Reached without TLS only when the connect did not ask for it or the task has no link
        // handler. The flag limits the warning to one per link, as OnChannelConnected clears it.
        if ((io == nullptr || !io->IsTLSActive()) && !m_bCleartextWarned) {
            m_bCleartextWarned = true;
            PrintLog(DriverLogChannelEvents, "The SMTP server does not offer STARTTLS; the password is sent "
                                             "unencrypted.");
            if (COutputLog* log = GetCollection().GetOutputLog())
                log->PrintWarning("%s: The SMTP server does not offer STARTTLS; the password is sent unencrypted.",
                                GetFullName().c_str());
        }
        // m_bSessionReady stays false until the AUTH result arrives, so a link lost in between
        // still fails the waiting sends.
        AddTransactionToChannelTaskTransactionQueue(new MsgServicesTransSMTPAuth(GetCollection(), GetIdentification(),
                                                                                 first, m_Settings.m_UserName,
                                                                                 m_Settings.m_Password),
                                                    SessionPriority);
        // The method is shown from the moment AUTH is queued, not from its success; a disconnect
        // clears it.
        SetAuthenticationMethod(name);
        return;
    }
    if (auto const* auth = dynamic_cast<MsgServicesTransSMTPAuth const*>(transaction)) {
        if (!auth->IsSuccess())
            FailExistingTransactionsAndScheduleQuit(*auth);
        else
            m_bSessionReady = true;
        return;
    }
    // Any send that did not succeed counts as rejected, whatever the cause. The flag only marks
    // the data, and the next sync writes it.
    if (dynamic_cast<MsgServicesTransSMTPSendMessage const*>(transaction) != nullptr) {
        if (transaction->IsSuccess())
            ++m_MessagesSent;
        else
            ++m_MessagesRejected;
        m_bDataChanged = true;
    }
}

// Takes the code and text from the failed step, so each waiting sender learns why the session did
// not open. The order matters: the queue is failed first, and only then is the shutdown added,
// which would otherwise fail along with the rest.
void MsgServicesTagSMTPConnector::FailExistingTransactionsAndScheduleQuit(CChannelTrans const& failed)
{
    CChannelTaskActive* const task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    task->GetTransactionQueue().FailOustandingTransactions(failed.GetCompletionCode(), failed.GetErrorText());
    task->AddChannelShutdownTransactions(false, failed.GetErrorText());
}

void MsgServicesTagSMTPConnector::OnChannelDisconnected()
{
    CBaseTagChannelActive::OnChannelDisconnected();
    // A link lost while the session was being opened (a TLS peer that
    // failed verification, a server that hung up) would only be opened
    // again for the same end: the waiting sends fail with the reason.
    CChannelTaskActive* const task = GetActiveChannelTask();
    // Read before the flag is cleared below. If the session had been open, waiting sends are left
    // in the queue here and can go out over the next link.
    if (!m_bSessionReady && task != nullptr)
        task->GetTransactionQueue().FailOustandingTransactions(TagCompletionCommunicationFailure,
                                                               task->GetChannelStateText());
    m_bSessionReady = false;
    SetEncryption("");
    SetAuthenticationMethod("");
}

void MsgServicesTagSMTPConnector::OnChannelStateChange(int state, uint16_t quality, std::string const& text)
{
    CBaseTagChannelActive::OnChannelStateChange(state, quality, text);
    // A link closed for inactivity goes without a disconnect: the session's
    // texts go with any state other than online.
    if (state != ChannelStateOnline && !m_AuthMethod.empty()) {
        // The test for a non-empty method above keeps repeated offline states from logging and
        // writing the same empty text again.
        SetAuthenticationMethod("");
        SyncTagDatabaseFromLocalCache();
    }
}

// The cut to 32 bytes is what lets SyncTagDatabaseFromLocalCache copy the text into its fixed
// buffer without a length check, so other code must not set m_AuthMethod directly.
void MsgServicesTagSMTPConnector::SetAuthenticationMethod(std::string const& text)
{
    PrintLog(DriverLogChannelEvents, "SMTPAuthMethod = '%s'", text.c_str());
    m_AuthMethod = text;
    CutUtf8(m_AuthMethod, AuthMethodBytes);
    m_bDataChanged = true;
}

void MsgServicesTagSMTPConnector::GetChannelTagStateReport(CTagStatusReport& report) const
{
    CBaseTagChannelActive::GetChannelTagStateReport(report);
    report.AddZVString("Authentication", m_AuthMethod);
    report.AddStatus("Messages", "Sent %u, Rejected %u", m_MessagesSent, m_MessagesRejected);
}

void MsgServicesTagSMTPConnector::ResetStatistics(CClientAccessContext const& context)
{
    CBaseTagChannelActive::ResetStatistics(context);
    m_MessagesSent = 0;
    m_MessagesRejected = 0;
    m_bDataChanged = true;
}

// Writes the connector's part only when something changed. The flag is cleared after the update,
// and with no data block it stays set.
void MsgServicesTagSMTPConnector::SyncTagDatabaseFromLocalCache()
{
    if (m_bDataChanged && m_pData != nullptr) {
        // Layout: sent count at 0, rejected count at 4, text length at 8, text from 10. For
        // "PLAIN" the length is 5 and the text fills bytes 10 to 14; the zero fill covers the rest
        // up to 42, so no stack bytes reach the database.
        uint8_t part[DataPartSize] = {};
        std::memcpy(part, &m_MessagesSent, 4);
        std::memcpy(part + 4, &m_MessagesRejected, 4);
        auto const length = static_cast<uint16_t>(m_AuthMethod.size());
        std::memcpy(part + 8, &length, 2);
        std::memcpy(part + 10, m_AuthMethod.data(), length);
        // The offset skips the active channel's own data, which lies in front of this part in the
        // same block.
        m_pData->UpdateData(GetTagChannelActiveDataSize(), part, DataPartSize);
        m_bDataChanged = false;
    }
    CBaseTagChannelActive::SyncTagDatabaseFromLocalCache();
}
