#pragma once

// The graphic-item functions (function group 12) that code inside a graphic
// may call in the client that shows it: hide the item, read and set item
// properties, act on trends and SQL lists. Exported for client programs; the
// server never runs them.
#include "PropertyModelExport.h"
#include "VMMetadataFunctionList.h"

class PROPERTY_MODEL_API VMMetadataRenderPlanFunction : public VMMetadataFunctionList {
public:
    VMMetadataRenderPlanFunction();
    ~VMMetadataRenderPlanFunction() override;

protected:
    void AddFunctions();
};
