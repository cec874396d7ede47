#pragma once

// Logs in to the SMTP server: AUTH PLAIN (one command with the user name and
// password) or AUTH CRAM-MD5 (the server's challenge answered with the user
// name and an HMAC-MD5 of it keyed with the password).
//
// The password is kept as the configuration stores it, encrypted under the
// installation's master key, and decrypted only while the one request that
// carries it is built; the clear bytes are wiped as soon as that request is
// made, and the part of a request that carries a credential is a redacted
// zone of the frame, so frame logs never show it. A password that cannot be
// decrypted fails the transaction before anything is sent.
#include "ChannelTrans.h"
#include "PasswordValue.h"
#include "SMTPServerReplyEx.h"

#include <cstddef>
#include <cstdint>
#include <string>

class MsgServicesTransSMTPAuth : public CChannelTrans {
public:
    enum AuthStep : unsigned int {
        StepPlain = 0,
        StepCramMD5Start = 1,
        StepCramMD5Response = 2,
        StepDone = 3,
    };

    // The longest challenge the server may send, decoded.
    static constexpr unsigned int ChallengeSize = 256;
    static constexpr unsigned int DigestSize = 16;

    // first: StepPlain or StepCramMD5Start. password: the stored password
    // value's Base64 text.
    MsgServicesTransSMTPAuth(TransactionHost& host, TagIdentification const& tag, AuthStep first,
                             std::string userName, std::string const& password);
    ~MsgServicesTransSMTPAuth() override;

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    AuthStep GetStep() const { return m_Step; }

    // HMAC-MD5 (RFC 2104): a key longer than the 64-byte block is replaced
    // by its MD5 digest first.
    static void HmacMD5(uint8_t const* key, size_t keyLength, uint8_t const* data, size_t length,
                        uint8_t digest[DigestSize]);

private:
    // Decrypts the password into m_pDecodedPassword; a GetPasswordResult.
    int DecodePassword();
    // Wipes and frees the clear password.
    void ClearDecodedPassword();
    void FailPasswordNotDecrypted(int result);
    // Appends the Base64 form of the bytes to the frame as its redacted zone.
    static void PutRedactedBase64(IOTxFrameBuffer& frame, uint8_t const* bytes, unsigned int length);

    void BuildPlain(IOTxFrameBuffer& frame);
    void BuildCramMD5Response(IOTxFrameBuffer& frame);
    bool ProcessChallenge(IORxFrame const& frame, unsigned int& consumed);
    bool ProcessFinalReply(IORxFrame const& frame, unsigned int& consumed);

    std::string m_UserName;
    PasswordValue m_Password;
    bool m_bPasswordReadable;
    AuthStep m_Step;
    SMTPServerReplyEx m_Reply;
    uint8_t m_Challenge[ChallengeSize] = {};
    unsigned int m_ChallengeLength = 0;
    uint8_t* m_pDecodedPassword = nullptr;
    unsigned int m_DecodedPasswordLength = 0;
    // A request was cancelled ("*") because the password could not be
    // decrypted: the failure is recorded, the server's answer is not.
    bool m_bCancelled = false;
};
