#include "OpcUANamespaceTagDatabase.h"

#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "OpcUANodeTag.h"
#include "OpcUANodeTagEURange.h"
#include "OpcUANodeTagFolder.h"
#include "OpcUANodeTagProperty.h"
#include "TagPropertyLocation.h"
#include "TagManager.h"

#include <climits>
#include <memory>

OpcUANamespaceTagDatabase::OpcUANamespaceTagDatabase(CDatabase& database)
    : OpcUANamespace(kNamespaceUri), m_Database(database)
{
}

OpcUANodeInterface* OpcUANamespaceTagDatabase::OpcUAFindNode(CClientAccessContext const& context,
                                                             OpcUANodeId const& id)
{
    if (OpcUANodeInterface* registered = OpcUANamespace::OpcUAFindNode(context, id))
        return registered;
    if (id.GetIdentifierType() != OpcUANodeId::IdentifierString || id.GetStringOrBytes().empty())
        return nullptr;
    std::string const& name = id.GetStringOrBytes();
    // The caller holds the read lock, so the count cannot move meanwhile.
    uint64_t const writeCount = m_Database.GetTagManager().GetConfigurationLock().GetWriteCount();
    uint64_t const generation = m_Database.GetTagGeneration();
    if (RememberedField remembered; FindRememberedField(name, writeCount, remembered)) {
        // The tag found with the field while no tag has entered or left the
        // id index since; else the one the index gives now.
        CDatabaseTag const* tag = remembered.m_pTag;
        if (tag == nullptr || remembered.m_TagGeneration != generation) {
            tag = m_Database.FindTagById(static_cast<int>(remembered.m_Location.m_TagId));
            if (tag == nullptr)
                return nullptr;
            RememberField(name, writeCount, {remembered.m_Location, tag, generation});
        }
        return new OpcUANodeTagProperty(m_Database, context, remembered.m_Location, m_pWriteRouter, tag, generation);
    }
    std::string path = name == kRootNodeName ? std::string() : name;
    // The EURange of a value: the value's node id, then ".<EURange>".
    std::string const rangeSuffix = std::string(".") + OpcUANodeTagEURange::kNodeName;
    bool const range = path.size() > rangeSuffix.size() && path.ends_with(rangeSuffix);
    if (range)
        path.resize(path.size() - rangeSuffix.size());

    // A tag alone, or its pseudo-folder, is looked up in the tree itself, so
    // that the object of a tag (a folder, the root) exists also when its
    // type has no canonical field for a property path to resolve to.
    CTagPropertyLocation location;
    location.m_bCanonical = true;
    location.m_Kind = CTagPropertyLocation::KindConfiguration;
    std::string tagName = path;
    std::string const suffix = std::string(".") + kConfigurationName;
    if (path == kConfigurationName) {
        tagName.clear();
        location.m_Kind = CTagPropertyLocation::KindConfigurationFolder;
    } else if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        tagName.resize(path.size() - suffix.size());
        location.m_Kind = CTagPropertyLocation::KindConfigurationFolder;
    }
    CDatabaseTag* tag = m_Database.FindTagByFullName(tagName);
    if (tag != nullptr && !range) {
        if (m_Database.FindTagById(tag->GetHostObjectId()) != tag)
            return nullptr;
        location.m_TagId = static_cast<uint32_t>(tag->GetHostObjectId());
        if (tag->IsFolder())
            return new OpcUANodeTagFolder(m_Database, location);
        return new OpcUANodeTag(m_Database, location);
    }

    // Anything else must name a field. Only whole fields are nodes: an
    // element is read through an index range. Tag functions, alarms and
    // timers have no field to read.
    if (!m_Database.FindPropertyLocation(path, location) || location.m_bCanonical || location.m_bHasArrayElement ||
        location.m_Kind == CTagPropertyLocation::KindTagFunction ||
        location.m_Kind == CTagPropertyLocation::KindAlarm || location.m_Kind == CTagPropertyLocation::KindTimer)
        return nullptr;
    CDatabaseTag const* const fieldTag =
        location.m_TagId <= INT_MAX ? m_Database.FindTagById(static_cast<int>(location.m_TagId)) : nullptr;
    if (fieldTag == nullptr)
        return nullptr;
    if (range) {
        auto node = std::make_unique<OpcUANodeTagEURange>(m_Database, context, location);
        return node->Exists() ? node.release() : nullptr;
    }
    RememberField(name, writeCount, {location, fieldTag, generation});
    return new OpcUANodeTagProperty(m_Database, context, location, m_pWriteRouter, fieldTag, generation);
}

bool OpcUANamespaceTagDatabase::FindRememberedField(std::string const& name, uint64_t writeCount,
                                                    RememberedField& field)
{
    std::lock_guard<std::mutex> const lock(m_FieldsLock);
    if (m_FieldsWriteCount != writeCount)
        return false;
    auto const found = m_Fields.find(name);
    if (found == m_Fields.end())
        return false;
    field = found->second;
    return true;
}

void OpcUANamespaceTagDatabase::RememberField(std::string const& name, uint64_t writeCount,
                                              RememberedField const& field)
{
    std::lock_guard<std::mutex> const lock(m_FieldsLock);
    if (m_FieldsWriteCount != writeCount || m_Fields.size() >= kMaxRememberedFields) {
        m_Fields.clear();
        m_FieldsWriteCount = writeCount;
    }
    m_Fields.insert_or_assign(name, field);
}

void OpcUANamespaceTagDatabase::OpcUALockNamespace()
{
    m_Database.GetTagManager().GetConfigurationLock().LockRead();
}

void OpcUANamespaceTagDatabase::OpcUAUnlockNamespace()
{
    m_Database.GetTagManager().GetConfigurationLock().UnLockRead();
}

char const* OpcUANamespaceTagDatabase::GetNamespaceVersion() const
{
    return kNamespaceVersion;
}

std::string OpcUANamespaceTagDatabase::GetTagNodeName(CDatabaseTag const& tag)
{
    std::string name = tag.GetFullName();
    return name.empty() ? std::string(kRootNodeName) : name;
}

std::string OpcUANamespaceTagDatabase::GetConfigurationNodeName(CDatabaseTag const& tag)
{
    return JoinNodeName(tag.GetFullName(), kConfigurationName);
}

std::string OpcUANamespaceTagDatabase::JoinNodeName(std::string const& base, std::string const& field)
{
    return base.empty() ? field : base + "." + field;
}
