#pragma once

// The link protocol of the SNMP client driver over a UDP port. Each request
// the driver builds (a PDU type, two integers and an encoded VarBindList) is
// wrapped into an SNMP v1, v2c or v3 message; each received datagram is
// unwrapped into the VarBindList of the reply, handed to the message handler
// with the message version, PDU type, error status and error index as
// receive hints (slots 0-3).
//
// SNMPv3 uses the User-based Security Model for authentication only
// (HMAC-MD5-96 or HMAC-SHA-96, no privacy): the first request goes out with
// an empty engine ID; the agent's unknownEngineIDs Report makes the protocol
// localise the key for the agent's engine and send the request again,
// authenticated. While a key is in use, replies that are not authenticated
// are dropped, Reports excepted.
//
// Only the client (non-authoritative) side is built: a non-null authority
// is refused with a log line. The localised key never appears in a log and
// is wiped when replaced and at destruction; community bytes are the
// transmit frame's redacted zone.
#include "ASN1ParsedEncoding.h"
#include "CommProtocol.h"
#include "CommProtocolsExport.h"
#include "IOTxFrameBuffer.h"
#include "SnmpProtocolParams.h"

#include <string>
#include <vector>

class ASN1ParseContext;
class CopyDataToZVDataSink;
class IORxFrame;
class IORxFrameByteArray;
class PasswordMasterKey;
class SNMPAuthority;

class COMMPROTOCOLS_API CommProtocolSNMP : public CommProtocol {
public:
    static constexpr unsigned int AuthParamsLength = 12;
    static constexpr unsigned int MaxAuthKeyLength = 20;
    static constexpr int MsgMaxSize = 4096;
    static constexpr int SecurityModelUSM = 3;
    static constexpr unsigned char MsgFlagAuth = 0x01;
    static constexpr unsigned char MsgFlagPriv = 0x02;
    static constexpr unsigned char MsgFlagReportable = 0x04;
    static constexpr int PduTagSetRequest = 3;
    static constexpr int PduTagReport = 8;

    // Owned bytes with a length: communities, engine IDs, user names.
    class COMMPROTOCOLS_API OctetString {
    public:
        OctetString() = default;
        OctetString(OctetString const& other) { *this = other; }
        OctetString& operator=(OctetString const& other);
        ~OctetString();

        void SetValue(unsigned char const* bytes, unsigned int count);
        // Reads the next encoding of the context and takes its contents;
        // false when there is none.
        bool ReadOctetString(ASN1ParseContext& context, IORxFrame const& frame);
        void SetFromASN1Encoding(ASN1ParsedEncoding const& encoding, IORxFrame const& frame);
        // The text's UTF-8 bytes.
        void SetFromString(std::string const& text);
        // The bytes decoded as UTF-8 (malformed sequences become U+FFFD).
        void GetAsString(std::string& text) const;
        bool operator==(OctetString const& other) const;
        bool operator!=(OctetString const& other) const { return !(*this == other); }
        // Grows the capacity to at least n bytes, without keeping the bytes.
        void EnsureCapacity(unsigned int n);

        unsigned char const* GetData() const { return m_pBytes; }
        unsigned int GetLength() const { return m_Length; }

    private:
        unsigned char* m_pBytes = nullptr;
        unsigned int m_Capacity = 0;
        unsigned int m_Length = 0;
    };

    // What the protocol counted.
    struct Counters {
        unsigned int PacketsReceived = 0;
        unsigned int BadVersions = 0;
        unsigned int BadCommunityNames = 0;
        unsigned int ASN1ParseErrors = 0;
        unsigned int UnknownSecurityModels = 0;
        unsigned int InvalidMessages = 0;
        // Reports received, by usmStats number (index 1-6).
        unsigned int UsmStats[7] = {};
    };

    // io, handler and masterKey are not owned. authority must be null: the
    // authoritative (agent) side is not supported.
    CommProtocolSNMP(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose,
                     SNMPAuthority const* authority, PasswordMasterKey const* masterKey);
    ~CommProtocolSNMP() override;

    // Copies the settings. A change of version, user, method or password
    // forgets the key and the agent's engine, so the next request discovers
    // the engine again and localises the new key.
    void SetProtocolParams(SnmpProtocolParams const& params);

    // Sends a request: hint slots 0-2 give the PDU type (the context tag)
    // and the two integers after the request id; the frame holds the encoded
    // VarBindList, which is copied whole.
    void SendDataMessage(IOTxFrameBuffer const& varBindList, MessageHintsSend const& hints) override;
    // One datagram is one message; false when it was dropped.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Nothing: time-outs and retries belong to the driver.
    void IOLinkFailed() override;

    Counters const& GetCounters() const { return m_Counters; }
    // The localised key's length (0: no authentication).
    unsigned int GetAuthKeyLength() const { return m_AuthKeyLength; }
    // The agent's engine ID as last reported.
    OctetString const& GetEngineId() const { return m_EngineId; }
    // The last request id and msgID sent.
    int GetLastRequestId() const { return m_SentRequestId; }
    int GetLastMsgId() const { return m_SentMsgId; }
    // The process-wide counters shared by all SNMP protocols: the last
    // request id and msgID taken (1000 and 0 before the first request).
    static int GetRequestIdCounter();
    static int GetMsgIdCounter();

    // RFC 3414 password to key (the whole password, repeated over 1 MB) and
    // localisation to the engine: H(Ku | engine ID | Ku). Writes 16 (MD5) or
    // 20 (SHA-1) bytes to key and returns that length; 0 for an empty
    // password or no method.
    static unsigned int LocaliseKey(SnmpV3AuthMethod method, unsigned char const* password, unsigned int passwordLength,
                                    unsigned char const* engineId, unsigned int engineIdLength, unsigned char* key);
    // The same from a password value decrypted with the master key; 0 when
    // it is empty or cannot be decrypted.
    static unsigned int CalculateAuthKeyMD5(unsigned char const* engineId, unsigned int engineIdLength,
                                            PasswordMasterKey const* masterKey, PasswordValue const& password,
                                            unsigned char* key);
    static unsigned int CalculateAuthKeySHA1(unsigned char const* engineId, unsigned int engineIdLength,
                                             PasswordMasterKey const* masterKey, PasswordValue const& password,
                                             unsigned char* key);
    // HMAC-MD5-96 or HMAC-SHA-96 over length bytes of the message with the
    // 12-byte field at fieldOffset taken as zeros; 12 bytes to code. False
    // when the field does not lie inside the message or there is no method.
    static bool CalculateSecurityParams(SnmpV3AuthMethod method, unsigned char const* key, unsigned int keyLength,
                                        CopyDataToZVDataSink const& message, unsigned int length,
                                        unsigned int fieldOffset, unsigned char* code);

private:
    void SendSnmpRequest();
    void EncodeV1V2c(int messageVersion, int requestId);
    void EncodeV3(int requestId);
    bool ProcessDatagram(IORxFrameByteArray const& frame);
    bool ParsePDU(ASN1ParseContext& context, IORxFrame const& frame);
    bool ParseV3(ASN1ParseContext& context, IORxFrame const& frame);
    bool AuthenticateV3(IORxFrameByteArray const& frame);
    bool ProcessReport(IORxFrame const& frame);
    void Forward(IORxFrame const& frame, int pduTag, int errorStatus, int errorIndex);
    void LocaliseKeyForEngine();
    void ClearAuthKey();
    bool ParseError(char const* message);
    void PrintData(unsigned char const* bytes, unsigned int count, char const* title, bool always);

    PasswordMasterKey const* m_pMasterKey;
    SnmpProtocolParams m_Params;
    OctetString m_UserName;

    // The last request, kept to send it again after engine discovery.
    int m_PduType = 0;
    int m_PduValue1 = 0;
    int m_PduValue2 = 0;
    std::vector<unsigned char> m_VarBindList;
    bool m_bHaveRequest = false;
    IOTxFrameBuffer m_TxFrame;

    // What was sent.
    int m_SentVersion = 0;
    int m_SentMsgId = 0;
    unsigned char m_SentMsgFlags = 0;
    int m_SentRequestId = 0;

    // The agent's engine as last reported.
    OctetString m_EngineId;
    int m_EngineBoots = 0;
    int m_EngineTime = 0;

    // The message being received.
    long m_RxVersion = 0;
    long m_RxMsgId = 0;
    long m_RxMsgMaxSize = 0;
    unsigned char m_RxMsgFlags = 0;
    long m_RxSecurityModel = 0;
    OctetString m_RxEngineId;
    long m_RxEngineBoots = 0;
    long m_RxEngineTime = 0;
    OctetString m_RxUserName;
    OctetString m_RxAuthParams;
    unsigned int m_RxAuthParamsOffset = 0;
    ASN1ParsedEncoding m_RxPDU;
    long m_RxRequestId = 0;
    long m_RxErrorStatus = 0;
    long m_RxErrorIndex = 0;
    ASN1ParsedEncoding m_RxVarBindList;

    // The localised key (0 length: no authentication).
    unsigned char m_AuthKey[MaxAuthKeyLength] = {};
    unsigned int m_AuthKeyLength = 0;

    Counters m_Counters;
};
