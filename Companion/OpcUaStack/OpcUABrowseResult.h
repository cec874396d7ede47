#pragma once

// The references a browse found for one node, with its status and, when the
// browse was cut short, the continuation point to go on from.
//
// The filter decides what a reference added to the result becomes: a
// reference whose target's class the node-class mask does not include is
// dropped; the first firstReferenceOffset references that pass are counted
// but not kept (they were returned before); once maxReferences are kept
// (0: no limit) any further one only marks that more are available; the
// fields the result mask leaves out are reported empty.
#include "OpcUaStackExport.h"

#include "OpcUAByteString.h"
#include "OpcUAReferenceDescription.h"

#include <cstdint>
#include <string>
#include <vector>

class OPCUA_STACK_API OpcUABrowseResult {
public:
    void SetFilter(uint32_t nodeClassMask, uint32_t resultMask, uint32_t maxReferences,
                   uint32_t firstReferenceOffset);
    uint32_t GetNodeClassMask() const { return m_NodeClassMask; }
    uint32_t GetResultMask() const { return m_ResultMask; }
    uint32_t GetMaxReferences() const { return m_MaxReferences; }
    uint32_t GetFirstReferenceOffset() const { return m_FirstReferenceOffset; }
    bool GetMoreReferencesAvailable() const { return m_bMoreReferencesAvailable; }

    uint32_t GetStatusCode() const { return m_StatusCode; }
    void SetStatusCode(uint32_t status) { m_StatusCode = status; }
    OpcUAByteString const& GetContinuationPoint() const { return m_ContinuationPoint; }
    void SetContinuationPoint(OpcUAByteString point) { m_ContinuationPoint = std::move(point); }
    std::vector<OpcUAReferenceDescription> const& GetReferences() const { return m_References; }

    // Adds the reference as the filter says.
    void AddReferenceDescription(OpcUAReferenceDescription reference);
    // A reference to a node of the standard information model: numeric ids
    // in namespace 0, browse name in namespace 0, display name the browse
    // name in "en"; typeDefinition 0 for none.
    void AddInformationModelReference(uint32_t targetId, uint32_t referenceTypeId, bool forward,
                                      char const* browseName, uint32_t nodeClass, uint32_t typeDefinition);
    // A reference to a node of the tag database (namespace 1): the target is
    // the string node id nodeName, the browse name (1, browseName), the
    // display name displayName without a locale, the type definition
    // FolderType for an object and BaseDataVariableType for a variable.
    void AddTagDatabaseReference(std::string const& nodeName, uint32_t referenceTypeId, bool forward,
                                 std::string const& browseName, uint32_t nodeClass, std::string const& displayName);
    // The same with the display name equal to the browse name.
    void AddTagDatabaseReference(std::string const& nodeName, uint32_t referenceTypeId, bool forward,
                                 std::string const& browseName, uint32_t nodeClass)
    {
        AddTagDatabaseReference(nodeName, referenceTypeId, forward, browseName, nodeClass, browseName);
    }

    // The namespace index of the tag database's nodes.
    static constexpr uint16_t kTagDatabaseNamespace = 1;

    // Binary encoding (OpcUABrowseEncoding.cpp). Loading sets the status, the continuation
    // point and the references as they come, not through the filter.
    static constexpr uint32_t UADataType = 522;
    static constexpr uint32_t UABinaryEncoding = 524;
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    void PrintUAItem(CTextOutput& out) const;

private:
    uint32_t m_NodeClassMask = 0;
    uint32_t m_ResultMask = 0x3F;
    uint32_t m_MaxReferences = 0;
    uint32_t m_FirstReferenceOffset = 0;
    // References that passed the node-class mask so far, kept or not.
    uint32_t m_Passed = 0;
    bool m_bMoreReferencesAvailable = false;
    uint32_t m_StatusCode = 0;
    OpcUAByteString m_ContinuationPoint;
    std::vector<OpcUAReferenceDescription> m_References;
};
