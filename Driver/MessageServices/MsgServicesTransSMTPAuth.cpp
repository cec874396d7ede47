/*
 * Logs in to a mail server with AUTH PLAIN or AUTH CRAM-MD5, one request and reply per step.
 * BeginTransaction first proves that the stored password decrypts, then BuildRequestFrame and
 * ProcessReplyFrame both follow m_Step. PLAIN needs one exchange; CRAM-MD5 needs two, with the
 * server's challenge kept in m_Challenge between them. The clear password is decoded again for
 * each credential and wiped once used, so it does not stay in memory while a reply is awaited.
 */
#include "MsgServicesTransSMTPAuth.h"

#include "Base64.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "PasswordMasterKey.h"
#include "SMTPCommandText.h"
#include "TextOutputUTF8.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"

#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// The block length HMAC uses with MD5. It is also the longest key that is used directly rather
// than hashed first.
constexpr size_t HmacBlockSize = 64;

void MD5(uint8_t const* data, size_t length, uint8_t digest[MsgServicesTransSMTPAuth::DigestSize])
{
    unsigned int size = 0;
    EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr);
}

// Heap bytes that are wiped before they are freed.
class WipedBuffer {
public:
    // The size is fixed here and the vector never grows, so no reallocation can leave an unwiped
    // copy behind.
    explicit WipedBuffer(size_t size) : m_Bytes(size) {}
    ~WipedBuffer() { ZVRandomGenerator::ClearMemory(m_Bytes.data(), static_cast<unsigned>(m_Bytes.size())); }
    WipedBuffer(WipedBuffer const&) = delete;
    WipedBuffer& operator=(WipedBuffer const&) = delete;

    uint8_t* Data() { return m_Bytes.data(); }
    size_t Size() const { return m_Bytes.size(); }

private:
    std::vector<uint8_t> m_Bytes;
};

} // namespace

// Any first step other than StepCramMD5Start becomes StepPlain, so an exchange cannot begin at the
// response step without a challenge. The initialiser of m_bPasswordReadable calls into m_Password,
// which must therefore be declared before it in the class.
MsgServicesTransSMTPAuth::MsgServicesTransSMTPAuth(TransactionHost& host, TagIdentification const& tag, AuthStep first,
                                                   std::string userName, std::string const& password)
    : CChannelTrans(host, tag, 0), m_UserName(std::move(userName)),
      m_bPasswordReadable(m_Password.SetFromBase64String(password)),
      m_Step(first == StepCramMD5Start ? StepCramMD5Start : StepPlain)
{
    SetTransactionName("SMTP AUTH");
}

MsgServicesTransSMTPAuth::~MsgServicesTransSMTPAuth()
{
    ClearDecodedPassword();
    ZVRandomGenerator::ClearMemory(m_Challenge, sizeof m_Challenge);
}

bool MsgServicesTransSMTPAuth::BeginTransaction(unsigned int)
{
    // A password that cannot be decrypted would log in with an empty one:
    // nothing is sent instead.
    int const result = DecodePassword();
    ClearDecodedPassword();
    if (result != PasswordValue::PasswordOK) {
        FailPasswordNotDecrypted(result);
        return false;
    }
    return true;
}

// On PasswordOK the caller owns the job of calling ClearDecodedPassword. An empty password also
// returns PasswordOK, but leaves m_pDecodedPassword null with length 0, so callers must test the
// length before copying.
int MsgServicesTransSMTPAuth::DecodePassword()
{
    ClearDecodedPassword();
    if (!m_bPasswordReadable)
        return PasswordValue::PasswordNotDecrypted;
    if (m_Password.IsEmpty())
        return PasswordValue::PasswordOK;
    // The key is fetched only once there is something to decrypt, so an empty password works
    // without a master key.
    PasswordMasterKey const* key = GetPasswordMasterKey();
    if (key == nullptr)
        return PasswordValue::PasswordNoKey;
    CZVSecureWString clear;
    int const result = m_Password.GetPassword(*key, clear);
    if (result == PasswordValue::PasswordOK) {
        m_DecodedPasswordLength = clear.Length();
        m_pDecodedPassword = new uint8_t[m_DecodedPasswordLength + 1];
        std::memcpy(m_pDecodedPassword, clear.Get(), m_DecodedPasswordLength);
    }
    clear.Clear();
    return result;
}

void MsgServicesTransSMTPAuth::ClearDecodedPassword()
{
    // The wipe needs the length, so it comes before the delete and before the length is reset.
    // Clearing twice is harmless because the pointer is nulled.
    if (m_pDecodedPassword != nullptr) {
        ZVRandomGenerator::ClearMemory(m_pDecodedPassword, m_DecodedPasswordLength);
        delete[] m_pDecodedPassword;
        m_pDecodedPassword = nullptr;
    }
    m_DecodedPasswordLength = 0;
}

void MsgServicesTransSMTPAuth::FailPasswordNotDecrypted(int result)
{
    FailTransaction(TagCompletionFailed, "The password could not be decrypted (code " + std::to_string(result) + ").");
}

void MsgServicesTransSMTPAuth::PutRedactedBase64(IOTxFrameBuffer& frame, uint8_t const* bytes, unsigned int length)
{
    CTextOutputUTF8 text;
    text.PrintBase64(bytes, length);
    // Taken after the caller has written its verb, so only the credential is redacted. In a frame
    // holding just "AUTH PLAIN " the start is 11; an 11-byte credential then gives a zone of 16
    // Base64 characters.
    unsigned int const start = frame.GetLength();
    text.BeginRead();
    unsigned char const* chunk = nullptr;
    unsigned int count = 0;
    while (text.ReadNoCopy(chunk, count)) {
        frame.PutBytes(chunk, count);
        text.ReadAdvance(count);
    }
    frame.SetRedactedZone(start, frame.GetLength() - start);
    // The text buffer holds the credential in merely encoded form, so it is wiped like the clear
    // bytes.
    text.SecureClearBuffer();
}

void MsgServicesTransSMTPAuth::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    switch (m_Step) {
    case StepPlain:
        BuildPlain(frame);
        break;
    case StepCramMD5Start:
        SMTPCommandText::Put(frame, "AUTH CRAM-MD5\r\n");
        break;
    case StepCramMD5Response:
        BuildCramMD5Response(frame);
        break;
    default:
        break;
    }
}

void MsgServicesTransSMTPAuth::BuildPlain(IOTxFrameBuffer& frame)
{
    int const result = DecodePassword();
    if (result != PasswordValue::PasswordOK) {
        // Checked when the transaction began; should the key have changed
        // since, no credential is sent: the server's answer to a NOOP ends
        // the exchange with the failure recorded.
        FailPasswordNotDecrypted(result);
        // m_Step stays StepPlain, so the NOOP's reply reaches ProcessFinalReply. This flag stops a
        // positive answer there from being recorded as a successful login.
        m_bCancelled = true;
        SMTPCommandText::Put(frame, "NOOP\r\n");
        return;
    }
    // RFC 4616 with an empty authorisation identity: NUL user NUL password.
    WipedBuffer plain(2 + m_UserName.size() + m_DecodedPasswordLength);
    // User "bob" with a 6-byte password fills 2 + 3 + 6 = 11 bytes: NUL, the name, NUL, the
    // password. No NUL follows the password.
    uint8_t* at = plain.Data();
    *at++ = 0;
    std::memcpy(at, m_UserName.data(), m_UserName.size());
    at += m_UserName.size();
    *at++ = 0;
    if (m_DecodedPasswordLength > 0)
        std::memcpy(at, m_pDecodedPassword, m_DecodedPasswordLength);
    ClearDecodedPassword();
    SMTPCommandText::Put(frame, "AUTH PLAIN ");
    PutRedactedBase64(frame, plain.Data(), static_cast<unsigned int>(plain.Size()));
    SMTPCommandText::Put(frame, "\r\n");
}

void MsgServicesTransSMTPAuth::BuildCramMD5Response(IOTxFrameBuffer& frame)
{
    int const result = DecodePassword();
    if (result != PasswordValue::PasswordOK) {
        // The exchange is cancelled (RFC 4954: "*") rather than answered
        // with a digest of an empty password.
        FailPasswordNotDecrypted(result);
        // The reply to "*" is still read by ProcessFinalReply, which with this flag set leaves the
        // recorded failure in place.
        m_bCancelled = true;
        SMTPCommandText::Put(frame, "*\r\n");
        return;
    }
    uint8_t digest[DigestSize];
    // The challenge is hashed as decoded bytes, not as the Base64 text received. With an empty
    // password the key pointer is null and its length 0, which HmacMD5 accepts.
    HmacMD5(m_pDecodedPassword, m_DecodedPasswordLength, m_Challenge, m_ChallengeLength, digest);
    ClearDecodedPassword();
    // "<user> <32 lower-case hex digits>".
    WipedBuffer response(m_UserName.size() + 1 + 2 * DigestSize);
    std::memcpy(response.Data(), m_UserName.data(), m_UserName.size());
    uint8_t* at = response.Data() + m_UserName.size();
    *at++ = ' ';
    static char const hex[] = "0123456789abcdef";
    // The high half of each byte comes first: 0xA7 becomes "a7".
    for (uint8_t byte : digest) {
        *at++ = static_cast<uint8_t>(hex[byte >> 4]);
        *at++ = static_cast<uint8_t>(hex[byte & 0xF]);
    }
    ZVRandomGenerator::ClearMemory(digest, sizeof digest);
    PutRedactedBase64(frame, response.Data(), static_cast<unsigned int>(response.Size()));
    SMTPCommandText::Put(frame, "\r\n");
}

bool MsgServicesTransSMTPAuth::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                                 unsigned int& consumed)
{
    switch (m_Step) {
    case StepPlain:
    case StepCramMD5Response:
        return ProcessFinalReply(frame, consumed);
    case StepCramMD5Start:
        return ProcessChallenge(frame, consumed);
    default:
        FailTransaction(TagCompletionNotRunning, "SMTP AUTH: unknown step " + std::to_string(m_Step));
        return true;
    }
}

// Returns true when the exchange has ended in failure, and false once the challenge is stored, so
// that the next request is built for the response step.
bool MsgServicesTransSMTPAuth::ProcessChallenge(IORxFrame const& frame, unsigned int& consumed)
{
    m_Reply.Clear();
    m_Reply.ParseReply(frame, consumed);
    m_Reply.LogReply(*this);
    if (!m_Reply.IsSuccess()) {
        FailTransactionBecauseOfDeviceError(m_Reply);
        return true;
    }
    // For a reply of several lines, the challenge is taken from the last one.
    char const* text = m_Reply.GetReply().GetReplies().back().GetReplyText();
    unsigned int decoded = 0;
    if (!CBase64::DecodeBase64(text, static_cast<unsigned>(std::strlen(text)), m_Challenge, ChallengeSize, decoded)) {
        FailTransactionBecauseOfDeviceError(m_Reply);
        return true;
    }
    m_ChallengeLength = decoded;
    m_Step = StepCramMD5Response;
    return false;
}

bool MsgServicesTransSMTPAuth::ProcessFinalReply(IORxFrame const& frame, unsigned int& consumed)
{
    m_Reply.Clear();
    m_Reply.ParseReply(frame, consumed);
    m_Reply.LogReply(*this);
    // Tested before the reply's own result, since the failure was already recorded when the
    // request was built.
    if (m_bCancelled)
        return true;
    if (!m_Reply.IsSuccess()) {
        FailTransactionBecauseOfDeviceError(m_Reply);
        return true;
    }
    m_Step = StepDone;
    SetCompletionCodeSuccess();
    return true;
}

// A key over 64 bytes is replaced by its MD5 digest, and a shorter one is padded with zeros. A
// 70-byte key thus becomes 16 digest bytes and 48 zeros, while a 64-byte key is used unchanged.
void MsgServicesTransSMTPAuth::HmacMD5(uint8_t const* key, size_t keyLength, uint8_t const* data, size_t length,
                                       uint8_t digest[DigestSize])
{
    // The zero initialisation is the key padding; the copies below fill only the front.
    uint8_t block[HmacBlockSize] = {};
    if (keyLength > HmacBlockSize)
        MD5(key, keyLength, block);
    else if (keyLength > 0)
        std::memcpy(block, key, keyLength);
    // Inner: MD5((K ^ ipad) || data); outer: MD5((K ^ opad) || inner).
    WipedBuffer inner(HmacBlockSize + length);
    for (size_t i = 0; i < HmacBlockSize; ++i)
        inner.Data()[i] = block[i] ^ 0x36;
    if (length > 0)
        std::memcpy(inner.Data() + HmacBlockSize, data, length);
    uint8_t innerDigest[DigestSize];
    MD5(inner.Data(), inner.Size(), innerDigest);
    uint8_t outer[HmacBlockSize + DigestSize];
    for (size_t i = 0; i < HmacBlockSize; ++i)
        outer[i] = block[i] ^ 0x5C;
    std::memcpy(outer + HmacBlockSize, innerDigest, DigestSize);
    MD5(outer, sizeof outer, digest);
    // The key can be recovered from either padded block by XOR with its constant, so these are
    // wiped too. The inner buffer wipes itself when it goes out of scope.
    ZVRandomGenerator::ClearMemory(block, sizeof block);
    ZVRandomGenerator::ClearMemory(innerDigest, sizeof innerDigest);
    ZVRandomGenerator::ClearMemory(outer, sizeof outer);
}
