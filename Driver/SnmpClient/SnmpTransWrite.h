#pragma once

// Writes one object with a SetRequest of one variable binding, for a tag
// command: named "Write <value declaration> -> OID <oid>". The value is
// encoded when the transaction is made (SnmpValueCodec); a value that does
// not encode cannot be written, and the caller refuses it before queueing.
#include "DEREncodedOID.h"
#include "SnmpTrans.h"
#include "SnmpValueCodec.h"
#include "Value.h"

#include <vector>

class SnmpTransWrite : public SnmpTrans {
public:
    SnmpTransWrite(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                   DEREncodedOID const& oid, CValue const& value,
                   SnmpValueCodec::WireType const& objectType = SnmpValueCodec::WireType());

    // False when the value's type is not written to SNMP objects.
    bool IsEncoded() const { return !m_VarBindList.empty(); }
    DEREncodedOID const& GetOID() const { return m_OID; }
    CValue const& GetValue() const { return m_Value; }
    SnmpValueCodec::WireType const& GetObjectType() const { return m_ObjectType; }

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

protected:
    bool ProcessSnmpReply(int errorStatus, IORxFrame const& frame) override;

private:
    DEREncodedOID m_OID;
    CValue m_Value;
    SnmpValueCodec::WireType m_ObjectType;
    std::vector<unsigned char> m_VarBindList;
};
