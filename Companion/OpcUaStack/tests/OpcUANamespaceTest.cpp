/*
 * Checks how a namespace finds nodes and what a node answers when nothing is overridden. A factory
 * is registered under a node id; a look-up passes the client's context to that factory, and the
 * node it makes answers attribute reads. NamedNode carries the user name from the context into its
 * display name, which makes visible which client the node was built for.
 */
#include "OpcUADataValue.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"
#include "TagRequestCallback.h"

#include "ClientAccessContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Keeps its own copy of the user name, so it does not depend on the context after construction.
class NamedNode : public OpcUANodeInterface {
public:
    explicit NamedNode(std::string user) : m_User(std::move(user)) {}
    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override
    {
        // False tells the caller that the attribute is not supported; value is then left
        // untouched.
        if (attributeId != AttributeDisplayName)
            return false;
        value.SetLocalizedText(OpcUALocalizedText("en", m_User));
        return true;
    }

private:
    std::string m_User;
};

} // namespace

// A registered id makes a new node for each look-up, built for the client
// asking; any other id has none.
TEST(OpcUANamespace, RegisteredNodesAreFoundForTheClient)
{
    OpcUANamespace space("urn:test");
    EXPECT_EQ(space.GetNamespaceUri(), "urn:test");
    EXPECT_STREQ(space.GetNamespaceVersion(), "");
    space.RegisterNode(OpcUANodeId(3, std::string("Me")), [](CClientAccessContext const& context) {
        return std::make_unique<NamedNode>(context.GetCurrentUserName());
    });
    CClientAccessContext const alice("alice", 0);

    // The caller owns the node found and deletes it through the unique_ptr.
    std::unique_ptr<OpcUANodeInterface> node(space.OpcUAFindNode(alice, OpcUANodeId(3, std::string("Me"))));
    ASSERT_NE(node, nullptr);
    OpcUAVariant name;
    ASSERT_TRUE(node->OpcUAReadAttribute(OpcUANodeInterface::AttributeDisplayName, name));
    EXPECT_EQ(name.GetLocalizedText().GetText().GetString(), "alice");
    // String identifiers are case-sensitive, and a numeric id in the same namespace does not match
    // either.
    EXPECT_EQ(space.OpcUAFindNode(alice, OpcUANodeId(3, std::string("me"))), nullptr);
    EXPECT_EQ(space.OpcUAFindNode(alice, OpcUANodeId(3, 1u)), nullptr);
}

// The base node refuses everything, a write included.
TEST(OpcUANodeInterface, BaseSupportsNothing)
{
    OpcUANodeInterface node;
    OpcUAVariant value;
    EXPECT_FALSE(node.OpcUAReadAttribute(OpcUANodeInterface::AttributeNodeId, value));
    EXPECT_EQ(node.OpcUAWriteAttribute(OpcUANodeInterface::AttributeValue, OpcUAString(), OpcUADataValue(), nullptr,
                                       TagRequestCallbackArg{}),
              OpcUAStatusCode::Bad_NotWritable);
    EXPECT_EQ(node.OpcUAGetHstoricDataTable(), nullptr);
    // Only receives a result; the base class finds no child whatever the element asks for.
    OpcUANodeId found;
    EXPECT_FALSE(node.OpcUAFindNodeFromRelativePathElement(35, true, OpcUAQualifiedName(1, "x"), found));
}

} // namespace ZV_TEST_FILE_ID
