/*
 * Writes one value to one object and judges the agent's answer. The constructor encodes the
 * complete variable binding list, BuildRequestFrame only copies those bytes into the frame, and
 * ProcessSnmpReply walks the reply from list to binding to OID to value. There is a single
 * request, so every path through ProcessSnmpReply finishes the transaction, either with success or
 * with a specific failure.
 */
#include "SnmpTransWrite.h"

#include "ASN1EncoderDER.h"
#include "ASN1Encoding.h"
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "SnmpError.h"
#include "SnmpValueCodec.h"
#include "TagCompletionCodes.h"
#include "TextOutputString.h"

#include <string>

SnmpTransWrite::SnmpTransWrite(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                               DEREncodedOID const& oid, CValue const& value,
                               SnmpValueCodec::WireType const& objectType)
    : SnmpTrans(host, tag, request), m_OID(oid), m_Value(value), m_ObjectType(objectType)
{
    CTextOutputString declaration;
    value.GetDeclaration(declaration);
    CTextOutputString dotted;
    oid.Print(dotted);
    SetTransactionName("Write " + declaration.GetString() + " -> OID " + dotted.GetString());

    ASN1EncoderDER encoder;
    // The outer sequence is the list, the inner one its only binding of OID and value.
    encoder.BeginSequence();
    encoder.BeginSequence();
    encoder.AddObjectIdentifier(oid);
    // The result is kept until both sequences are closed. If the value does not encode, the
    // encoder's content is dropped and m_VarBindList stays empty, which is what IsEncoded tests.
    bool const encoded = SnmpValueCodec::EncodeValue(value, encoder, objectType);
    encoder.End();
    encoder.End();
    if (encoded) {
        m_VarBindList.resize(encoder.GetSize());
        encoder.GetData(m_VarBindList.data());
    }
}

void SnmpTransWrite::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The bytes are not changed after construction, so a second try after a time-out sends the
    // same request.
    frame.PutBytes(m_VarBindList.data(), static_cast<unsigned int>(m_VarBindList.size()));
    hints.SetIntValue(0, PduSetRequest);
    hints.SetIntValue(1, 0);
    hints.SetIntValue(2, 0);
}

bool SnmpTransWrite::ProcessSnmpReply(int errorStatus, IORxFrame const& frame)
{
    // The error status is tested before the frame is parsed, so a refusal is reported as a device
    // error whatever the frame holds.
    if (errorStatus != 0) {
        FailTransactionBecauseOfDeviceError(
            TagCompletionDeviceError,
            DeviceErrorGeneral("The SNMP Agent responded with: %s", CSnmpError::GetPDUErrorStatusText(errorStatus)));
        return true;
    }
    ASN1ParseContext context(frame);
    ASN1ParsedEncoding list;
    if (!context.ReadConstructedEncoding(list)) {
        FailTransactionBecauseOfReplyFormatError("The reply did not contain a VarBindList");
        return true;
    }
    context.PushConstructedEncoding(list);
    ASN1ParsedEncoding binding;
    if (context.IsEof() || !context.ReadConstructedEncoding(binding)) {
        FailTransactionBecauseOfReplyFormatError("The reply did not contain a VarBind");
        return true;
    }
    context.PushConstructedEncoding(binding);
    DEREncodedOID oid;
    // The OID has to be read to reach the value behind it.
    if (!context.ReadObjectIdentifier(oid)) {
        FailTransactionBecauseOfReplyFormatError("The Object Identifier in the reply is not valid");
        return true;
    }
    ASN1ParsedEncoding value;
    if (context.IsEof() || !context.ReadASN1Encoding(value)) {
        FailTransactionBecauseOfReplyFormatError("The value in the reply is not valid");
        return true;
    }
    // A context-specific tag in place of a value is an SNMP exception, for example 0 for
    // noSuchObject. The binding is well formed then, so this is a device error and not a
    // reply-format error.
    if (value.GetClass() == ASN1Encoding::ClassContextSpecific) {
        CSnmpErrorVarBindException const exception(value.GetTagNumber());
        FailTransactionBecauseOfDeviceError(
            TagCompletionDeviceError, DeviceErrorGeneral("The SNMP Agent responded with: %s", exception.GetText().c_str()));
        return true;
    }
    SetCompletionCodeSuccess();
    return true;
}
