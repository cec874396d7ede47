#pragma once

// SetMonitoringMode: Disabled, Sampling or Reporting for items of one
// subscription.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceSetMonitoringMode : public OpcUAServiceOf<OpcUASetMonitoringModeRequest, OpcUASetMonitoringModeResponse> {
public:
    explicit OpcUAServiceSetMonitoringMode(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
