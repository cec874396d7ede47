/*
 * Turns a byte stream into OPC UA connection messages and back, for the client or the server end
 * of one connection. ProcessReceivedData cuts the stream into messages, and ProcessMessage sends
 * each to ProcessOPN, ProcessSymmetric or the owner's OpcUACp callback. The Send methods append
 * framed bytes to m_TxQueue and Flush writes them, with WriteData going on after a blocked write.
 * An OPN exchange sets the channel id, token, policy and keys that later MSG and CLO messages use.
 * Once Refuse has run, further input is ignored.
 */
#include "OpcUAConnectionProtocol.h"

#include "OpcUAEncoding.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAStructures.h"

#include "BinaryInputFromReadOnlyData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Secure channel ids of the server role: unique within the process, never 0.
std::atomic<uint32_t> s_OpcUALastSecureChannelId {0};

// The loop passes over 0 when the counter wraps, because ProcessOPN takes a channel id of 0 to
// mean that no channel is open yet.
uint32_t OpcUANewSecureChannelId()
{
    uint32_t id;
    do
        id = ++s_OpcUALastSecureChannelId;
    while (id == 0);
    return id;
}

// Three letters of type, one chunk type character and the UInt32 message size, which counts these
// 8 bytes too.
constexpr unsigned OpcUAMessageHeaderSize = 8;
// Message header, secure channel id, token id and sequence header.
constexpr unsigned OpcUASymmetricHeaderSize = 24;
// A sequence number may wrap to a value below this after passing
// UINT32_MAX - OpcUASequenceWrapWindow.
constexpr uint32_t OpcUASequenceWrapWindow = 1024;
// Partner text put into error messages is cut to this length.
constexpr size_t OpcUAMaxQuotedText = 200;

uint32_t OpcUAReadUInt32LE(unsigned char const* p)
{
    // Each byte is widened before the shift, so a high byte of 0x80 or more does not overflow an
    // int. The bytes 10 27 00 00 (hexadecimal) give 10000.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void OpcUAAppendUInt32LE(std::string& out, uint32_t v)
{
    char const bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(bytes, 4);
}

// A String or ByteString: Int32 length and bytes; empty goes out as null.
void OpcUAAppendBytes(std::string& out, std::string const& bytes)
{
    if (bytes.empty()) {
        OpcUAAppendUInt32LE(out, 0xFFFFFFFF);
        return;
    }
    OpcUAAppendUInt32LE(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}

void OpcUAAppendBuffer(std::string& out, BinaryOutputBuffer const* buffer)
{
    if (buffer == nullptr)
        return;
    out.reserve(out.size() + buffer->GetTotalDataSize());
    buffer->BeginRead();
    unsigned char const* data;
    unsigned length;
    while (buffer->ReadNoCopy(data, length)) {
        out.append(reinterpret_cast<char const*>(data), length);
        buffer->ReadAdvance(length);
    }
}

// The message type of three letters (0 unknown).
unsigned OpcUAMessageTypeOf(unsigned char const* letters)
{
    static char const* const types[] = {"HEL", "ACK", "OPN", "CLO", "MSG", "ERR"};
    // The position gives the type number, which callers compare with HEL, ACK and the others and
    // cast to UAMessageType, so the order of this table must match that enum.
    for (unsigned i = 0; i < 6; ++i)
        if (std::memcmp(letters, types[i], 3) == 0)
            return i + 1;
    return 0;
}

int64_t OpcUASteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string OpcUAQuoted(std::string const& text)
{
    std::string out;
    // Text from the partner goes into logs and error messages, so control characters and bytes
    // above 0x7E become question marks.
    for (char c : text.substr(0, OpcUAMaxQuotedText))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

// An error text; at most 511 bytes.
std::string OpcUAFormatText(char const* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

} // namespace

OpcUAConnectionProtocol::OpcUAConnectionProtocol(bool client, unsigned receiveBufferSize, unsigned sendBufferSize)
    : m_Client(client), m_ReceiveBufferSize(receiveBufferSize), m_SendBufferSize(sendBufferSize),
      m_Clock(OpcUASteadyClockMs)
{
    m_StartedAt = m_Clock();
}

OpcUAConnectionProtocol::~OpcUAConnectionProtocol() = default;

bool OpcUAConnectionProtocol::OpcUACpReceiveOPNAlgorithm(unsigned, OpcUAAsymetricAlgorithm const&)
{
    // By default any algorithm is let through; an override that returns false makes ProcessOPN end
    // the connection.
    return true;
}

void OpcUAConnectionProtocol::SetClock(std::function<int64_t()> clock)
{
    m_Clock = std::move(clock);
    // Times of two clocks cannot be compared, so the start is taken again on the new one.
    m_StartedAt = m_Clock();
}

void OpcUAConnectionProtocol::SetReceiveBufferSize(unsigned size)
{
    m_ReceiveBufferSize = size;
}

void OpcUAConnectionProtocol::SetSendBufferSize(unsigned size)
{
    m_SendBufferSize = size;
}

// Makes a token current and keeps the one before it as previous, so that messages already on their
// way still pass CheckToken. After tokens 1 and 2, a message with 1 is accepted until the first
// one with 2 arrives. The first token has no predecessor, and setting the same id again leaves the
// previous id alone.
void OpcUAConnectionProtocol::SetCurrentTokenId(uint32_t tokenId, uint32_t revisedLifetimeMs)
{
    if (m_TokenId != 0 && m_TokenId != tokenId) {
        m_PreviousTokenId = m_TokenId;
        m_PreviousTokenValid = true;
        m_PreviousTokenLifetimeMs = m_TokenLifetimeMs;
        m_PreviousTokenIssuedAt = m_TokenIssuedAt;
    }
    m_TokenId = tokenId;
    m_TokenLifetimeMs = revisedLifetimeMs;
    m_TokenIssuedAt = m_Clock();
    // The keys of GenerateKeys belong to this token; the previous token's
    // stay until the partner has used this one.
    if (m_PendingKeys.m_Valid) {
        // The oldest keys are wiped before the move overwrites them. The pending slot is reset
        // afterwards so that the same keys are not adopted a second time.
        m_PreviousKeys.Wipe();
        m_PreviousKeys = std::move(m_Keys);
        m_Keys = std::move(m_PendingKeys);
        m_Keys.m_TokenId = tokenId;
        m_PendingKeys = TokenKeys();
    }
}

void OpcUAConnectionProtocol::PrintLog(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    OpcUACpPrintLog(format, arguments);
    va_end(arguments);
}

// Records the text of a local failure. Unlike Refuse, it sets no status code, logs nothing and
// leaves receiving open, so a caller that must stop reading sets m_RxRefused itself.
unsigned OpcUAConnectionProtocol::ReportGeneralError(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    m_ErrorText = OpcUAFormatText(format, arguments);
    va_end(arguments);
    return ResultGeneralError;
}

// Ends the exchange over bad input: the code and text are kept in m_ErrorCode and m_ErrorText, and
// any half-assembled MSG is dropped. Callers return its result at once, since nothing more of the
// input may be used.
unsigned OpcUAConnectionProtocol::Refuse(uint32_t code, char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    m_ErrorText = OpcUAFormatText(format, arguments);
    va_end(arguments);
    m_ErrorCode = code;
    PrintLog("%s", m_ErrorText.c_str());
    m_Assembly.clear();
    m_AssemblyChunks = 0;
    // The connection ends with this error: what else arrives is not read.
    m_RxRefused = true;
    return ResultReportError;
}

// Only the server times its partner. It allows IdleTimeoutMs for the Hello, counted from the
// start, and again for the first OPN, counted from the Acknowledge; a negative m_AcknowledgedAt
// means that none has been sent. Once both steps are done, nothing is closed here.
unsigned OpcUAConnectionProtocol::CheckIdleTimeout()
{
    if (m_Client)
        return ResultContinue;
    int64_t const now = m_Clock();
    if (!m_HelloDone && now - m_StartedAt >= IdleTimeoutMs) {
        PrintLog("No Hello within %lld ms, closing the connection", static_cast<long long>(IdleTimeoutMs));
        return ResultClosed;
    }
    if (m_AcknowledgedAt >= 0 && !m_OpenDone && now - m_AcknowledgedAt >= IdleTimeoutMs) {
        PrintLog("No OpenSecureChannel within %lld ms of the Acknowledge, closing the connection",
                 static_cast<long long>(IdleTimeoutMs));
        return ResultClosed;
    }
    return ResultContinue;
}

// ---- Receiving ----

unsigned OpcUAConnectionProtocol::ProcessReceivedData(unsigned length, void const* bytes)
{
    auto const* data = static_cast<unsigned char const*>(bytes);
    unsigned pos = 0;
    // Each turn handles one message, so a call may carry several messages, or only a part of one
    // that later calls complete through m_RxBuffer.
    while (pos < length) {
        if (m_RxRefused)
            return ResultContinue;
        // Whole messages in the caller's bytes are read in place.
        unsigned char const* header = nullptr;
        if (m_RxBuffer.empty() && length - pos >= OpcUAMessageHeaderSize)
            header = data + pos;
        else {
            // Tops the buffer up to a full header and no further: with 5 bytes buffered, 3 are
            // taken; with 20 buffered, the header is there already and 0 are taken.
            size_t const buffered = std::min<size_t>(m_RxBuffer.size(), OpcUAMessageHeaderSize);
            unsigned const take = std::min<unsigned>(OpcUAMessageHeaderSize - static_cast<unsigned>(buffered), length - pos);
            m_RxBuffer.append(reinterpret_cast<char const*>(data + pos), take);
            pos += take;
            if (m_RxBuffer.size() < OpcUAMessageHeaderSize)
                return ResultContinue;
            header = reinterpret_cast<unsigned char const*>(m_RxBuffer.data());
        }
        unsigned const type = OpcUAMessageTypeOf(header);
        if (type == 0) {
            m_RxBuffer.clear();
            return Refuse(OpcUAStatusCode::Bad_TcpMessageTypeInvalid, "Rx invalid message type %s",
                          OpcUAQuoted(std::string(reinterpret_cast<char const*>(header), 3)).c_str());
        }
        uint32_t const size = OpcUAReadUInt32LE(header + 4);
        // Checked on the header alone, before the body is collected, so the partner cannot make
        // m_RxBuffer grow to whatever size it announces.
        if (size > m_ReceiveBufferSize) {
            m_RxBuffer.clear();
            return Refuse(OpcUAStatusCode::Bad_TcpMessageTooLarge, "Rx message size %u above the receive buffer size %u",
                          size, m_ReceiveBufferSize);
        }
        // MSG and CLO must hold the whole 24-byte header, because ProcessSymmetric reads its
        // fields without checking the length; for the others the minimum keeps size - 8 from
        // wrapping below zero.
        unsigned const minimum = (type == MSG || type == CLO) ? OpcUASymmetricHeaderSize : OpcUAMessageHeaderSize;
        if (size < minimum) {
            m_RxBuffer.clear();
            return Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx message size %u too small", size);
        }
        unsigned result;
        if (header == data + pos) {
            if (length - pos < size) {
                m_RxBuffer.assign(reinterpret_cast<char const*>(data + pos), length - pos);
                return ResultContinue;
            }
            result = ProcessMessage(data + pos, size);
            pos += size;
        } else {
            unsigned const take = std::min<unsigned>(size - static_cast<unsigned>(m_RxBuffer.size()), length - pos);
            m_RxBuffer.append(reinterpret_cast<char const*>(data + pos), take);
            pos += take;
            if (m_RxBuffer.size() < size)
                return ResultContinue;
            std::string message;
            // The message is moved out of m_RxBuffer first, so its bytes stay in place while it is
            // processed and the buffer is already empty for the next.
            message.swap(m_RxBuffer);
            result = ProcessMessage(reinterpret_cast<unsigned char const*>(message.data()), size);
            if (m_RxBuffer.empty()) { // keep the buffer's capacity for the next message
                message.clear();
                m_RxBuffer.swap(message);
            }
        }
        if (result != ResultContinue)
            return result;
    }
    return ResultContinue;
}

unsigned OpcUAConnectionProtocol::ProcessMessage(unsigned char const* message, unsigned size)
{
    std::memcpy(m_LastType, message, 3);
    unsigned const type = OpcUAMessageTypeOf(message);
    char const chunkType = static_cast<char>(message[3]);
    if (type == MSG)
        return ProcessSymmetric(type, chunkType, message, size);
    // Only a MSG may be split, so all other types must come as a single final chunk.
    if (chunkType != 'F')
        return Refuse(OpcUAStatusCode::Bad_TcpMessageTypeInvalid, "Rx %s with chunk type 0x%02X", m_LastType,
                      static_cast<unsigned char>(chunkType));
    if (type == OPN)
        return ProcessOPN(message, size);
    if (type == CLO)
        return ProcessSymmetric(type, chunkType, message, size);
    // HEL, ACK, ERR
    if (type == HEL && !m_Client)
        m_HelloDone = true;
    // Done before the owner sees the Acknowledge, so that whatever it sends in answer already
    // keeps to the server's size.
    if (type == ACK && m_Client)
        NoteAcknowledge(message + OpcUAMessageHeaderSize, size - OpcUAMessageHeaderSize);
    BinaryInputFromReadOnlyData body(BinaryStringLengthNotAllowed, message + OpcUAMessageHeaderSize,
                                     size - OpcUAMessageHeaderSize);
    try {
        return OpcUACpReceiveConnectionProtocolMessage(static_cast<UAMessageType>(type), size - OpcUAMessageHeaderSize,
                                                       body);
    } catch (CBinaryInput::EOFException const&) {
        return Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx %s body could not be decoded", m_LastType);
    }
}

// The client adopts the sizes the server's Acknowledge allows it.
void OpcUAConnectionProtocol::NoteAcknowledge(unsigned char const* body, unsigned size)
{
    // An Acknowledge body holds five UInt32 values, 20 bytes, the second being the server's
    // receive buffer size. A shorter one is left for the owner to decode.
    if (size < 20)
        return;
    uint32_t const serverReceive = OpcUAReadUInt32LE(body + 4);
    // The send size is only ever lowered here. From 65536, a server value of 16384 gives 16384,
    // while 4096 lies under the 8192 minimum and changes nothing.
    if (serverReceive >= 8192 && serverReceive < m_SendBufferSize)
        m_SendBufferSize = serverReceive;
}

// Accepts the first number as it comes and after that only the next one, or a wrap near the top of
// the range: after 4294967290 both 4294967291 and 5 are accepted, after 1000 only 1001. The number
// is stored only when accepted.
unsigned OpcUAConnectionProtocol::CheckSequenceNumber(uint32_t sequenceNumber)
{
    if (m_HaveRxSequence) {
        bool const next = sequenceNumber == m_LastRxSequenceNumber + 1
            && m_LastRxSequenceNumber != UINT32_MAX;
        bool const wrapped = m_LastRxSequenceNumber > UINT32_MAX - OpcUASequenceWrapWindow
            && sequenceNumber < OpcUASequenceWrapWindow;
        if (!next && !wrapped)
            return Refuse(OpcUAStatusCode::Bad_SequenceNumberInvalid, "Rx sequence number %u after %u",
                          sequenceNumber, m_LastRxSequenceNumber);
    }
    m_HaveRxSequence = true;
    m_LastRxSequenceNumber = sequenceNumber;
    return ResultContinue;
}

// Accepts the current token and, until that one is first used, the previous. Lifetimes are
// compared in whole numbers as elapsed * 4 > lifetime * 5: a lifetime of 3600000 ms ends after
// 4500000 ms. A lifetime of 0 does not expire, and a token id of 0 does not count as current.
unsigned OpcUAConnectionProtocol::CheckToken(uint32_t tokenId)
{
    if (tokenId == m_TokenId && m_TokenId != 0) {
        // A token counts as unknown once 125 % of its lifetime has passed.
        if (m_TokenLifetimeMs != 0
            && (m_Clock() - m_TokenIssuedAt) * 4 > static_cast<int64_t>(m_TokenLifetimeMs) * 5)
            return Refuse(OpcUAStatusCode::Bad_SecureChannelTokenUnknown, "Rx token id %u has expired", tokenId);
        m_PreviousTokenValid = false;
        return ResultContinue;
    }
    if (m_PreviousTokenValid && tokenId == m_PreviousTokenId) {
        if (m_PreviousTokenLifetimeMs != 0
            && (m_Clock() - m_PreviousTokenIssuedAt) * 4 > static_cast<int64_t>(m_PreviousTokenLifetimeMs) * 5)
            return Refuse(OpcUAStatusCode::Bad_SecureChannelTokenUnknown, "Rx token id %u has expired", tokenId);
        return ResultContinue;
    }
    return Refuse(OpcUAStatusCode::Bad_SecureChannelTokenUnknown, "Rx unknown token id %u", tokenId);
}

// Handles the OPN at both ends. The clear security header is read and the channel id settled, then
// the owner judges the algorithm, a secure message is decrypted, and the body goes to the owner.
// The sequence number is checked as soon as it can be read. The client also checks a secure header
// before its owner is asked and learns its token before its owner gets the body.
unsigned OpcUAConnectionProtocol::ProcessOPN(unsigned char const* message, unsigned size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, message + OpcUAMessageHeaderSize,
                                   size - OpcUAMessageHeaderSize);
    uint32_t channelId;
    OpcUAAsymetricAlgorithm algorithm;
    SequenceHeader sequence;
    bool secure = false;
    unsigned securedOffset = 0;
    try {
        in >> channelId;
        std::optional<std::string> text;
        OpcUAEncoding::LoadString(in, text);
        algorithm.m_SecurityPolicyUri = text.value_or("");
        OpcUAEncoding::LoadString(in, text);
        algorithm.m_SenderCertificate = text.value_or("");
        OpcUAEncoding::LoadString(in, text);
        algorithm.m_ReceiverCertificateThumbprint = text.value_or("");
        // A secure OpenSecureChannel is encrypted from its sequence header on.
        secure = algorithm.m_SecurityPolicyUri != SecurityPolicyUriNone;
        // Tell counts from behind the 8-byte message header, while securedOffset counts from the
        // start of the message.
        securedOffset = OpcUAMessageHeaderSize + in.Tell();
        if (!secure)
            in >> sequence.m_SequenceNumber >> sequence.m_RequestId;
    } catch (CBinaryInput::EOFException const&) {
        return Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx OPN security header could not be decoded");
    }
    if (m_Client) {
        if (channelId == 0 || (m_ChannelId != 0 && channelId != m_ChannelId))
            return Refuse(OpcUAStatusCode::Bad_TcpSecureChannelUnknown, "Rx OPN for secure channel %u", channelId);
    } else if (channelId != m_ChannelId) {
        // An Issue comes with 0 on a new connection, a Renew with the
        // channel's own id.
        return Refuse(OpcUAStatusCode::Bad_TcpSecureChannelUnknown, "Rx OPN for secure channel %u", channelId);
    }
    if (!secure) {
        if (unsigned const r = CheckSequenceNumber(sequence.m_SequenceNumber); r != ResultContinue)
            return r;
        m_RxSequence = sequence;
    }
    if (!m_Client && m_ChannelId == 0)
        m_ChannelId = OpcUANewSecureChannelId();
    else if (m_Client)
        m_ChannelId = channelId;
    if (m_Client && secure) {
        // The client checks the answer before its owner sees anything.
        if (unsigned const r = CheckSecureOPNHeader(algorithm); r != ResultContinue)
            return r;
    }
    // A renewal keeps the certificate the channel was opened with.
    if (IsSecure() && algorithm.m_SenderCertificate != m_PartnerCertificate) {
        if (m_Client) {
            m_RxRefused = true;
            return ReportGeneralError("Rx OPN renewal from another certificate");
        }
        return Refuse(OpcUAStatusCode::Bad_SecurityChecksFailed, "Rx OPN renewal from another certificate");
    }
    m_PartnerCertificate = algorithm.m_SenderCertificate;
    m_OpenDone = true;
    if (!OpcUACpReceiveOPNAlgorithm(m_ChannelId, algorithm)) {
        // The owner has sent its ERR; the connection ends when it is out.
        m_Closing = true;
        m_RxRefused = true;
        // A nonzero m_ErrEnd means that the ERR is still queued. Flush then gives ResultErrorSent
        // once the queue is empty, because m_Closing is set.
        if (m_ErrEnd != 0)
            return ResultWouldBlock;
        return m_ErrSent ? ResultErrorSent : ResultClosed;
    }
    unsigned char const* bodyBytes = message + OpcUAMessageHeaderSize + in.Tell();
    unsigned bodySize = size - (OpcUAMessageHeaderSize + in.Tell());
    if (!secure) {
        // Policy None must come without certificate and thumbprint, and a server does not let a
        // channel that already runs a higher policy drop to None on renewal.
        if (!algorithm.m_SenderCertificate.empty() || !algorithm.m_ReceiverCertificateThumbprint.empty()
            || (m_SecurityPolicy > SecurityPolicyNone && !m_Client))
            return Refuse(OpcUAStatusCode::Bad_SecurityPolicyRejected, "Rx OPN with security policy %s",
                          OpcUAQuoted(algorithm.m_SecurityPolicyUri).c_str());
        m_PendingSecurityPolicy = SecurityPolicyNone;
        m_PendingPolicy = nullptr;
    } else {
        if (!m_Client) {
            if (unsigned const r = CheckSecureOPNHeader(algorithm); r != ResultContinue)
                return r;
        }
        if (unsigned const r = UnprotectOPN(message, size, securedOffset, m_RxPlain); r != ResultContinue)
            return r;
        auto const* plain = reinterpret_cast<unsigned char const*>(m_RxPlain.data());
        // The decrypted part starts with the 8-byte sequence header, which could not be read with
        // the clear header above.
        sequence = {OpcUAReadUInt32LE(plain), OpcUAReadUInt32LE(plain + 4)};
        if (unsigned const r = CheckSequenceNumber(sequence.m_SequenceNumber); r != ResultContinue)
            return r;
        m_RxSequence = sequence;
        bodyBytes = plain + 8;
        bodySize = static_cast<unsigned>(m_RxPlain.size() - 8);
    }
    if (m_Client) {
        if (unsigned const r = LearnClientToken(bodyBytes, bodySize); r != ResultContinue)
            return r;
        // The client changes over as soon as LearnClientToken is done with the response. The
        // server does so in SendUAOPNRequest, after its response is queued.
        m_SecurityPolicy = m_PendingSecurityPolicy;
        m_Policy = m_PendingPolicy;
    }
    BinaryInputFromReadOnlyData body(BinaryStringLengthNotAllowed, bodyBytes, bodySize);
    try {
        return OpcUACpReceiveOPNMessage(m_ChannelId, bodySize, body);
    } catch (CBinaryInput::EOFException const&) {
        return Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx OPN body could not be decoded");
    }
}

// The client sends its MSGs with the token of the OpenSecureChannel response,
// protected (on a secure channel) with the keys of its own and the server's
// nonce.
unsigned OpcUAConnectionProtocol::LearnClientToken(unsigned char const* body, unsigned size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, body, size);
    try {
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        OpcUAOpenSecureChannelResponse response;
        response.LoadUAItem(in);
        if (response.m_ResponseHeader.m_ServiceResult != 0)
            return ResultContinue;
        if (m_PendingPolicy != nullptr) {
            auto const& nonce = response.m_ServerNonce.GetBytes();
            // Makes the pending keys, which SetCurrentTokenId below then turns into the current
            // ones, so this must come first.
            if (!GenerateKeys(m_ClientNonce, std::string(nonce.begin(), nonce.end())))
                return ReportGeneralError("Rx OPN response with a server nonce of %zu bytes", nonce.size());
        }
        SetCurrentTokenId(response.m_SecurityToken.m_TokenId, response.m_SecurityToken.m_RevisedLifetime);
    } catch (CBinaryInput::EOFException const&) {
        // The owner decodes the body too and reports what is wrong with it.
    }
    return ResultContinue;
}

// Handles MSG and CLO, the messages that carry a token. On an open channel the channel id, token
// and sequence number are checked for each chunk; intermediate chunks gather in m_Assembly, and
// the final one hands the whole body to OpcUACpReceiveMSG.
unsigned OpcUAConnectionProtocol::ProcessSymmetric(unsigned type, char chunkType, unsigned char const* message,
                                                   unsigned size)
{
    uint32_t const channelId = OpcUAReadUInt32LE(message + 8);
    uint32_t const tokenId = OpcUAReadUInt32LE(message + 12);
    if (chunkType != 'F' && chunkType != 'C' && chunkType != 'A')
        return Refuse(OpcUAStatusCode::Bad_TcpMessageTypeInvalid, "Rx %s with chunk type 0x%02X", m_LastType,
                      static_cast<unsigned char>(chunkType));
    // Before the channel is open, a MSG goes to the owner, which refuses it.
    if (m_ChannelId != 0) {
        if (channelId != m_ChannelId)
            return Refuse(OpcUAStatusCode::Bad_TcpSecureChannelUnknown, "Rx %s for secure channel %u", m_LastType,
                          channelId);
        if (unsigned const r = CheckToken(tokenId); r != ResultContinue)
            return r;
    }
    // The sequence header and the body; decrypted and verified first on a
    // secure channel.
    unsigned char const* secured = message + 16;
    unsigned securedSize = size - 16;
    if (m_ChannelId != 0 && IsSecure()) {
        if (unsigned const r = UnprotectSymmetric(message, size, tokenId, m_RxPlain); r != ResultContinue)
            return r;
        secured = reinterpret_cast<unsigned char const*>(m_RxPlain.data());
        securedSize = static_cast<unsigned>(m_RxPlain.size());
    }
    SequenceHeader const sequence {OpcUAReadUInt32LE(secured), OpcUAReadUInt32LE(secured + 4)};
    if (unsigned const r = CheckSequenceNumber(sequence.m_SequenceNumber); r != ResultContinue)
        return r;
    m_RxSequence = sequence;
    if (type == CLO) {
        m_Assembly.clear();
        m_AssemblyChunks = 0;
        return ResultCloseReceived;
    }
    unsigned char const* const chunkBody = secured + 8;
    unsigned const chunkBodySize = securedSize - 8;
    // An aborted message is dropped with the chunks before it. Its sequence number has been
    // counted above, so the next chunk still follows on.
    if (chunkType == 'A') {
        m_Assembly.clear();
        m_AssemblyChunks = 0;
        return ResultContinue;
    }
    // Chunks of one message must arrive together, since there is a single assembly buffer.
    if (m_AssemblyChunks != 0 && sequence.m_RequestId != m_AssemblyRequestId)
        return Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx MSG chunk of request %u inside request %u",
                      sequence.m_RequestId, m_AssemblyRequestId);
    // Tested before anything is appended and counting this chunk, so the assembled message stays
    // within both limits.
    if (m_AssemblyChunks + 1 > MaxChunkCount || m_Assembly.size() + chunkBodySize > MaxMessageSize)
        return Refuse(OpcUAStatusCode::Bad_TcpMessageTooLarge, "Rx MSG of more than %u chunks or %u bytes",
                      MaxChunkCount, MaxMessageSize);
    if (chunkType == 'C') {
        if (m_AssemblyChunks == 0) {
            m_AssemblyRequestId = sequence.m_RequestId;
            m_Assembly.reserve(chunkBodySize * 4);
        }
        m_Assembly.append(reinterpret_cast<char const*>(chunkBody), chunkBodySize);
        ++m_AssemblyChunks;
        return ResultContinue;
    }
    unsigned char const* body = chunkBody;
    unsigned bodySize = chunkBodySize;
    if (m_AssemblyChunks != 0) {
        m_Assembly.append(reinterpret_cast<char const*>(chunkBody), chunkBodySize);
        body = reinterpret_cast<unsigned char const*>(m_Assembly.data());
        bodySize = static_cast<unsigned>(m_Assembly.size());
    }
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, body, bodySize);
    unsigned result;
    try {
        result = OpcUACpReceiveMSG(m_ChannelId, bodySize, in);
    } catch (CBinaryInput::EOFException const&) {
        result = Refuse(OpcUAStatusCode::Bad_DecodingError, "Rx MSG body could not be decoded");
    }
    // Cleared only now, as body may point into m_Assembly while the owner reads it.
    m_Assembly.clear();
    m_AssemblyChunks = 0;
    return result;
}

// ---- Sending ----

void OpcUAConnectionProtocol::AppendSequenceHeader(std::string& out, uint32_t requestId)
{
    // Each chunk uses up one number, so chunks must be queued in the order in which they were
    // given theirs, or the partner's sequence check fails.
    OpcUAAppendUInt32LE(out, ++m_TxSequenceNumber);
    OpcUAAppendUInt32LE(out, requestId);
    if (m_Client && requestId > m_LastRequestId)
        m_LastRequestId = requestId;
}

void OpcUAConnectionProtocol::QueueMessage(char const* letters, char chunkType, std::string const& afterHeader,
                                           char const* body, size_t bodyLength)
{
    // The queue is emptied only when all of it has been sent; a part still waiting stays in front
    // of the new message.
    if (m_TxSent != 0 && m_TxSent == m_TxQueue.size()) {
        m_TxQueue.clear();
        m_TxSent = 0;
    }
    m_TxQueue.append(letters, 3);
    m_TxQueue += chunkType;
    // The size counts the message header: 16 bytes after it and a body of 100 give 124.
    OpcUAAppendUInt32LE(m_TxQueue, static_cast<uint32_t>(OpcUAMessageHeaderSize + afterHeader.size() + bodyLength));
    m_TxQueue += afterHeader;
    m_TxQueue.append(body, bodyLength);
}

void OpcUAConnectionProtocol::QueueRaw(std::string const& bytes)
{
    if (m_TxSent != 0 && m_TxSent == m_TxQueue.size()) {
        m_TxQueue.clear();
        m_TxSent = 0;
    }
    m_TxQueue += bytes;
}

unsigned OpcUAConnectionProtocol::SendUARequest(unsigned type, char const* letters, BinaryOutputBuffer* body)
{
    if (type != HEL && type != ACK && type != ERR)
        return ReportGeneralError("Tx unsupported connection message type %u", type);
    std::string bytes;
    OpcUAAppendBuffer(bytes, body);
    QueueMessage(letters, 'F', std::string(), bytes.data(), bytes.size());
    if (type == ACK && !m_Client) {
        m_HelloDone = true;
        m_AcknowledgedAt = m_Clock();
    }
    if (type == ERR)
        m_ErrEnd = m_TxQueue.size() - m_TxSent;
    return Flush();
}

unsigned OpcUAConnectionProtocol::SendUAOPNRequest(uint32_t requestId, OpcUAAsymetricAlgorithm const& algorithm,
                                                   BinaryOutputBuffer* body)
{
    std::string header;
    OpcUAAppendUInt32LE(header, m_ChannelId);
    OpcUAAppendBytes(header, algorithm.m_SecurityPolicyUri.empty() ? SecurityPolicyUriNone : algorithm.m_SecurityPolicyUri);
    OpcUAAppendBytes(header, algorithm.m_SenderCertificate);
    OpcUAAppendBytes(header, algorithm.m_ReceiverCertificateThumbprint);
    std::string bytes;
    OpcUAAppendBuffer(bytes, body);
    // With a pending policy the security header stays readable, while sequence header and body go
    // into plain to be signed and encrypted together.
    if (m_PendingPolicy != nullptr) {
        // The header names this side's certificate and the partner's
        // thumbprint whatever the owner filled in.
        header.resize(4);
        OpcUAAppendBytes(header, m_PendingPolicy->m_Uri);
        OpcUAAppendBytes(header, m_OwnCertificateDer);
        OpcUAAppendBytes(header, OpcUASecurityPolicy::Thumbprint(OpcUASecurityPolicy::CertificateDer(m_PartnerX509.get())));
        if (m_Client)
            NoteClientNonce(bytes);
        std::string plain;
        AppendSequenceHeader(plain, requestId);
        plain += bytes;
        std::string message;
        if (!ProtectOPN(header, plain, message))
            return ReportGeneralError("Tx OPN could not be signed and encrypted");
        QueueRaw(message);
    } else {
        AppendSequenceHeader(header, requestId);
        QueueMessage("OPN", 'F', header, bytes.data(), bytes.size());
    }
    if (!m_Client) {
        // The response itself still goes out as an OPN; from the next message on the server uses
        // the new policy. One that was never set counts as None.
        m_SecurityPolicy = m_PendingSecurityPolicy != SecurityPolicyNotSet ? m_PendingSecurityPolicy : SecurityPolicyNone;
        m_Policy = m_PendingPolicy;
    }
    return Flush();
}

// Splits a body into chunks that fit the send buffer, all with the same request id, and flushes
// once when all are queued. With a send buffer of 8192 and no security, 8168 bytes fit in a chunk,
// so a body of 20000 goes out as C 8168, C 8168 and F 3664.
unsigned OpcUAConnectionProtocol::SendUAMSG(MSGToSend&& message)
{
    // Without this the subtraction for perChunk would wrap or give 0, and chunks of 0 bytes would
    // never end the loop.
    if (m_SendBufferSize <= OpcUASymmetricHeaderSize)
        return ReportGeneralError("Tx send buffer size %u too small", m_SendBufferSize);
    std::string bytes;
    OpcUAAppendBuffer(bytes, &message.m_Body);
    if (IsSecure()) {
        size_t const perChunk = SecureChunkBodySize();
        if (perChunk == 0)
            return ReportGeneralError("Tx send buffer size %u too small", m_SendBufferSize);
        size_t offset = 0;
        // A do loop, so that an empty body still sends one final chunk.
        do {
            size_t const n = std::min(perChunk, bytes.size() - offset);
            bool const last = offset + n == bytes.size();
            std::string plain;
            AppendSequenceHeader(plain, message.m_RequestId);
            plain.append(bytes, offset, n);
            std::string chunk;
            if (!ProtectSymmetric("MSG", last ? 'F' : 'C', plain, chunk))
                return ReportGeneralError("Tx MSG could not be signed and encrypted");
            QueueRaw(chunk);
            offset += n;
        } while (offset < bytes.size());
        return Flush();
    }
    size_t const perChunk = m_SendBufferSize - OpcUASymmetricHeaderSize;
    size_t offset = 0;
    do {
        size_t const n = std::min(perChunk, bytes.size() - offset);
        bool const last = offset + n == bytes.size();
        std::string header;
        OpcUAAppendUInt32LE(header, m_ChannelId);
        OpcUAAppendUInt32LE(header, m_TokenId);
        AppendSequenceHeader(header, message.m_RequestId);
        QueueMessage("MSG", last ? 'F' : 'C', header, bytes.data() + offset, n);
        offset += n;
    } while (offset < bytes.size());
    return Flush();
}

unsigned OpcUAConnectionProtocol::SendUACLO(uint32_t requestId, BinaryOutputBuffer* body)
{
    std::string bytes;
    OpcUAAppendBuffer(bytes, body);
    // A CLO must be one final chunk, as ProcessMessage refuses any other, so its body is not
    // split.
    if (IsSecure()) {
        std::string plain;
        AppendSequenceHeader(plain, requestId);
        plain += bytes;
        std::string chunk;
        if (!ProtectSymmetric("CLO", 'F', plain, chunk))
            return ReportGeneralError("Tx CLO could not be signed and encrypted");
        QueueRaw(chunk);
        return Flush();
    }
    std::string header;
    OpcUAAppendUInt32LE(header, m_ChannelId);
    OpcUAAppendUInt32LE(header, m_TokenId);
    AppendSequenceHeader(header, requestId);
    QueueMessage("CLO", 'F', header, bytes.data(), bytes.size());
    return Flush();
}

unsigned OpcUAConnectionProtocol::WriteData()
{
    return Flush();
}

// Writes until the queue is empty or the socket takes no more. OpcUACpWriteSocketData answers 0
// for done and 1 for blocked; any other result is taken as a closed connection. Write mode is
// switched on at the first block and off when the queue is empty, with m_WriteMode keeping the
// owner from being told twice.
unsigned OpcUAConnectionProtocol::Flush()
{
    while (m_TxSent < m_TxQueue.size()) {
        unsigned const n = static_cast<unsigned>(std::min<size_t>(m_TxQueue.size() - m_TxSent, 1u << 30));
        unsigned written = 0;
        unsigned const r = OpcUACpWriteSocketData(m_TxQueue.data() + m_TxSent, n, written);
        if (r == 0 && written != 0) {
            m_TxSent += std::min(written, n);
            continue;
        }
        // A successful write of 0 bytes counts as blocked too; going on would loop without
        // progress.
        if (r == 0 || r == 1) {
            if (!m_WriteMode) {
                m_WriteMode = true;
                OpcUACpEnableWriteMode(true);
            }
            return ResultWouldBlock;
        }
        return ResultClosed;
    }
    m_TxQueue.clear();
    m_TxSent = 0;
    if (m_WriteMode) {
        m_WriteMode = false;
        OpcUACpEnableWriteMode(false);
    }
    // The queue is empty, so a queued ERR has gone out. The result tells this only when the
    // connection is closing.
    if (m_ErrEnd != 0) {
        m_ErrEnd = 0;
        m_ErrSent = true;
        if (m_Closing)
            return ResultErrorSent;
    }
    return ResultContinue;
}
