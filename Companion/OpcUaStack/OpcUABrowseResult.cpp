/*
 * Builds the reference list of a browse, passing each candidate through a filter that selects,
 * pages and trims. SetFilter starts a new page and has to come before the references are added.
 * The two helpers for the information model and the tag database only assemble a full reference
 * and hand it to AddReferenceDescription, where the filtering is done. Paging depends on the
 * references being added in the same order each time, since the offset is a plain count.
 */
#include "OpcUABrowseResult.h"

#include "OpcUABrowseDescription.h"
#include "OpcUAStandardNodeIds.h"

#include <utility>

// Also clears the references, the count and the more-available flag; status and continuation point
// are left alone.
void OpcUABrowseResult::SetFilter(uint32_t nodeClassMask, uint32_t resultMask, uint32_t maxReferences,
                                  uint32_t firstReferenceOffset)
{
    m_NodeClassMask = nodeClassMask;
    m_ResultMask = resultMask;
    m_MaxReferences = maxReferences;
    m_FirstReferenceOffset = firstReferenceOffset;
    m_Passed = 0;
    m_bMoreReferencesAvailable = false;
    m_References.clear();
}

// With offset 2 and a maximum of 3, six passing references go like this: positions 0 and 1 are
// skipped, 2, 3 and 4 are kept, and 5 only sets the flag.
void OpcUABrowseResult::AddReferenceDescription(OpcUAReferenceDescription reference)
{
    // Tested before counting, so the offset counts only references of a wanted class.
    if (m_NodeClassMask != 0 && (m_NodeClassMask & reference.m_NodeClass) == 0)
        return;
    uint32_t const position = m_Passed;
    // Stops at the largest value: wrapping to 0 would put later references below the offset again.
    if (m_Passed != UINT32_MAX)
        ++m_Passed;
    if (position < m_FirstReferenceOffset)
        return;
    if (m_MaxReferences != 0 && m_References.size() >= m_MaxReferences) {
        m_bMoreReferencesAvailable = true;
        return;
    }
    using Mask = OpcUABrowseDescription::ResultMask;
    // The object is this call's own copy, so fields can be blanked in place. The target node id
    // has no mask bit and is always reported.
    if ((m_ResultMask & Mask::ResultReferenceType) == 0)
        reference.m_ReferenceTypeId = OpcUANodeId();
    if ((m_ResultMask & Mask::ResultIsForward) == 0)
        reference.m_IsForward = false;
    if ((m_ResultMask & Mask::ResultNodeClass) == 0)
        reference.m_NodeClass = NodeClassUnspecified;
    if ((m_ResultMask & Mask::ResultBrowseName) == 0)
        reference.m_BrowseName = OpcUAQualifiedName();
    if ((m_ResultMask & Mask::ResultDisplayName) == 0)
        reference.m_DisplayName = OpcUALocalizedText();
    if ((m_ResultMask & Mask::ResultTypeDefinition) == 0)
        reference.m_TypeDefinition = OpcUANodeId();
    m_References.push_back(std::move(reference));
}

void OpcUABrowseResult::AddInformationModelReference(uint32_t targetId, uint32_t referenceTypeId, bool forward,
                                                     char const* browseName, uint32_t nodeClass,
                                                     uint32_t typeDefinition)
{
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, referenceTypeId);
    reference.m_IsForward = forward;
    reference.m_NodeId = OpcUANodeId(0, targetId);
    reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(browseName));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(browseName));
    reference.m_NodeClass = nodeClass;
    // Type definition 0 leaves the default-constructed id instead of building a numeric id 0.
    if (typeDefinition != 0)
        reference.m_TypeDefinition = OpcUANodeId(0, typeDefinition);
    AddReferenceDescription(std::move(reference));
}

void OpcUABrowseResult::AddTagDatabaseReference(std::string const& nodeName, uint32_t referenceTypeId, bool forward,
                                                std::string const& browseName, uint32_t nodeClass,
                                                std::string const& displayName)
{
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, referenceTypeId);
    reference.m_IsForward = forward;
    reference.m_NodeId = OpcUANodeId(kTagDatabaseNamespace, nodeName);
    reference.m_BrowseName = OpcUAQualifiedName(kTagDatabaseNamespace, OpcUAString(browseName));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString(), OpcUAString(displayName));
    reference.m_NodeClass = nodeClass;
    // Any class other than variable gets FolderType, not just objects.
    reference.m_TypeDefinition = OpcUANodeId(0, nodeClass == NodeClassVariable
                                                    ? OpcUAStandardNodeId::BaseDataVariableType
                                                    : OpcUAStandardNodeId::FolderType);
    AddReferenceDescription(std::move(reference));
}
