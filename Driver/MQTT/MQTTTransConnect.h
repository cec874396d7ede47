#pragma once

// Opens an MQTT session: CONNECT (clean session, with the last will, user
// name and password when set) and its CONNACK. The connection fails over to
// GetNewChannelState() when the transaction fails: 3 when the reply was not
// a CONNACK of four bytes, none came in time (or the request could not be
// built), 6 when the server refused the connection.
//
// The password stays encrypted (a stored password value as Base64 text)
// until the request is built; its clear bytes are wiped at once and marked
// as the frame's redacted zone, so that no frame log shows them.
#include "ChannelTrans.h"
#include "PasswordValue.h"

#include <cstdint>
#include <string>

class MQTTTransConnect : public CChannelTrans {
public:
    // The most bytes the variable header and payload may take.
    static constexpr unsigned int BodyBufferSize = 4096;
    static constexpr uint8_t FlagCleanSession = 0x02;
    // Will flag, will QoS 1, will retain.
    static constexpr uint8_t FlagWill = 0x2C;
    static constexpr uint8_t FlagPassword = 0x40;
    static constexpr uint8_t FlagUserName = 0x80;

    MQTTTransConnect(TransactionHost& host, TagIdentification const& tag, uint16_t keepAliveSeconds,
                     std::string clientId, std::string willTopic, std::string willMessage, std::string userName,
                     std::string const& password);
    ~MQTTTransConnect() override;

    // Checks that the password decrypts and that every field fits the body;
    // false (failed, nothing sent) otherwise.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    // No CONNACK in time: failed (no response, new channel state 3), never
    // a second CONNECT on the connection.
    bool ProcessReplyFailure(unsigned int step, int reason) override;

    int GetNewChannelState() const { return m_NewChannelState; }
    bool IsSessionPresent() const { return m_bSessionPresent; }
    // The connect flags the request carries.
    uint8_t GetConnectFlags() const;

private:
    // The decrypted password into m_Clear (empty for none); a
    // PasswordValue::GetPasswordResult.
    int DecodePassword();
    void ClearDecodedPassword();

    uint16_t m_KeepAlive;
    std::string m_ClientId;
    std::string m_WillTopic;
    std::string m_WillMessage;
    std::string m_UserName;
    PasswordValue m_Password;
    bool m_bPasswordReadable;
    bool m_bPasswordSet;
    std::string m_Clear;
    int m_NewChannelState = 15;
    bool m_bSessionPresent = false;
};
