// The binary encoding of browse descriptions, reference descriptions and
// browse results.
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAEncoding.h"
#include "OpcUAReferenceDescription.h"

namespace {

// An expanded node id read into a plain node id (namespace URI and server
// index dropped), and a node id written as an expanded one.
void LoadExpandedAsNodeId(CBinaryInput& in, OpcUANodeId& id)
{
    // The expanded form is decoded in full, although only the plain id is kept, so that the input
    // stands at the next field afterwards.
    OpcUAExpandedNodeId expanded;
    expanded.LoadUAItem(in);
    id = std::move(expanded.m_NodeId);
}

// Writes the name, the id and the line end, so each id field takes one line.
void PrintField(CTextOutput& out, char const* name, OpcUANodeId const& id)
{
    out.Print("%s: ", name);
    id.PrintNodeId(out);
    out.PrintLine();
}

} // namespace

// Fields are read in the order SaveUAItem writes them; a change to one needs the same change in
// the other. Reading goes into a local object, so an exception on the way leaves *this as it was.
void OpcUAReferenceDescription::LoadUAItem(CBinaryInput& in)
{
    OpcUAReferenceDescription r;
    r.m_ReferenceTypeId.LoadUAItem(in);
    in >> r.m_IsForward;
    LoadExpandedAsNodeId(in, r.m_NodeId);
    r.m_BrowseName.LoadUAItem(in);
    r.m_DisplayName.LoadUAItem(in);
    in >> r.m_NodeClass;
    LoadExpandedAsNodeId(in, r.m_TypeDefinition);
    *this = std::move(r);
}

void OpcUAReferenceDescription::SaveUAItem(CBinaryOutput& out) const
{
    m_ReferenceTypeId.SaveUAItem(out);
    out << m_IsForward;
    // A plain node id is also a valid expanded one: the namespace URI and server index are
    // announced by flag bits in the first byte, and are absent when those are not set. The same
    // holds for m_TypeDefinition below.
    m_NodeId.SaveUAItem(out);
    m_BrowseName.SaveUAItem(out);
    m_DisplayName.SaveUAItem(out);
    out << m_NodeClass;
    m_TypeDefinition.SaveUAItem(out);
}

void OpcUAReferenceDescription::PrintUAItem(CTextOutput& out) const
{
    PrintField(out, "ReferenceTypeId", m_ReferenceTypeId);
    out.PrintLine("IsForward: %s", m_IsForward ? "true" : "false");
    PrintField(out, "NodeId", m_NodeId);
    out.Print("BrowseName: ");
    m_BrowseName.PrintUAItem(out);
    out.PrintLine();
    out.Print("DisplayName: ");
    m_DisplayName.PrintUAItem(out);
    out.PrintLine();
    out.Print("NodeClass: %u", m_NodeClass);
    out.PrintLine();
    PrintField(out, "TypeDefinition", m_TypeDefinition);
}

// Direction and masks are taken as they come, with no range check here. A direction of 7, for
// example, loads, and MatchesReferenceDirection then answers false both ways.
void OpcUABrowseDescription::LoadUAItem(CBinaryInput& in)
{
    OpcUABrowseDescription d;
    d.m_NodeId.LoadUAItem(in);
    in >> d.m_BrowseDirection;
    d.m_ReferenceTypeId.LoadUAItem(in);
    in >> d.m_IncludeSubtypes >> d.m_NodeClassMask >> d.m_ResultMask;
    *this = std::move(d);
}

// The three values after the reference type are written in the order LoadUAItem reads them.
void OpcUABrowseDescription::SaveUAItem(CBinaryOutput& out) const
{
    m_NodeId.SaveUAItem(out);
    out << m_BrowseDirection;
    m_ReferenceTypeId.SaveUAItem(out);
    out << m_IncludeSubtypes << m_NodeClassMask << m_ResultMask;
}

void OpcUABrowseDescription::PrintUAItem(CTextOutput& out) const
{
    PrintField(out, "NodeId", m_NodeId);
    out.Print("BrowseDirection: %u", m_BrowseDirection);
    out.PrintLine();
    PrintField(out, "ReferenceTypeId", m_ReferenceTypeId);
    out.Print("IncludeSubtypes: %s", m_IncludeSubtypes ? "true" : "false");
    out.PrintLine();
    out.Print("NodeClassMask: %u", m_NodeClassMask);
    out.PrintLine();
    out.Print("ResultMask: %u", m_ResultMask);
    out.PrintLine();
}

// Members are assigned only after everything has been read. The filter settings, the count of
// passed references and the more-available flag keep their values.
void OpcUABrowseResult::LoadUAItem(CBinaryInput& in)
{
    uint32_t status = 0;
    in >> status;
    OpcUAByteString continuationPoint;
    continuationPoint.LoadUAItem(in);
    OpcUAArray<OpcUAReferenceDescription> references;
    OpcUACodec<OpcUAArray<OpcUAReferenceDescription>>::Load(in, references);
    m_StatusCode = status;
    m_ContinuationPoint = std::move(continuationPoint);
    // A null array and an empty one both end up as an empty vector, so the difference is lost
    // here.
    m_References.assign(references.begin(), references.end());
}

void OpcUABrowseResult::SaveUAItem(CBinaryOutput& out) const
{
    out << m_StatusCode;
    m_ContinuationPoint.SaveUAItem(out);
    // No references are written as count 0, never as the null array's -1.
    out << static_cast<int32_t>(m_References.size());
    for (OpcUAReferenceDescription const& r : m_References)
        r.SaveUAItem(out);
}

void OpcUABrowseResult::PrintUAItem(CTextOutput& out) const
{
    out.Print("StatusCode: ");
    OpcUAEncoding::PrintStatusCode(out, m_StatusCode);
    out.PrintLine();
    out.Print("ContinuationPoint: ");
    m_ContinuationPoint.PrintUAItem(out);
    out.PrintLine();
    out.Print("References: [%u]", static_cast<unsigned>(m_References.size()));
    out.PrintLine();
    // Each reference is printed one level below its index line, and the index lines one level
    // below the heading. Every step in is matched by a step out, so the caller's indent is
    // restored.
    out.AdjustIndent(1);
    for (size_t i = 0; i < m_References.size(); ++i) {
        out.Print("[%u]:", static_cast<unsigned>(i));
        out.PrintLine();
        out.AdjustIndent(1);
        m_References[i].PrintUAItem(out);
        out.AdjustIndent(-1);
    }
    out.AdjustIndent(-1);
}
