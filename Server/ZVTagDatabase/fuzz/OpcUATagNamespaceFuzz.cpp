// libFuzzer target for the tag database's OPC UA namespace: the input is a
// string node id, then (after the first line end) the index range of a
// write. The node id is resolved over a small tree (a folder with an analog
// and a digital tag); a node found answers every attribute, every browse of
// the reference types it knows in both directions, a relative-path step by
// its own input, and a write of a number with that index range.
//
// The index range must parse exactly when it is well formed, with each
// index the decimal number written: a number beyond 32 bits never wraps to a
// small index. A write the node accepts completes through the callback
// exactly once; a refused one never reaches it. The process runs under a low
// malloc limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUADataValue.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeInterface.h"
#include "OpcUANumericRange.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"
#include "OpcUAVariant.h"
#include "TagRequestCallback.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestTagTree.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

struct Tree {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;
    std::unique_ptr<OpcUANamespaceTagDatabase> space;

    Tree()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        database->InitialiseBlankDatabase();
        if (!AddTestAreaOfTypes(*database, drivers, {"InternalAnalog", "InternalDigital"}))
            abort();
        space = std::make_unique<OpcUANamespaceTagDatabase>(*database);
    }
};

Tree& TheTree()
{
    static Tree tree;
    return tree;
}

class CountingCallback : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t, COutputLogToRawList const&,
                              TaskQueueReq*) override
    {
        ++m_Count;
    }
    unsigned m_Count = 0;
};

// The indices an index range names, in order, when the text is well formed:
// dimensions of one number or two ascending ones, separated by ","; numbers
// of one or more decimal digits below 2^32. False for anything else.
bool ExpectedIndices(std::string_view text, std::vector<uint32_t>& indices)
{
    indices.clear();
    if (text.empty())
        return true;
    for (std::string_view rest = text;;) {
        size_t const comma = rest.find(',');
        std::string_view const dimension = rest.substr(0, comma);
        std::vector<uint64_t> numbers;
        uint64_t value = 0;
        size_t digits = 0;
        for (size_t i = 0; i <= dimension.size(); ++i) {
            if (i < dimension.size() && dimension[i] >= '0' && dimension[i] <= '9') {
                if (value > UINT32_MAX)
                    return false;
                value = value * 10 + static_cast<unsigned>(dimension[i] - '0');
                ++digits;
                continue;
            }
            if (digits == 0 || value > UINT32_MAX || (i < dimension.size() && dimension[i] != ':'))
                return false;
            numbers.push_back(value);
            value = 0;
            digits = 0;
        }
        if (numbers.size() > 2 || (numbers.size() == 2 && numbers[0] >= numbers[1]))
            return false;
        indices.push_back(static_cast<uint32_t>(numbers.front()));
        indices.push_back(static_cast<uint32_t>(numbers.back()));
        if (comma == std::string_view::npos)
            return true;
        rest.remove_prefix(comma + 1);
    }
}

void CheckRange(std::string const& text)
{
    OpcUANumericRange range;
    uint32_t const status = range.ParseNumericRange(OpcUAString(text));
    std::vector<uint32_t> expected;
    bool const wellFormed = ExpectedIndices(text, expected);
    if ((status == OpcUAStatusCode::Good) != wellFormed)
        abort();
    std::vector<uint32_t> parsed;
    for (OpcUANumericRange::Dimension const& dimension : range.GetDimensions()) {
        parsed.push_back(dimension.m_Low);
        parsed.push_back(dimension.m_High);
    }
    if (wellFormed && parsed != expected)
        abort();
    if (!wellFormed && !range.IsEmpty())
        abort();
}

void Exercise(OpcUANodeInterface& node, std::string const& nodeId, std::string const& indexRange)
{
    OpcUAVariant value;
    for (int attribute = 0; attribute <= 22; ++attribute)
        node.OpcUAReadAttribute(attribute, value);
    CZVTimestamp time;
    node.OpcUAGetSourceTimestamp(time);
    for (uint32_t direction = 0; direction <= 3; ++direction)
        for (uint32_t type : {OpcUAStandardNodeId::Organizes, OpcUAStandardNodeId::HasProperty,
                              OpcUAStandardNodeId::HasTypeDefinition, OpcUAStandardNodeId::HasComponent}) {
            OpcUABrowseDescription description;
            description.m_BrowseDirection = direction;
            OpcUABrowseResult result;
            node.OpcUABrowseNode(description, type, result);
        }
    OpcUANodeId found;
    node.OpcUAFindNodeFromRelativePathElement(OpcUAStandardNodeId::Organizes, true, OpcUAQualifiedName(1, nodeId),
                                              found);
    node.OpcUAFindNodeFromRelativePathElement(OpcUAStandardNodeId::HasProperty, true,
                                              OpcUAQualifiedName(1, indexRange), found);

    OpcUAVariant number;
    number.SetDouble(1.5);
    OpcUADataValue data;
    data.SetValue(number);
    CountingCallback callback;
    uint32_t const status =
        node.OpcUAWriteAttribute(OpcUANodeInterface::AttributeValue, OpcUAString(indexRange), data, &callback, {});
    if (callback.m_Count != (status == OpcUAStatusCode::Good_CompletesAsynchronously ? 1u : 0u))
        abort();
    if (status == OpcUAStatusCode::Good_CompletesAsynchronously && !indexRange.empty())
        abort();
}

ZV_FUZZ_INITIALIZE(OpcUATagNamespaceFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(OpcUATagNamespaceFuzz)(uint8_t const* data, size_t size)
{
    std::string const input(reinterpret_cast<char const*>(data), size);
    size_t const newline = input.find('\n');
    std::string const nodeId = input.substr(0, newline);
    std::string const indexRange = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    CheckRange(indexRange);

    Tree& tree = TheTree();
    CClientAccessContext const client("fuzz", 0xFFFFFFFF);
    tree.space->OpcUALockNamespace();
    std::unique_ptr<OpcUANodeInterface> node(tree.space->OpcUAFindNode(client, OpcUANodeId(1, nodeId)));
    if (node != nullptr)
        Exercise(*node, nodeId, indexRange);
    node.reset();
    tree.space->OpcUAUnlockNamespace();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
