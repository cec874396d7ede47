#pragma once

// The tag tree as namespace 1 of the OPC UA server. Node ids are string ids
// built from tag names:
//
//   "."                         the root folder (the database itself)
//   "Plant.Line1.Pump"          a tag or folder
//   "Plant.Line1.Pump.<Configuration>"  the tag's configuration pseudo-folder
//                               ("<Configuration>" for the root's)
//   "Plant.Line1.Pump.Value"    a data or configuration field of the tag
//   "<pseudo-folder>.Units"     a configuration field reached through the
//                               pseudo-folder
//   "Plant.Line1.Pump.Value.<EURange>"  the EURange property of a value
//                               with an engineering range
//
// No node is kept: every look-up makes a short-lived node object. The server
// takes the namespace lock (the configuration read lock) before it finds a
// node and releases it once it has deleted the node, so the tree cannot
// change under a node. Where the ids of fields lead is remembered while the
// configuration stays as it was (no writer has taken the configuration lock
// since): a client that reads or writes the same values again and again
// finds each by one look-up of its id instead of a walk down the tree, and
// with it the field's tag while no tag has entered or left the database's id
// index since (its tag generation).
#include "ZVTagDatabaseExport.h"

#include "OpcUANamespace.h"
#include "TagPropertyLocation.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class CDatabase;
class CDatabaseTag;
class OpcUATagWriteRouter;

class TAG_DATABASE_API OpcUANamespaceTagDatabase : public OpcUANamespace {
public:
    // The namespace's URI.
    static constexpr char const* kNamespaceUri = "http://www.velmarck.com/scada/TagDatabase";
    static constexpr char const* kNamespaceVersion = "3.78";
    // Names of the root folder and of the configuration pseudo-folders.
    static constexpr char const* kRootNodeName = ".";
    static constexpr char const* kRootDisplayName = "TagDatabase";
    static constexpr char const* kConfigurationName = "<Configuration>";
    static constexpr char const* kConfigurationDisplayName = "$Configuration";

    explicit OpcUANamespaceTagDatabase(CDatabase& database);

    // The registered nodes first; then a string id resolved as a property
    // path ("." is the root). A tag alone or a tag's "<Configuration>" gives
    // a folder or tag node, a configuration or data field a property node,
    // a value's ".<EURange>" its EURange while it has one.
    // Anything else gives none: a path that names nothing, a tag function,
    // an alarm, a timer or one of their members, an array element.
    OpcUANodeInterface* OpcUAFindNode(CClientAccessContext const& context, OpcUANodeId const& id) override;
    // Take and release the configuration lock for reading.
    void OpcUALockNamespace() override;
    void OpcUAUnlockNamespace() override;
    char const* GetNamespaceVersion() const override;
    // Value writes go to the router first (null: none); set before the
    // server serves clients.
    void SetTagWriteRouter(OpcUATagWriteRouter* router) { m_pWriteRouter = router; }

    // The node id text of a tag: "." for the root, else its full name.
    static std::string GetTagNodeName(CDatabaseTag const& tag);
    // The node id text of a tag's pseudo-folder.
    static std::string GetConfigurationNodeName(CDatabaseTag const& tag);
    // "<base>.<field>", or the field alone for an empty base (the root's
    // data fields).
    static std::string JoinNodeName(std::string const& base, std::string const& field);

    // The most field ids remembered; past it they are forgotten and
    // gathered anew.
    static constexpr size_t kMaxRememberedFields = 65536;

private:
    // Where a field's id leads, and its tag as the id index held it at the
    // database's tag generation m_TagGeneration.
    struct RememberedField {
        CTagPropertyLocation m_Location;
        CDatabaseTag const* m_pTag = nullptr;
        uint64_t m_TagGeneration = 0;
    };

    // The field of an id found under the configuration lock's write count;
    // false when it is not remembered.
    bool FindRememberedField(std::string const& name, uint64_t writeCount, RememberedField& field);
    void RememberField(std::string const& name, uint64_t writeCount, RememberedField const& field);

    CDatabase& m_Database;
    OpcUATagWriteRouter* m_pWriteRouter = nullptr;
    std::mutex m_FieldsLock;
    // Under m_FieldsLock: the fields by id text, found while the
    // configuration lock's write count was m_FieldsWriteCount.
    std::unordered_map<std::string, RememberedField> m_Fields;
    uint64_t m_FieldsWriteCount = 0;
};
