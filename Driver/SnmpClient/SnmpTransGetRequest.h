#pragma once

// Reads the agent's objects with GetRequests of at most the block size of
// objects each (one request per block, one block after the other) into the
// transaction's own value map, which the agent takes over when the
// transaction completes.
//
// At the start every object has quality 32 and no error. A reply with a
// non-zero error status puts every object of the block in that PDU error; a
// Report puts every object in error 26 (reason 3, unknown user) or 27.
// Otherwise each variable binding of the reply sets its object's value or
// error; bindings of objects not asked for are logged and skipped.
#include "SnmpTrans.h"
#include "SnmpValueMap.h"

#include <vector>

class SnmpTransGetRequest : public SnmpTrans {
public:
    // blockSize 0 counts as 1.
    SnmpTransGetRequest(TransactionHost& host, TagIdentification const& tag, unsigned int blockSize,
                        TaskQueueReq* request);

    void AddOID(DEREncodedOID const& oid) { m_Values.Add(oid); }
    CSnmpValueMap& GetValueMap() { return m_Values; }
    CSnmpValueMap const& GetValueMap() const { return m_Values; }
    unsigned int GetBlockSize() const { return m_BlockSize; }

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

protected:
    bool ProcessSnmpReply(int errorStatus, IORxFrame const& frame) override;
    void OnReport(int reason) override;

private:
    using Entry = CSnmpValueMap::Map::value_type;

    // Every object of the current block takes the error.
    void SetBlockError(CSnmpError const& error);
    // Reads each binding of the list into the map.
    void ReadVarBindList(IORxFrame const& frame);
    // The map entry of a binding's OID: an agent answers in the order asked,
    // so the block's next entry is tried before a look-up; null for an OID
    // not asked for.
    CSnmpValueMap::TagValue* FindReplyEntry(DEREncodedOID const& oid, size_t& next);
    void SetError(DEREncodedOID const& oid, CSnmpValueMap::TagValue& entry, CSnmpError const& error);

    CSnmpValueMap m_Values;
    unsigned int m_BlockSize;
    // The map's entries in map order (nodes of the map, which the
    // transaction does not change while it runs), and the index of the
    // current block's first.
    std::vector<Entry*> m_Order;
    size_t m_BlockStart = 0;
    // The current block's VarBindList, kept for the next block's bytes.
    std::vector<unsigned char> m_Request;
};
