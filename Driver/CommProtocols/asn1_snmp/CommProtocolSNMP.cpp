/*
 * Encodes and sends SNMP requests in the version 1, 2c and 3 message formats, and parses, checks
 * and forwards the replies. The PDU fields and bindings of a request are stored, so it can be
 * encoded again. Version 3 depends on this: the first request carries an empty engine id, the
 * agent answers with a Report, and its engine id is adopted, the key derived from it and the
 * stored request sent again. Replies are parsed into the m_Rx members, which the later checks and
 * the forwarding read. The m_Sent members describe just the latest request, so replies to earlier
 * ones do not match.
 */
#include "CommProtocolSNMP.h"

#include "ASN1EncoderDER.h"
#include "ASN1Encoding.h"
#include "ASN1ParseContext.h"
#include "DEREncodedOID.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"
#include "MessageHintsSend.h"
#include "TextOutputString.h"
#include "ZVDataSink.h"
#include "ZVRandomGenerator.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Shared by every SNMP protocol of the process: each request takes the
// incremented value, so the first request id is 1001 and the first msgID 1.
std::atomic<int> g_RequestIdCounter {1000};
std::atomic<int> g_MsgIdCounter {0};

// usmStats: 1.3.6.1.6.3.15.1.1.n.0 has 10 content bytes, n at index 8.
unsigned char const UsmStatsPrefix[8] = {0x2B, 0x06, 0x01, 0x06, 0x03, 0x0F, 0x01, 0x01};

} // namespace

// Gives the id last handed out, or 1000 before the first request. It may belong to another
// protocol object, as the counter is shared.
int CommProtocolSNMP::GetRequestIdCounter()
{
    return g_RequestIdCounter.load();
}

int CommProtocolSNMP::GetMsgIdCounter()
{
    return g_MsgIdCounter.load();
}

// The master key is kept as a pointer and used at each key derivation, so it has to stay valid for
// as long as this object may talk to an agent.
CommProtocolSNMP::CommProtocolSNMP(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                   bool verbose, SNMPAuthority const* authority, PasswordMasterKey const* masterKey)
    : CommProtocol(io, handler, 0, name, verbose), m_pMasterKey(masterKey)
{
    if (authority != nullptr)
        PrintLog("SNMP authoritative mode is not supported: the authority is ignored");
}

CommProtocolSNMP::~CommProtocolSNMP()
{
    ClearAuthKey();
}

// A length of 0 is the mark for "no key": EncodeV3 then sends without authentication and
// AuthenticateV3 treats no key as in use. The whole array is wiped, whatever length was used.
void CommProtocolSNMP::ClearAuthKey()
{
    ZVRandomGenerator::ClearMemory(m_AuthKey, sizeof m_AuthKey);
    m_AuthKeyLength = 0;
}

namespace {

// Gives a password value a text form, so that SetProtocolParams can tell whether it changed.
std::string PasswordText(PasswordValue const& password)
{
    CTextOutputString text;
    password.ToBase64String(text);
    return text.GetString();
}

} // namespace

void CommProtocolSNMP::SetProtocolParams(SnmpProtocolParams const& params)
{
    // The comparison has to come before m_Params is overwritten. Changed community strings are not
    // part of it, so they take effect without giving up the engine id and key.
    bool const securityChanged = params.Version != m_Params.Version || params.UserName != m_Params.UserName ||
                                 params.AuthMethod != m_Params.AuthMethod ||
                                 PasswordText(params.AuthPassword) != PasswordText(m_Params.AuthPassword);
    m_Params = params;
    m_UserName.SetFromString(params.UserName);
    if (!securityChanged)
        return;
    // The key belongs to the old user and password: discover the engine
    // again with the next request.
    ClearAuthKey();
    // With an empty id here, the engine id in the agent's next Report differs from ours, and that
    // difference is what makes ProcessReport derive a new key.
    m_EngineId.SetValue(nullptr, 0);
    m_EngineBoots = 0;
    m_EngineTime = 0;
}

// A failed link resets nothing: engine id, key and stored request stay valid for the next send.
void CommProtocolSNMP::IOLinkFailed() {}

// --- sending -----------------------------------------------------------------

void CommProtocolSNMP::SendDataMessage(IOTxFrameBuffer const& varBindList, MessageHintsSend const& hints)
{
    // Hint 0 is the PDU's tag number. Hints 1 and 2 are the two integers after the request id:
    // error status and index, or non-repeaters and max-repetitions in a GetBulk request.
    m_PduType = hints.GetIntValue(0);
    m_PduValue1 = hints.GetIntValue(1);
    m_PduValue2 = hints.GetIntValue(2);
    // The whole list, across the frame's blocks.
    m_VarBindList.clear();
    m_VarBindList.reserve(varBindList.GetLength());
    ZVDataSinkToVector sink(m_VarBindList);
    varBindList.CopyDataToDataSink(0, varBindList.GetLength(), &sink);
    // From here on ProcessReport may send this request again by itself, without the caller.
    m_bHaveRequest = true;
    SendSnmpRequest();
}

void CommProtocolSNMP::SendSnmpRequest()
{
    m_TxFrame.ResetTxFrame();
    // The parameter value 2 selects SNMPv3, whose number in the message is 3; the values 0
    // (version 1) and 1 (version 2c) go out unchanged.
    int const version = m_Params.Version == 2 ? 3 : m_Params.Version;
    // A repeat after engine discovery gets a new id as well. It is stored before the frame is
    // sent, so it is in place when the reply arrives.
    int const requestId = ++g_RequestIdCounter;
    m_SentVersion = version;
    m_SentRequestId = requestId;
    if (version == 3)
        EncodeV3(requestId);
    else
        EncodeV1V2c(version, requestId);
    GetIO()->SendData(&m_TxFrame);
}

namespace {

// The binding list is inserted as raw bytes, so it has to arrive as a finished encoding with its
// own identifier and length.
void AddPDU(ASN1EncoderDER& encoder, int pduType, int requestId, int value1, int value2,
            std::vector<unsigned char> const& varBindList)
{
    encoder.BeginChoice(static_cast<unsigned int>(pduType));
    encoder.AddInteger(requestId);
    encoder.AddInteger(value1);
    encoder.AddInteger(value2);
    encoder.AddRawData(varBindList.data(), static_cast<unsigned int>(varBindList.size()));
    encoder.End();
}

} // namespace

void CommProtocolSNMP::EncodeV1V2c(int messageVersion, int requestId)
{
    // Only a SetRequest goes out with the write community; the other PDU types use the read
    // community.
    std::string const& community =
        m_PduType == PduTagSetRequest ? m_Params.WriteCommunity : m_Params.ReadCommunity;
    ASN1EncoderDER encoder;
    encoder.BeginSequence();
    encoder.AddInteger(messageVersion);
    encoder.AddOctetString(community);
    // The pointer is fetched now, while the community is still the last encoding added. Its offset
    // is asked for only after the message is complete, because header sizes depend on the
    // contents: a sequence of 127 bytes has a 2-byte header, one of 128 a 3-byte header.
    ASN1Encoding const* communityEncoding = encoder.GetLastEncoding();
    AddPDU(encoder, m_PduType, requestId, m_PduValue1, m_PduValue2, m_VarBindList);
    encoder.End();
    encoder.CopyToDataSink(m_TxFrame);
    // The community is the request's password: hidden from frame dumps and
    // wiped with the frame.
    unsigned int offset = 0;
    // The zone covers the characters without their header: for "public" it starts 2 bytes after
    // the encoding's offset and is 6 bytes long.
    if (!community.empty() && encoder.GetOffsetOfEncoding(communityEncoding, offset))
        m_TxFrame.SetRedactedZone(offset + communityEncoding->GetHeaderSize(),
                                  static_cast<unsigned int>(community.size()));
}

// Builds the message with two encoders, because the security parameters are a complete encoding
// carried inside an OCTET STRING. The authentication code covers the whole message, so it can be
// calculated only once the frame is complete, and is then written over a placeholder.
void CommProtocolSNMP::EncodeV3(int requestId)
{
    // While no key has been derived, as during discovery, the request goes out without the auth
    // flag and with an empty authentication field, even if a method is configured.
    bool const authenticate = m_Params.AuthMethod != SnmpV3AuthNone && m_AuthKeyLength != 0;
    // The reportable flag is set on each request because discovery needs the agent to answer with
    // a Report.
    unsigned char const flags = static_cast<unsigned char>(MsgFlagReportable | (authenticate ? MsgFlagAuth : 0));
    int const msgId = ++g_MsgIdCounter;
    m_SentMsgId = msgId;
    m_SentMsgFlags = flags;

    ASN1EncoderDER security;
    security.BeginSequence();
    security.AddOctetString(m_EngineId.GetData(), m_EngineId.GetLength());
    security.AddInteger(m_EngineBoots);
    security.AddInteger(m_EngineTime);
    security.AddOctetString(m_UserName.GetData(), m_UserName.GetLength());
    unsigned char const zeros[AuthParamsLength] = {};
    // The placeholder already has the final length, so filling in the code later moves no byte and
    // changes no length. It has to be zeros, since the code is defined over the message with this
    // field zeroed.
    security.AddOctetString(zeros, authenticate ? AuthParamsLength : 0);
    ASN1Encoding const* authParams = security.GetLastEncoding();
    // The privacy parameters are empty because the scoped PDU below is sent unencrypted.
    security.AddOctetString(nullptr, 0);
    security.End();

    ASN1EncoderDER encoder;
    encoder.BeginSequence();
    encoder.AddInteger(3);
    encoder.BeginSequence();
    encoder.AddInteger(msgId);
    encoder.AddInteger(MsgMaxSize);
    encoder.AddOctetString(&flags, 1);
    encoder.AddInteger(SecurityModelUSM);
    encoder.End();
    encoder.AddOctetString(security);
    ASN1Encoding const* securityParams = encoder.GetLastEncoding();
    encoder.BeginSequence();
    encoder.AddOctetString(m_EngineId.GetData(), m_EngineId.GetLength());
    encoder.AddOctetString(nullptr, 0);
    AddPDU(encoder, m_PduType, requestId, m_PduValue1, m_PduValue2, m_VarBindList);
    encoder.End();
    encoder.End();
    encoder.CopyToDataSink(m_TxFrame);
    if (!authenticate)
        return;

    unsigned int wrapperOffset = 0;
    unsigned int fieldOffset = 0;
    if (!encoder.GetOffsetOfEncoding(securityParams, wrapperOffset) ||
        !security.GetOffsetOfEncoding(authParams, fieldOffset))
        return;
    // The field lies in an encoding nested inside another, so four parts add up: the wrapper's
    // start, the wrapper's header, the field's start within the inner encoding and the field's own
    // header. For example, 20 + 2 + 30 + 2 puts the code at byte 54.
    unsigned int const offset =
        wrapperOffset + securityParams->GetHeaderSize() + fieldOffset + authParams->GetHeaderSize();
    PrintVerboseLog("Security parameters offset = %d", static_cast<int>(offset));
    unsigned char code[AuthParamsLength];
    if (!CalculateSecurityParams(m_Params.AuthMethod, m_AuthKey, m_AuthKeyLength, m_TxFrame, m_TxFrame.GetLength(),
                                 offset, code)) {
        PrintLog("SNMP authentication code could not be calculated");
        return;
    }
    for (unsigned int i = 0; i < AuthParamsLength; ++i)
        m_TxFrame.PutUint8AtOffset(offset + i, code[i]);
}

// Derives the key from the password and the agent's engine id, so m_EngineId has to be set before
// the call. The old key is wiped first; if the derivation fails or no method is set, no key of
// another engine or user remains in use.
void CommProtocolSNMP::LocaliseKeyForEngine()
{
    ClearAuthKey();
    switch (m_Params.AuthMethod) {
    case SnmpV3AuthMD5:
        m_AuthKeyLength = CalculateAuthKeyMD5(m_EngineId.GetData(), m_EngineId.GetLength(), m_pMasterKey,
                                              m_Params.AuthPassword, m_AuthKey);
        break;
    case SnmpV3AuthSHA1:
        m_AuthKeyLength = CalculateAuthKeySHA1(m_EngineId.GetData(), m_EngineId.GetLength(), m_pMasterKey,
                                               m_Params.AuthPassword, m_AuthKey);
        break;
    default:
        return;
    }
    // Length 0 with a password present means that the derivation failed. An empty password also
    // gives no message here, as there was nothing to decrypt.
    if (m_AuthKeyLength == 0 && !m_Params.AuthPassword.IsEmpty())
        PrintLog("SNMP authentication password cannot be decrypted: requests are not authenticated");
    PrintVerboseLog("AuthKey length %u", m_AuthKeyLength);
}

// --- receiving ---------------------------------------------------------------

bool CommProtocolSNMP::ParseError(char const* message)
{
    // Returning false lets a caller log, count and fail in one statement. It should be called once
    // per bad datagram, or the counter runs ahead.
    PrintLog("%s", message);
    ++m_Counters.ASN1ParseErrors;
    return false;
}

// Without always, the dump appears only in verbose mode. Each line holds 16 bytes behind their hex
// offset, so byte 16 opens the line marked 010.
void CommProtocolSNMP::PrintData(unsigned char const* bytes, unsigned int count, char const* title, bool always)
{
    if (!always && !IsVerbose())
        return;
    PrintLog("%s %d bytes", title, static_cast<int>(count));
    for (unsigned int line = 0; line < count; line += 16) {
        std::string text;
        char part[16];
        snprintf(part, sizeof part, "%03X ", line);
        text += part;
        for (unsigned int i = line; i < count && i < line + 16; ++i) {
            snprintf(part, sizeof part, " %02X", bytes[i]);
            text += part;
        }
        PrintLog("%s", text.c_str());
    }
}

// Each call is taken as one whole message; no partial input is kept for the next call.
bool CommProtocolSNMP::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    IORxFrameByteArray frame(bytes, count);
    try {
        return ProcessDatagram(frame);
    } catch (std::exception const& e) {
        // Every read is checked against the datagram first; this only keeps
        // a fault of that check from reaching the port.
        return ParseError(e.what());
    }
}

// Works from the outer layer inwards, and a reply reaches the message handler only after the
// checks for its version. The hints are reset first, so a value from the previous datagram cannot
// be taken for one of this reply.
bool CommProtocolSNMP::ProcessDatagram(IORxFrameByteArray const& frame)
{
    GetReceiveMessageHints()->ResetHints();
    ++m_Counters.PacketsReceived;
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding message;
    if (!context.ReadConstructedEncoding(message) || message.GetTagNumber() != ASN1Encoding::TagSequence)
        return ParseError("SNMP reply is not a valid ASN1 sequence");
    context.PushConstructedEncoding(message);
    if (!context.ReadLong(m_RxVersion))
        return ParseError("SNMP Reply does not contain the version");
    // These are the numbers used in the message: 0 for SNMPv1, 1 for SNMPv2c and 3 for SNMPv3.
    if (m_RxVersion != 0 && m_RxVersion != 1 && m_RxVersion != 3) {
        PrintLog("SNMP Reply contains an unpexected version %ld", m_RxVersion);
        ++m_Counters.BadVersions;
        return false;
    }
    GetReceiveMessageHints()->SetIntValue(0, static_cast<int>(m_RxVersion));

    if (m_RxVersion != 3) {
        // Reading the community moves the context on to the PDU; its value is not used.
        ASN1ParsedEncoding community;
        if (!context.ReadASN1Encoding(community))
            return ParseError("SNMP Reply does not contain the community string");
        if (!ParsePDU(context, frame))
            return ParseError("SNMP Reply does not contain a PDU");
        // Each send overwrites m_SentRequestId, so a late reply to an earlier request ends here
        // and is reported to the handler as an invalid message.
        if (m_RxRequestId != m_SentRequestId) {
            PrintVerboseLog("SNMP reply requestId %ld does not match %d", m_RxRequestId, m_SentRequestId);
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
            return false;
        }
        Forward(frame, static_cast<int>(m_RxPDU.GetTagNumber()), static_cast<int>(m_RxErrorStatus),
                static_cast<int>(m_RxErrorIndex));
        return true;
    }

    if (!ParseV3(context, frame))
        return false;
    // This has to follow ParseV3, as it needs the flags, the received code with its offset and the
    // PDU's tag.
    if (!AuthenticateV3(frame))
        return false;
    // Accepted: the agent's clock goes with the next request.
    m_EngineBoots = static_cast<int>(m_RxEngineBoots);
    m_EngineTime = static_cast<int>(m_RxEngineTime);
    // Version 3 replies are matched by msgID and not by request id, because a Report need not
    // repeat the id of the request it answers.
    if (m_RxMsgId != m_SentMsgId) {
        PrintVerboseLog("SNMP reply msgID %ld does not match %d", m_RxMsgId, m_SentMsgId);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
        return false;
    }
    if (m_RxPDU.GetTagNumber() == PduTagReport)
        return ProcessReport(frame);
    Forward(frame, static_cast<int>(m_RxPDU.GetTagNumber()), static_cast<int>(m_RxErrorStatus),
            static_cast<int>(m_RxErrorIndex));
    return true;
}

// Shared by all versions: fills m_RxPDU, the request id, error status, error index and
// m_RxVarBindList from the context's current position. The results of reading status and index are
// ignored, so the request id and the binding list decide whether the PDU is accepted.
bool CommProtocolSNMP::ParsePDU(ASN1ParseContext& context, IORxFrame const&)
{
    // Logs what is missing; the caller counts the parse error.
    if (!context.ReadConstructedEncoding(m_RxPDU)) {
        PrintLog("SNMP PDU missing");
        return false;
    }
    if (m_RxPDU.GetClass() != ASN1Encoding::ClassContextSpecific) {
        PrintLog("SNMP PDU class is not ContextSpecific");
        return false;
    }
    context.PushConstructedEncoding(m_RxPDU);
    bool ok = false;
    if (!context.ReadLong(m_RxRequestId)) {
        PrintLog("SNMP PDU does not contain a requestId");
    } else {
        m_RxErrorStatus = 0;
        m_RxErrorIndex = 0;
        (void)context.ReadLong(m_RxErrorStatus);
        (void)context.ReadLong(m_RxErrorIndex);
        ok = context.ReadConstructedEncoding(m_RxVarBindList);
        if (!ok)
            PrintLog("SNMP PDU does not contain a varBindList");
    }
    // Reached on success and on failure once the PDU has been entered, and the earlier returns
    // come before the push, so the caller gets the context back at the level it passed in.
    context.PopConstructedEncoding();
    return ok;
}

// Reads the header, the security parameters and the scoped PDU in message order into the m_Rx
// members, without judging whether the message is genuine. After a failure the members can be a
// mix of this message and an earlier one, so the caller must not go on to use them.
bool CommProtocolSNMP::ParseV3(ASN1ParseContext& context, IORxFrame const& frame)
{
    ASN1ParsedEncoding global;
    if (!context.ReadConstructedEncoding(global))
        return ParseError("SNMP Reply does not contain msgGlobalData");
    context.PushConstructedEncoding(global);
    if (!context.ReadLong(m_RxMsgId))
        return ParseError("SNMP HeaderData did not contain msgID");
    if (!context.ReadLong(m_RxMsgMaxSize))
        return ParseError("SNMP HeaderData did not contain msgMaxSize");
    ASN1ParsedEncoding flags;
    if (!context.ReadASN1Encoding(flags))
        return ParseError("SNMP HeaderData did not contain msgFlags");
    // The length is checked before the byte is fetched, because with empty contents the read below
    // would take a byte that belongs to the next field.
    if (flags.GetDataLength() != 1)
        return ParseError("SNMP HeaderData msgFlags was the wrong length");
    m_RxMsgFlags = frame.GetUint8(flags.GetDataOffset());
    if (!context.ReadLong(m_RxSecurityModel))
        return ParseError("SNMP HeaderData did not contain msgSecurityModel");
    // Leaving the header puts the context just after the whole msgGlobalData, even if fields
    // followed the security model.
    context.PopConstructedEncoding();
    PrintVerboseLog("msgID: %ld", m_RxMsgId);
    PrintVerboseLog("msgMaxSize: %ld", m_RxMsgMaxSize);
    PrintVerboseLog("msgFlags: %d", m_RxMsgFlags);
    PrintVerboseLog("msgSecurityModel: %ld", m_RxSecurityModel);

    if (m_RxSecurityModel != SecurityModelUSM) {
        PrintLog("SNMP HeaderData has unknown security model %ld", m_RxSecurityModel);
        ++m_Counters.UnknownSecurityModels;
        return false;
    }
    // SNMPv3 has no security level with privacy but without authentication, so such a message is
    // dropped before its security parameters are read.
    if ((m_RxMsgFlags & MsgFlagPriv) != 0 && (m_RxMsgFlags & MsgFlagAuth) == 0) {
        PrintLog("SNMP HeaderData msgFlags has privFlag set without authFlag");
        ++m_Counters.InvalidMessages;
        return false;
    }

    // msgSecurityParameters: an OCTET STRING whose contents are parsed in
    // turn, in place, so offsets stay those of the datagram.
    ASN1ParsedEncoding securityParams;
    if (!context.ReadASN1Encoding(securityParams))
        return ParseError("SNMP Reply does not contain msgSecurityParameters");
    // The second context has its own stack of levels, so the first one stays positioned behind the
    // OCTET STRING, ready for the scoped PDU.
    ASN1ParseContext security(frame);
    security.PushConstructedEncoding(securityParams);
    ASN1ParsedEncoding usm;
    if (!security.ReadConstructedEncoding(usm))
        return ParseError("SNMP reply did not contain a UsmSecurityParameters");
    security.PushConstructedEncoding(usm);
    if (!m_RxEngineId.ReadOctetString(security, frame))
        return ParseError("SNMP UsmSecurityParameters did not contain msgAuthoritativeEngineID");
    if (!security.ReadLong(m_RxEngineBoots))
        return ParseError("SNMP UsmSecurityParameters did not contain msgAuthoritativeEngineBoots");
    if (!security.ReadLong(m_RxEngineTime))
        return ParseError("SNMP UsmSecurityParameters did not contain msgAuthoritativeEngineTime");
    if (!m_RxUserName.ReadOctetString(security, frame))
        return ParseError("SNMP UsmSecurityParameters did not contain msgUserName");
    ASN1ParsedEncoding authParams;
    if (!security.ReadASN1Encoding(authParams))
        return ParseError("SNMP UsmSecurityParameters did not contain msgAuthenticationParameters");
    m_RxAuthParams.SetFromASN1Encoding(authParams, frame);
    // The offset is kept because the code has to be recalculated over the datagram with exactly
    // this field treated as zeros.
    m_RxAuthParamsOffset = authParams.GetDataOffset();
    PrintData(m_RxEngineId.GetData(), m_RxEngineId.GetLength(), "msgAuthoritativeEngineID", false);
    PrintVerboseLog("msgAuthoritativeEngineBoots: %ld", m_RxEngineBoots);
    PrintVerboseLog("msgAuthoritativeEngineTime: %ld", m_RxEngineTime);
    PrintData(m_RxUserName.GetData(), m_RxUserName.GetLength(), "msgUserName", false);
    PrintData(m_RxAuthParams.GetData(), m_RxAuthParams.GetLength(), "msgAuthenticationParameters", false);

    ASN1ParsedEncoding scoped;
    // A plain scoped PDU is a constructed sequence. Encrypted data would be a primitive OCTET
    // STRING, so it fails here.
    if (!context.ReadConstructedEncoding(scoped))
        return ParseError("SNMP reply did not contain msgData");
    context.PushConstructedEncoding(scoped);
    ASN1ParsedEncoding contextEngineId;
    // The context engine id and name are read to move on to the PDU; their values are not used.
    if (!context.ReadASN1Encoding(contextEngineId))
        return ParseError("SNMP msgData did not contain contextEngineID");
    ASN1ParsedEncoding contextName;
    if (!context.ReadASN1Encoding(contextName))
        return ParseError("SNMP msgData did not contain contextName");
    if (!ParsePDU(context, frame))
        return ParseError("SNMP Reply does not contain a PDU");
    return true;
}

// Decides whether a parsed reply may be used. Its result depends on the received flag as well as
// on our own key: with a method configured, a reply that has the flag needs a matching code, and
// it is dropped if no key has been derived yet.
bool CommProtocolSNMP::AuthenticateV3(IORxFrameByteArray const& frame)
{
    bool const keyInUse = m_Params.AuthMethod != SnmpV3AuthNone && m_AuthKeyLength != 0;
    if ((m_RxMsgFlags & MsgFlagAuth) == 0) {
        // Without the flag nothing proves where the reply came from: while a
        // key is in use only the Reports of discovery and errors may lack it.
        if (keyInUse && m_RxPDU.GetTagNumber() != PduTagReport) {
            PrintLog("SNMP reply without authentication dropped");
            ++m_Counters.InvalidMessages;
            return false;
        }
        return true;
    }
    if (m_Params.AuthMethod == SnmpV3AuthNone)
        return true;
    PrintVerboseLog("Security parameter offset in Rx message = %d", static_cast<int>(m_RxAuthParamsOffset));
    unsigned char calculated[AuthParamsLength] = {};
    // The length test comes first in the chain because the comparison below reads AuthParamsLength
    // bytes from the received field.
    bool const computed = keyInUse && m_RxAuthParams.GetLength() == AuthParamsLength &&
                          CalculateSecurityParams(m_Params.AuthMethod, m_AuthKey, m_AuthKeyLength, frame,
                                                  frame.GetLength(), m_RxAuthParamsOffset, calculated);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
    // reveal how many leading bytes were right.
    if (computed && CRYPTO_memcmp(calculated, m_RxAuthParams.GetData(), AuthParamsLength) == 0)
        return true;
    // Only the received code is shown: the code we calculate is valid for this
    // message under our key, so logging it would let a log reader forge it.
    PrintData(m_RxAuthParams.GetData(), m_RxAuthParams.GetLength(), "RxMessageSecurityParameters", true);
    ++m_Counters.InvalidMessages;
    return false;
}

// A Report leads to one of three results. A new engine id is adopted and the stored request
// repeated; an unknown user name or wrong digest from the known engine goes to the message
// handler; anything else is only logged and, if recognised, counted.
bool CommProtocolSNMP::ProcessReport(IORxFrame const& frame)
{
    ASN1ParseContext context(frame);
    // m_RxVarBindList holds offsets into the datagram, so a new context on the same frame can
    // enter it directly.
    context.PushConstructedEncoding(m_RxVarBindList);
    ASN1ParsedEncoding varBind;
    if (!context.ReadConstructedEncoding(varBind)) {
        PrintLog("SNMP V3 Report PDU varBindList does not contain a varBind");
        return false;
    }
    context.PushConstructedEncoding(varBind);
    DEREncodedOID oid;
    if (!context.ReadObjectIdentifier(oid)) {
        PrintLog("SNMP V3 Report PDU varBind does not contain an OID");
        return false;
    }
    int status = 0;
    // The length test comes first, so index 8 is inside the contents. Contents of 2B 06 01 06 03
    // 0F 01 01 03 00 give status 3, and the range 1 to 6 also keeps the index into UsmStats within
    // the known counters.
    if (oid.GetLength() == 10 && std::memcmp(oid.GetData(), UsmStatsPrefix, sizeof UsmStatsPrefix) == 0 &&
        oid.GetData()[8] >= 1 && oid.GetData()[8] <= 6) {
        status = oid.GetData()[8];
        ++m_Counters.UsmStats[status];
        PrintLog("SNMP V3 Report PDU status = %d", status);
    } else {
        CTextOutputString dotted;
        oid.Print(dotted);
        PrintLog("SNMP V3 Report PDU contains unknown OID %s", dotted.GetCStr());
    }

    // The order matters: the key derivation reads m_EngineId, and the repeated request needs the
    // key. It also carries the boots and time values that ProcessDatagram stored just before. A
    // further Report with the same engine id does not come this way, so one engine id does not
    // cause endless repeats.
    if (m_RxEngineId != m_EngineId) {
        // Engine discovery: the key belongs to the agent's engine.
        m_EngineId = m_RxEngineId;
        LocaliseKeyForEngine();
        if (m_bHaveRequest)
            SendSnmpRequest();
        return true;
    }
    if (status == SnmpUSMStatsUnknownUserNames || status == SnmpUSMStatsWrongDigests) {
        // The usmStats number takes the place of the PDU's error status; the Report tag in hint 1
        // tells the handler which of the two it is reading.
        Forward(frame, PduTagReport, status, 0);
        return true;
    }
    return false;
}

// Adds hints 1 to 3 to the version that ProcessDatagram put in hint 0, then passes the reply on.
// m_RxVarBindList has to come from this same frame, as its offset is applied to it.
void CommProtocolSNMP::Forward(IORxFrame const& frame, int pduTag, int errorStatus, int errorIndex)
{
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.SetIntValue(1, pduTag);
    hints.SetIntValue(2, errorStatus);
    hints.SetIntValue(3, errorIndex);
    // GetOffset points at the list's identifier and not at its contents, so the handler receives
    // the binding list with its own header.
    IORxFrameWindow window(frame, m_RxVarBindList.GetOffset());
    ForwardRxMessageToMessageHandler(hints, window);
}
