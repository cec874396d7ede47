#pragma once

// The caller's view of an object's property values, through which an enable
// expression reads the properties it names.
#include "PropertyModelExport.h"

#include <string>

class CValue;

class PROPERTY_MODEL_API CPropertyCollection {
public:
    // Fills value with the value of the property called name and answers
    // true; false for a name the collection does not hold.
    virtual bool LookupPropertyValue(std::string const& name, CValue& value) const = 0;

protected:
    // Collections are passed by reference and never deleted through this base.
    CPropertyCollection() = default;
    CPropertyCollection(CPropertyCollection const&) = default;
    CPropertyCollection& operator=(CPropertyCollection const&) = default;
    ~CPropertyCollection() = default;
};
