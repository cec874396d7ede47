#pragma once

// The fields of a configuration or data layout as the properties of a tag's
// node in the tag database's OPC UA namespace (namespace 1).
#include "DriverKitExport.h"
#include "TagConfiguration.h"

#include <string>
#include <vector>

class OpcUABrowseResult;

// One forward HasProperty reference per field, in layout order, to the
// variable "<nodeName>.<field name>" (the field name alone for an empty
// nodeName: the root's fields), with the field's name as browse and display
// name.
DRIVERKIT_API void AddFieldsToOpcUABrowseResult(std::vector<MetadataTagMemoryLayout::Field> const& fields,
                                                std::string const& nodeName, OpcUABrowseResult& result);
