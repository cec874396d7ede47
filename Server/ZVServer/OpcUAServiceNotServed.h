#pragma once

// A service of the table that this server does not run yet: it passes the
// session checks like the others and answers Bad_ServiceUnsupported as a
// ServiceFault. The request body after the header is not read.
#include "OpcUAService.h"

class SERVER_API OpcUAServiceNotServed : public OpcUAService {
public:
    OpcUAServiceNotServed(OpcUAClientLink* link, ServiceMetadata const* metadata) : OpcUAService(link, metadata) {}

protected:
    void ReadServiceRequest(CBinaryInput&) override {}
    uint32_t ProcessServiceRequest(OpcUASession*) override { return OpcUAServerStatus::Bad_ServiceUnsupported; }
    void WriteServiceResponse(CBinaryOutput&) const override {}
    void PrintServiceRequest(CTextOutput&) const override {}
    void PrintServiceResponse(CTextOutput&) const override {}
};
