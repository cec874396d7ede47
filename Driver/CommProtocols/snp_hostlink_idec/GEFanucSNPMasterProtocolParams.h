#pragma once

// Settings of the requesting end of a GE Fanuc SNP link.
#include "GEFanucSNPProtocolParams.h"

struct GEFanucSNPMasterProtocolParams : GEFanucSNPProtocolParams {
    // Quiet time after which an inquiry keeps the attachment alive.
    long long InquiryIntervalMS = 5000;
    // Pause between the long break and the attach request.
    long long BreakToAttachDelayMS = 50;
};
