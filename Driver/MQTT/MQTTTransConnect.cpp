/*
 * Builds the CONNECT request and judges the CONNACK. BeginTransaction decodes the password once as
 * a trial and adds up the field sizes, so that a request that cannot be built fails before
 * anything is sent. BuildRequestFrame then decodes it again and writes the fields. The size sum,
 * the connect flags and the written fields test the same conditions and have to be changed
 * together. The clear password lives in m_Clear only between DecodePassword and
 * ClearDecodedPassword.
 */
#include "MQTTTransConnect.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MQTTDeviceErrorConnect.h"
#include "MQTTProtocol.h"
#include "MQTTReplyCheck.h"
#include "PasswordMasterKey.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"

#include <vector>

namespace {

constexpr unsigned char ConnectPacket = 0x10;
constexpr unsigned int ConnackType = 2;
constexpr unsigned int ConnackRemaining = 2;
// Protocol name, level, flags and keep-alive.
constexpr unsigned char VariableHeader[] = {0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04};
// Seven constant bytes, one for the flags and two for the keep-alive make 10.
constexpr unsigned int VariableHeaderSize = sizeof VariableHeader + 3;

} // namespace

// Filling m_Password inside the initializer of m_bPasswordReadable works because m_Password is
// declared before it and is already constructed. Text that cannot be read is only remembered here;
// DecodePassword turns it into a failure.
MQTTTransConnect::MQTTTransConnect(TransactionHost& host, TagIdentification const& tag, uint16_t keepAliveSeconds,
                                   std::string clientId, std::string willTopic, std::string willMessage,
                                   std::string userName, std::string const& password)
    : CChannelTrans(host, tag, 0), m_KeepAlive(keepAliveSeconds), m_ClientId(std::move(clientId)),
      m_WillTopic(std::move(willTopic)), m_WillMessage(std::move(willMessage)), m_UserName(std::move(userName)),
      m_bPasswordReadable(m_Password.SetFromBase64String(password)), m_bPasswordSet(!password.empty())
{
    SetTransactionName("MQTT Connect");
}

MQTTTransConnect::~MQTTTransConnect()
{
    ClearDecodedPassword();
}

// The broker finds the payload fields by these flags, so each must match what BuildRequestFrame
// writes. With a will and a user name but no password, the result is 0x02 | 0x2C | 0x80 = 0xAE.
uint8_t MQTTTransConnect::GetConnectFlags() const
{
    uint8_t flags = FlagCleanSession;
    if (!m_WillTopic.empty())
        flags |= FlagWill;
    if (!m_UserName.empty())
        flags |= FlagUserName;
    if (m_bPasswordSet)
        flags |= FlagPassword;
    return flags;
}

int MQTTTransConnect::DecodePassword()
{
    ClearDecodedPassword();
    if (!m_bPasswordSet)
        return PasswordValue::PasswordOK;
    if (!m_bPasswordReadable)
        return PasswordValue::PasswordNotDecrypted;
    // A stored value that is empty needs no key. The password flag stays set, and the request
    // carries a password of length zero.
    if (m_Password.IsEmpty())
        return PasswordValue::PasswordOK;
    PasswordMasterKey const* key = GetPasswordMasterKey();
    if (key == nullptr)
        return PasswordValue::PasswordNoKey;
    CZVSecureWString clear;
    int const result = m_Password.GetPassword(*key, clear);
    if (result == PasswordValue::PasswordOK)
        m_Clear.assign(clear.Get(), clear.Length());
    clear.Clear();
    return result;
}

void MQTTTransConnect::ClearDecodedPassword()
{
    // The bytes are overwritten before clear(), which by itself only sets the length to zero and
    // leaves them in memory.
    if (!m_Clear.empty())
        ZVRandomGenerator::ClearMemory(m_Clear.data(), static_cast<unsigned>(m_Clear.size()));
    m_Clear.clear();
}

bool MQTTTransConnect::BeginTransaction(unsigned int)
{
    // Only the length is kept from this trial, so no clear text waits in memory until the frame is
    // built.
    int const result = DecodePassword();
    size_t const passwordLength = m_Clear.size();
    ClearDecodedPassword();
    if (result != PasswordValue::PasswordOK) {
        m_NewChannelState = 3;
        FailTransaction(TagCompletionFailed,
                        "The password could not be decrypted (code " + std::to_string(result) + ").");
        return false;
    }
    // Each string takes two more bytes for its length. A client id of 22 bytes gives 10 + 2 + 22 =
    // 34; a user name of 5 makes it 41, and a password of 8 makes it 51.
    size_t needed = VariableHeaderSize + 2 + m_ClientId.size();
    if (!m_WillTopic.empty())
        needed += 2 + m_WillTopic.size() + 2 + m_WillMessage.size();
    if (!m_UserName.empty())
        needed += 2 + m_UserName.size();
    if (m_bPasswordSet)
        needed += 2 + passwordLength;
    if (needed > BodyBufferSize) {
        // Client id, will, user name and password together do not fit:
        // nothing is cut and nothing is written past the buffer.
        m_NewChannelState = 3;
        FailTransaction(TagCompletionFailed, "The CONNECT request needs " + std::to_string(needed) +
                                                 " bytes, more than the " + std::to_string(BodyBufferSize) +
                                                 " bytes allowed.");
        return false;
    }
    return true;
}

void MQTTTransConnect::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // Allocated at full size so that it never grows: a reallocation would leave a copy of the
    // password behind that the final wipe does not reach.
    std::vector<unsigned char> body(BodyBufferSize);
    unsigned int length = 0;
    for (unsigned char const byte : VariableHeader)
        body[length++] = byte;
    body[length++] = GetConnectFlags();
    // High byte first, as MQTT requires: 300 seconds become 0x01 0x2C.
    body[length++] = static_cast<unsigned char>(m_KeepAlive >> 8);
    body[length++] = static_cast<unsigned char>(m_KeepAlive & 0xFF);
    // BeginTransaction made sure every field fits; a password that changed
    // length since would be caught here.
    auto put = [&](std::string const& text) {
        if (length + 2 + text.size() > body.size())
            return false;
        length += MQTTProtocol::EncodeUtf8String(text, body.data() + length);
        return true;
    };
    // MQTT fixes the order of the payload: client id, will topic, will message, user name,
    // password.
    put(m_ClientId);
    if (!m_WillTopic.empty()) {
        put(m_WillTopic);
        put(m_WillMessage);
    }
    if (!m_UserName.empty())
        put(m_UserName);
    unsigned int passwordOffset = 0;
    unsigned int passwordLength = 0;
    if (m_bPasswordSet) {
        DecodePassword();
        // Skips the two length bytes, so that the offset points at the password's first byte.
        passwordOffset = length + 2;
        if (put(m_Clear))
            passwordLength = static_cast<unsigned int>(m_Clear.size());
        ClearDecodedPassword();
    }
    frame.ResetTxFrame();
    MQTTProtocol::EncodeMQTTRequest(ConnectPacket, body.data(), length, frame);
    if (passwordLength > 0) {
        // The fixed header varies in size with the length it encodes, so it is measured. A body of
        // 51 bytes has a header of 2; a password at body offset 43 is then redacted from frame
        // offset 45.
        unsigned int const headerSize = frame.GetLength() - length;
        frame.SetRedactedZone(headerSize + passwordOffset, passwordLength);
    }
    // The body still holds the clear password after the frame was encoded.
    ZVRandomGenerator::ClearMemory(body.data(), static_cast<unsigned>(body.size()));
}

bool MQTTTransConnect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                         unsigned int& consumed)
{
    consumed = frame.GetLength();
    if (!MQTTReplyCheck::Check(*this, frame, "CONNECT", ConnackType, ConnackRemaining)) {
        m_NewChannelState = 3;
        return true;
    }
    // After the two bytes of the fixed header, byte 2 holds the acknowledge flags and byte 3 the
    // return code.
    m_bSessionPresent = (frame.GetUint8(2) & 0x01) != 0;
    unsigned int const returnCode = frame.GetUint8(3);
    if (returnCode != 0) {
        m_NewChannelState = 6;
        FailTransactionBecauseOfDeviceError(MQTTDeviceErrorConnect(returnCode));
        return true;
    }
    // Success leaves m_NewChannelState at its initial 15, so the value has a meaning only after a
    // failure.
    SetCompletionCodeSuccess();
    return true;
}

bool MQTTTransConnect::ProcessReplyFailure(unsigned int step, int reason)
{
    m_NewChannelState = 3;
    return MQTTReplyCheck::FailWithoutRetry(*this, step, reason, "CONNECT");
}
