/*
 * Builds SNMP messages as DER byte vectors that tests can feed to the protocol or compare with its
 * output. A variable-binding list is encoded first, then inserted unchanged into a PDU, which is
 * wrapped in either a community message or a v3 message. For v3, the build also yields the
 * position of the authentication bytes, so signing can overwrite them in place without encoding
 * again.
 */
#pragma once

// SNMP messages for the protocol tests, built with the DER encoder: variable
// bindings, v1/v2c messages and v3 messages with the offset of their
// authentication field, signed with a localised key.
#include "ASN1EncoderDER.h"
#include "ASN1Encoding.h"
#include "ASN1TestBytes.h"
#include "CommProtocolSNMP.h"
#include "DEREncodedOID.h"
#include "IORxFrameByteArray.h"

#include <string>

namespace asn1test {

// SEQUENCE { SEQUENCE { OID, value } } with the value's encoding given whole.
inline ASN1Bytes SnmpVarBindList(char const* oid, ASN1Bytes const& value)
{
    ASN1EncoderDER e;
    e.BeginSequence();
    e.BeginSequence();
    e.AddObjectIdentifier(DEREncodedOID(oid));
    // The value goes in verbatim, so it must already carry its own tag and length.
    e.AddRawData(value.data(), static_cast<unsigned int>(value.size()));
    e.End();
    e.End();
    ASN1Bytes bytes(e.GetSize());
    e.GetData(bytes.data());
    return bytes;
}

inline void SnmpAddPDU(ASN1EncoderDER& e, int tag, int requestId, int status, int index, ASN1Bytes const& varBinds)
{
    e.BeginChoice(static_cast<unsigned int>(tag));
    e.AddInteger(requestId);
    e.AddInteger(status);
    e.AddInteger(index);
    e.AddRawData(varBinds.data(), static_cast<unsigned int>(varBinds.size()));
    e.End();
}

// The version is the number on the wire: 0 for v1, 1 for v2c.
inline ASN1Bytes SnmpV1Message(int version, std::string const& community, int tag, int requestId, int status,
                               int index, ASN1Bytes const& varBinds)
{
    ASN1EncoderDER e;
    e.BeginSequence();
    e.AddInteger(version);
    e.AddOctetString(community);
    SnmpAddPDU(e, tag, requestId, status, index, varBinds);
    e.End();
    ASN1Bytes bytes(e.GetSize());
    e.GetData(bytes.data());
    return bytes;
}

struct SnmpV3Message {
    int msgId = 1;
    unsigned char flags = 0;
    int securityModel = 3;
    ASN1Bytes engineId;
    int boots = 0;
    int time = 0;
    std::string user;
    ASN1Bytes authParams;
    int pduTag = 2;
    int requestId = 0;
    int status = 0;
    int index = 0;
    ASN1Bytes varBinds;

    // The message, with authOffset set to the authentication field's
    // contents.
    ASN1Bytes Build(unsigned int& authOffset) const
    {
        ASN1EncoderDER security;
        security.BeginSequence();
        security.AddOctetString(engineId.data(), static_cast<unsigned int>(engineId.size()));
        security.AddInteger(boots);
        security.AddInteger(time);
        security.AddOctetString(user);
        security.AddOctetString(authParams.data(), static_cast<unsigned int>(authParams.size()));
        // Must directly follow the authentication field: after the next add, the last encoding
        // would be the empty privacy field.
        ASN1Encoding const* auth = security.GetLastEncoding();
        security.AddOctetString(nullptr, 0);
        security.End();
        ASN1EncoderDER e;
        e.BeginSequence();
        e.AddInteger(3);
        e.BeginSequence();
        e.AddInteger(msgId);
        e.AddInteger(65507);
        e.AddOctetString(&flags, 1);
        e.AddInteger(securityModel);
        e.End();
        // The security parameters travel as a complete DER sequence inside an octet string, hence
        // the separate encoder and the two-part offset below.
        e.AddOctetString(security);
        ASN1Encoding const* wrapper = e.GetLastEncoding();
        e.BeginSequence();
        e.AddOctetString(engineId.data(), static_cast<unsigned int>(engineId.size()));
        e.AddOctetString(nullptr, 0);
        SnmpAddPDU(e, pduTag, requestId, status, index, varBinds);
        e.End();
        e.End();
        ASN1Bytes bytes(e.GetSize());
        e.GetData(bytes.data());
        unsigned int wrapperOffset = 0, authInner = 0;
        e.GetOffsetOfEncoding(wrapper, wrapperOffset);
        security.GetOffsetOfEncoding(auth, authInner);
        // Both offsets point at a header, so each header size is added to reach the contents. With
        // default fields, 12 authentication bytes and no varBinds: 21 + 2 + 12 + 2 = 37.
        authOffset = wrapperOffset + wrapper->GetHeaderSize() + authInner + auth->GetHeaderSize();
        return bytes;
    }

    // Built with 12 zero bytes in the field, then signed with the key.
    ASN1Bytes BuildSigned(SnmpV3AuthMethod method, unsigned char const* key, unsigned int keyLength)
    {
        // Signing changes this object: the flag and the zeroed field remain set for later Build
        // calls.
        flags |= CommProtocolSNMP::MsgFlagAuth;
        // The code is calculated over the message with this field zeroed. Reserving all 12 bytes
        // now keeps every length and offset valid when the code replaces them.
        authParams.assign(12, 0);
        unsigned int offset = 0;
        ASN1Bytes bytes = Build(offset);
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        unsigned char code[12];
        CommProtocolSNMP::CalculateSecurityParams(method, key, keyLength, frame, static_cast<unsigned int>(bytes.size()),
                                                  offset, code);
        std::copy(code, code + 12, bytes.begin() + offset);
        return bytes;
    }
};

// The Report an agent sends for usmStats n.
inline ASN1Bytes SnmpUsmStatsVarBinds(int n)
{
    // For example, n = 3 gives 1.3.6.1.6.3.15.1.1.3.0, with a Counter32 of 7 as its value.
    std::string const oid = "1.3.6.1.6.3.15.1.1." + std::to_string(n) + ".0";
    return SnmpVarBindList(oid.c_str(), HexBytes("41 01 07"));
}

} // namespace asn1test
