#pragma once

// The tag-command function blocks (function-block group 2) with which a
// logic program asks a tag to run, write, force, refresh, handle its alarms,
// write device addresses directly, set its clock, reset its statistics or
// send a message. The variables are declared in instance order: the Core
// driver's executors read the instance data at the offsets this order gives.
#include "PropertyModelExport.h"
#include "VMMetadataFunctionList.h"

class PROPERTY_MODEL_API VMMetadataTagCommandFunctionBlocks : public VMMetadataFunctionList {
public:
    VMMetadataTagCommandFunctionBlocks();
    ~VMMetadataTagCommandFunctionBlocks() override;

protected:
    void AddFunctionBlocks();
};
