/*
 * Answers a browse of the dotted name space by resolving the position to a tag, collecting
 * matching items in a map sorted by name, and writing that map to the client. ProcessRequest holds
 * the configuration read lock while a short-lived PropertyBrowser walks the tag tree, and picks
 * the walk by browse kind. Item walks list fields, functions and record members, while tag walks
 * list only tags or folders. The flattened item walk is built from the two one-level item walks.
 * The collected items own their text, so the reply is built after the lock is released.
 */
#include "ClientReqPropertyBrowse.h"

#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "MetadataTagType.h"
#include "TagConfigurationAndData.h"
#include "TagDataRecords.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "ZVModule.h"

ClientRequestMetadata const CClientReqPropertyBrowse::g_ReqMetadata_PropertyBrowse = {
    "Property Browse", 30, MaxBodySize, &CClientReqPropertyBrowse::Create};

namespace {

constexpr unsigned kBrowseDescriptionBytes = 256;

std::string ResourceText(CZVModule const* module, CZVLocale const& locale, unsigned id)
{
    // Zeroed so that a null module yields an empty string.
    char text[kBrowseDescriptionBytes] = {};
    if (module != nullptr)
        module->LoadResourceString(locale, id, text, sizeof text);
    return text;
}

using ItemData = CClientReqPropertyBrowse::ItemData;
using ItemMap = CClientReqPropertyBrowse::ItemMap;

// A tag that is no folder gives an empty list, so callers may recurse without testing first. The
// pointers are borrowed from the tree and are good only while the configuration lock is held.
std::vector<CDatabaseTag*> ChildrenOf(CDatabaseTag const& tag)
{
    std::vector<CDatabaseTag*> children;
    if (auto const* folder = dynamic_cast<CDatabaseTagFolder const*>(&tag))
        folder->ForEachChild([&children](CDatabaseTag& child) { children.push_back(&child); });
    return children;
}

// Walks the tree under one read lock for one request: positions resolve to
// a tag and an optional pseudo-folder (an alarm condition or timer name).
class PropertyBrowser {
public:
    // Keeps references only, so the browser must not outlive the database, the locale or the
    // caller's read lock.
    PropertyBrowser(CDatabase& database, CZVLocale const& locale) : m_Database(database), m_Locale(locale) {}

    // The tag of the position, or of the part before its last '.' with the
    // rest as the pseudo-folder; null when neither names a tag.
    CDatabaseTag* Resolve(std::string const& position, std::string& pseudoFolder)
    {
        // An empty pseudo-folder tells callers that the position is the tag itself. It can be
        // filled even when null is returned, so they test the tag first.
        pseudoFolder.clear();
        if (CDatabaseTag* tag = m_Database.FindTagByFullName(position))
            return tag;
        // Only the last part is split off. If "Plant.Tank1.High" is no tag, "High" becomes the
        // pseudo-folder and "Plant.Tank1" is looked up; no shorter prefix is tried.
        size_t const dot = position.rfind('.');
        if (dot == std::string::npos)
            return nullptr;
        pseudoFolder = position.substr(dot + 1);
        return m_Database.FindTagByFullName(position.substr(0, dot));
    }

    static void AddItemThroughFilter(CTagFilter const& filter, ItemMap& items, std::string name, ItemData const& item)
    {
        // An item with children has no value of its own to compare, so only its name is tested; a
        // leaf must also pass on field type and access flags.
        bool const matches = item.m_bHasChildren ? filter.StringMatchesFilter(name)
                                                 : filter.FieldMatchesFilter(name, item.m_FieldType, item.m_AccessFlags);
        // emplace leaves an existing entry untouched, which makes the order in which callers add
        // items decide between equal names.
        if (matches)
            items.emplace(std::move(name), item);
    }

    void AddTagThroughFilter(CTagFilter const& filter, ItemMap& items, CDatabaseTag const& tag, bool fullName)
    {
        // The filter sees the same key that is stored: the short name in a one-level browse, the
        // full dotted name in a flat one.
        std::string key = fullName ? tag.GetFullName() : tag.GetName();
        if (filter.TagMatchesFilter(key, tag.GetFeatureFlags()))
            items.emplace(std::move(key), ItemData(tag, m_Locale, tag.IsFolder()));
    }

    uint8_t GetItemsThroughFilter(std::string const& position, CTagFilter const& filter, ItemMap& items)
    {
        std::string pseudoFolder;
        CDatabaseTag const* const tag = Resolve(position, pseudoFolder);
        if (tag == nullptr)
            return CClientReqPropertyBrowse::ResultNotFound;
        // A pseudo-folder holds just the members of its alarm or timer record, never fields of the
        // tag.
        if (!pseudoFolder.empty())
            return AddRecordMembers(*tag, pseudoFolder, filter, items);
        if (tag->IsFolder()) {
            for (CDatabaseTag const* child : ChildrenOf(*tag))
                AddCanonicalItem(*child, filter, items);
            return CClientReqPropertyBrowse::ResultDone;
        }
        // Configuration fields go in first, then data fields, then functions, so on a name clash
        // the earlier group wins.
        CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
        if (MetadataTagMemoryLayout const* configuration = block.GetConfigurationLayout())
            AddFields(configuration->GetFields(), filter, items);
        if (MetadataTagDataLayout const* data = block.GetDataLayout())
            AddFields(data->GetFields(), filter, items);
        // Climbs from the tag's own type to its base classes, so a function of the derived type
        // hides one of the same name further up. Classes in the chain that are not tag types are
        // passed over.
        for (CZVObjectType const* type = tag->GetMetadataTagType(); type != nullptr; type = type->GetBaseClass())
            if (auto const* tagType = dynamic_cast<MetadataTagType const*>(type))
                for (CMetadataTagFunction const* function : tagType->GetTagFunctions())
                    AddItemThroughFilter(filter, items, function->GetName(), ItemData(*function, m_Locale));
        return CClientReqPropertyBrowse::ResultDone;
    }

    uint8_t GetItemFoldersThroughFilter(std::string const& position, CTagFilter const& filter, ItemMap& items)
    {
        std::string pseudoFolder;
        CDatabaseTag const* const tag = Resolve(position, pseudoFolder);
        if (tag == nullptr)
            return CClientReqPropertyBrowse::ResultNotFound;
        // Records do not nest, so there are no folders below one. This also ends the recursion of
        // AddFlat.
        if (!pseudoFolder.empty())
            return CClientReqPropertyBrowse::ResultDone;
        if (tag->IsFolder()) {
            // Each child counts as a folder here, even a plain tag, because its fields can be
            // browsed one level further down.
            for (CDatabaseTag const* child : ChildrenOf(*tag))
                AddItemThroughFilter(filter, items, child->GetName(), ItemData(*child, m_Locale, true));
            return CClientReqPropertyBrowse::ResultDone;
        }
        // Alarms and timers exist only in the data layout; a tag without one is a success with no
        // item folders.
        if (MetadataTagDataLayout const* data = tag->GetTagConfigurationAndData().GetDataLayout()) {
            for (MetadataTagDataLayout::Alarm const& alarm : data->GetAlarmsInOrder())
                AddItemThroughFilter(filter, items, alarm.m_pCondition->GetName(), ItemData("Alarm"));
            for (MetadataTagDataLayout::Timer const& timer : data->GetTimers())
                AddItemThroughFilter(filter, items, timer.m_pTimer->GetName(), ItemData("Timer"));
        }
        return CClientReqPropertyBrowse::ResultDone;
    }

    // The items at the position under their dotted names, then the same for
    // each item folder below it. Only the first level's failure counts.
    uint8_t BrowseItemsFlat(std::string const& position, CTagFilter const& filter, ItemMap& items)
    {
        // Names at this level are still relative, while the client's filter string is meant for
        // the dotted name. It is left out here and applied in AddFlat once the prefix is on.
        CTagFilter withoutName;
        withoutName.CopyFilterExcludingFilterString(filter);
        ItemMap level;
        uint8_t const result = GetItemsThroughFilter(position, withoutName, level);
        if (result != CClientReqPropertyBrowse::ResultDone)
            return result;
        AddFlat(position, filter, level, items);
        return CClientReqPropertyBrowse::ResultDone;
    }

    uint8_t BrowseTags(std::string const& position, CTagFilter const& filter, bool foldersOnly, ItemMap& items)
    {
        // Looked up directly, not through Resolve, so an alarm or timer position is reported as
        // not found.
        CDatabaseTag const* const tag = m_Database.FindTagByFullName(position);
        if (tag == nullptr)
            return CClientReqPropertyBrowse::ResultNotFound;
        if (!tag->IsFolder())
            return CClientReqPropertyBrowse::ResultNotAFolder;
        for (CDatabaseTag* child : ChildrenOf(*tag)) {
            if (foldersOnly) {
                // A folder is offered only if it contains a tag with the required features, which
                // keeps dead branches out of the client's tree.
                if (child->IsFolder() && child->ContainsTagWithFeatures(filter.GetRequiredFeatures()))
                    AddItemThroughFilter(filter, items, child->GetName(), ItemData(*child, m_Locale, true));
            } else if (!child->IsFolder()) {
                // Subfolders are left out of this listing; a client gets them with the
                // folders-only flag.
                AddTagThroughFilter(filter, items, *child, false);
            }
        }
        return CClientReqPropertyBrowse::ResultDone;
    }

    uint8_t BrowseTagsFlat(std::string const& position, CTagFilter const& filter, ItemMap& items)
    {
        std::string pseudoFolder;
        CDatabaseTag const* const tag = Resolve(position, pseudoFolder);
        if (tag == nullptr)
            return CClientReqPropertyBrowse::ResultNotFound;
        // Resolve is used so that a record position can be told from an unknown one: it gives
        // ResultNone instead of ResultNotFound.
        if (!pseudoFolder.empty())
            return CClientReqPropertyBrowse::ResultNone;
        // A position that is a plain tag has no children, so it succeeds with an empty list, where
        // BrowseTags would answer ResultNotAFolder.
        AddTagsBelow(*tag, filter, items);
        return CClientReqPropertyBrowse::ResultDone;
    }

private:
    void AddFlat(std::string const& position, CTagFilter const& filter, ItemMap const& level, ItemMap& items)
    {
        // The root has an empty position and must not put a dot in front. With position "Plant"
        // the item "Tank1" is stored as "Plant.Tank1", and one level down its field "Value" as
        // "Plant.Tank1.Value".
        std::string const prefix = position.empty() ? std::string() : position + ".";
        for (auto const& [name, item] : level)
            AddItemThroughFilter(filter, items, prefix + name, item);
        ItemMap folders;
        // The client's filter is not used on the folders: a branch whose own name fails it may
        // still hold matching items.
        GetItemFoldersThroughFilter(position, CTagFilter(), folders);
        CTagFilter withoutName;
        withoutName.CopyFilterExcludingFilterString(filter);
        for (auto const& [name, folder] : folders) {
            std::string const below = prefix + name;
            ItemMap next;
            // A folder that cannot be listed is skipped and the walk goes on with its siblings.
            if (GetItemsThroughFilter(below, withoutName, next) == CClientReqPropertyBrowse::ResultDone)
                AddFlat(below, filter, next, items);
        }
    }

    void AddTagsBelow(CDatabaseTag const& tag, CTagFilter const& filter, ItemMap& items)
    {
        for (CDatabaseTag const* child : ChildrenOf(tag)) {
            // Folders are entered whatever the filter says and are not listed themselves; the
            // filter applies to the tags found in them.
            if (child->IsFolder())
                AddTagsBelow(*child, filter, items);
            else
                AddTagThroughFilter(filter, items, *child, true);
        }
    }

    void AddFields(std::vector<MetadataTagMemoryLayout::Field> const& fields, CTagFilter const& filter,
                   ItemMap& items)
    {
        for (MetadataTagMemoryLayout::Field const& field : fields)
            if (field.m_ElemType != ET_UNDEFINED)
                AddItemThroughFilter(filter, items, field.m_Name, ItemData(field, m_Locale, ItemData::AccessRead));
    }

    // A child of a folder listed by its canonical field, writable when its
    // type has a write command.
    void AddCanonicalItem(CDatabaseTag const& child, CTagFilter const& filter, ItemMap& items)
    {
        MetadataTagType const* const type = child.GetMetadataTagType();
        // Filled by the call below and not used further here.
        bool isDataField = false;
        MetadataTagMemoryLayout::Field const* const field =
            child.GetTagConfigurationAndData().GetCanonicalField(isDataField);
        // A child without a type or canonical field has no value to show, so it is left out here,
        // though GetItemFoldersThroughFilter still lists it.
        if (type == nullptr || field == nullptr)
            return;
        // Read is always granted, so the flags are 1, or 1 | 2 = 3 when the type has a write
        // command.
        uint8_t flags = ItemData::AccessRead;
        if (type->GetWriteTagCommand(CDatabaseTag::kDatabaseVersion) != nullptr)
            flags |= ItemData::AccessWrite;
        AddItemThroughFilter(filter, items, child.GetName(), ItemData(*field, m_Locale, flags));
    }

    uint8_t AddRecordMembers(CDatabaseTag const& tag, std::string const& record, CTagFilter const& filter,
                             ItemMap& items)
    {
        // Reached whenever the part before the last dot is a tag, so a misspelt last part gives
        // ResultNoRuntimeData or ResultNoRecord, not ResultNotFound.
        MetadataTagDataLayout const* const data = tag.GetTagConfigurationAndData().GetDataLayout();
        if (data == nullptr)
            return CClientReqPropertyBrowse::ResultNoRuntimeData;
        std::span<TagDataRecords::Member const> members;
        for (MetadataTagDataLayout::Alarm const& alarm : data->GetAlarmsInOrder())
            if (alarm.m_pCondition->GetName() == record) {
                members = TagDataRecords::AlarmRecordMembers();
                break;
            }
        // Timers are searched only when no alarm supplied members, so an alarm condition hides a
        // timer of the same name.
        if (members.empty())
            for (MetadataTagDataLayout::Timer const& timer : data->GetTimers())
                if (timer.m_pTimer->GetName() == record) {
                    members = TagDataRecords::TimerRecordMembers();
                    break;
                }
        if (members.empty())
            return CClientReqPropertyBrowse::ResultNoRecord;
        for (TagDataRecords::Member const& member : members)
            AddItemThroughFilter(filter, items, member.m_Name,
                                 ItemData(CTagFieldType(member.m_Type),
                                          ResourceText(&g_TagDatabaseModule, m_Locale, member.m_Id),
                                          ItemData::AccessRead, false));
        return CClientReqPropertyBrowse::ResultDone;
    }

    CDatabase& m_Database;
    CZVLocale const& m_Locale;
};

} // namespace

CClientReqPropertyBrowse::ItemData::ItemData(CDatabaseTag const& tag, CZVLocale const& locale, bool hasChildren)
    : m_bHasChildren(hasChildren)
{
    // A tag without a type keeps an empty description.
    if (MetadataTagType const* type = tag.GetMetadataTagType())
        m_Description = type->GetDisplayName(locale);
}

CClientReqPropertyBrowse::ItemData::ItemData(MetadataTagMemoryLayout::Field const& field, CZVLocale const& locale,
                                             uint8_t accessFlags)
    : m_FieldType(field.m_ElemType, field.m_ElementType),
      m_Description(ResourceText(field.m_pModule, locale, field.m_PropertyId)), m_AccessFlags(accessFlags)
{
}

// Access flags stay at their default, so functions are listed as read-only.
CClientReqPropertyBrowse::ItemData::ItemData(CMetadataTagFunction const& function, CZVLocale const& locale)
    : m_FieldType(function.GetValueType()), m_Description(function.GetDescription(locale))
{
}

CClientReqPropertyBrowse::ItemData::ItemData(char const* recordDescription)
    : m_Description(recordDescription), m_bHasChildren(true)
{
}

CClientReqPropertyBrowse::CClientReqPropertyBrowse(CClientLink* link) : CClientReq(g_ReqMetadata_PropertyBrowse, link)
{
}

CClientReq* CClientReqPropertyBrowse::Create(CClientLink* link, uint16_t)
{
    return new CClientReqPropertyBrowse(link);
}

void CClientReqPropertyBrowse::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_BrowseKind;
    // The filter's layout depends on the link version, and the fields are read in the order they
    // were sent.
    m_Filter.LoadFilter(m_LinkVersion, in);
    in.ReadWString(MaxPositionLength, m_Position);
    in >> m_bFoldersOnly;
    // Older links do not send the flag; it stays false and they get names only.
    if (m_LinkVersion >= ResultCodeVersion)
        in >> m_bDetails;
}

ClientRequestResult CClientReqPropertyBrowse::ProcessRequest()
{
    if (m_pTagDatabase == nullptr) {
        m_Result = ResultNotFound;
        return ClientRequestComplete;
    }
    // Held until the function returns, because the browser works with bare tag pointers that a
    // configuration change could invalidate.
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    PropertyBrowser browser(*m_pTagDatabase, m_pLink->GetClientAccessContext().GetClientLocale());
    // The folders-only flag matters for the two one-level kinds; the flat kinds ignore it.
    switch (m_BrowseKind) {
    case BrowseItems:
        m_Result = m_bFoldersOnly ? browser.GetItemFoldersThroughFilter(m_Position, m_Filter, m_Items)
                                  : browser.GetItemsThroughFilter(m_Position, m_Filter, m_Items);
        break;
    case BrowseItemsFlat:
        m_Result = browser.BrowseItemsFlat(m_Position, m_Filter, m_Items);
        break;
    case BrowseTagsOneLevel:
        m_Result = browser.BrowseTags(m_Position, m_Filter, m_bFoldersOnly, m_Items);
        break;
    case BrowseTagsFlat:
        m_Result = browser.BrowseTagsFlat(m_Position, m_Filter, m_Items);
        break;
    default:
        m_Result = ResultNone;
        break;
    }
    return ClientRequestComplete;
}

bool CClientReqPropertyBrowse::BuildClientReply(CBinaryOutput& out)
{
    // Older links cannot tell the failures apart: code 1 is sent as true, any other code as false.
    if (m_LinkVersion < ResultCodeVersion)
        out << (m_Result == ResultDone);
    else
        out << m_Result;
    // The walks fail before adding anything, so a failed browse still sends a count, which is 0.
    out << static_cast<uint32_t>(m_Items.size());
    for (auto const& [name, item] : m_Items) {
        out << name;
        if (m_bDetails) {
            item.m_FieldType.SaveFieldType(out);
            out << item.m_Description << item.m_AccessFlags;
        }
    }
    return true;
}
