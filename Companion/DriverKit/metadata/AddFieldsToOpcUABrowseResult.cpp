/*
 * Lists the fields of a memory layout as child variables of a tag node, building each target name
 * from the node name and the field name.
 */
#include "AddFieldsToOpcUABrowseResult.h"

#include "OpcUABrowseResult.h"
#include "OpcUANodeClass.h"
#include "OpcUAStandardNodeIds.h"

void AddFieldsToOpcUABrowseResult(std::vector<MetadataTagMemoryLayout::Field> const& fields,
                                  std::string const& nodeName, OpcUABrowseResult& result)
{
    // The dot belongs to the prefix, so an empty nodeName gives "Value" and not ".Value".
    std::string const prefix = nodeName.empty() ? std::string() : nodeName + ".";
    for (MetadataTagMemoryLayout::Field const& field : fields)
        result.AddTagDatabaseReference(prefix + field.m_Name, OpcUAStandardNodeId::HasProperty, true, field.m_Name,
                                       NodeClassVariable);
}
