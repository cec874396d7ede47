#pragma once

// The object functions (function group 13) through which logic code reads
// the results that the tag database's function blocks produce: the rows and
// values of an SQL command and the values of a text document. The server
// runs them; the Core driver's module map adds this list to every program.
#include "PropertyModelExport.h"
#include "VMMetadataFunctionList.h"

class PROPERTY_MODEL_API VMMetadataObjectFunctions : public VMMetadataFunctionList {
public:
    VMMetadataObjectFunctions();
    ~VMMetadataObjectFunctions() override;

protected:
    void AddFunctions();
};
