#pragma once

// Property Browse (type 30): what lies under a position of the dotted
// property name space (folders, tags, their fields and tag functions, the
// members of an alarm condition or timer), one level or flattened.
// Request: browse kind (u8); filter; position; folders-only flag; from link
// version 17 a details flag. Reply: below version 17 a bool (result 1),
// else the result code; u32 count; per item in byte order its name and,
// with details, field type, description and access flags.
#include <cstdint>
#include <map>
#include <string>

#include "ClientReq.h"
#include "TagConfiguration.h"
#include "TagFieldType.h"
#include "TagFilter.h"

class CDatabaseTag;
class CMetadataTagFunction;
class CZVLocale;

class SERVER_API CClientReqPropertyBrowse : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_PropertyBrowse;
    static constexpr uint32_t MaxBodySize = 65536;
    static constexpr unsigned MaxPositionLength = 254;
    // The first link version that sends the details flag and gets the
    // result code instead of a bool.
    static constexpr uint16_t ResultCodeVersion = 17;

    enum BrowseKind : uint8_t {
        BrowseItems = 1,
        BrowseItemsFlat = 2,
        BrowseTagsOneLevel = 3,
        BrowseTagsFlat = 4,
    };
    enum BrowseResult : uint8_t {
        ResultNone = 0,          // unknown kind, or a flat tag browse of a pseudo-folder
        ResultDone = 1,
        ResultNotFound = 2,      // no tag at the position
        ResultNoRuntimeData = 3, // a pseudo-folder on a tag without run-time data
        ResultNoRecord = 4,      // no alarm condition or timer of that name
        ResultNotAFolder = 5,    // a tag browse of a tag that is no folder
    };

    // One browse item.
    struct ItemData {
        static constexpr uint8_t AccessRead = 1;
        static constexpr uint8_t AccessWrite = 2;

        CTagFieldType m_FieldType;
        std::string m_Description;
        uint8_t m_AccessFlags = AccessRead;
        bool m_bHasChildren = false;

        ItemData() = default;
        // A tag: its type's display name.
        ItemData(CDatabaseTag const& tag, CZVLocale const& locale, bool hasChildren);
        // A field of a memory layout: its resource string.
        ItemData(MetadataTagMemoryLayout::Field const& field, CZVLocale const& locale, uint8_t accessFlags);
        ItemData(CMetadataTagFunction const& function, CZVLocale const& locale);
        // An alarm condition ("Alarm") or a timer ("Timer").
        ItemData(char const* recordDescription);
        ItemData(CTagFieldType const& type, std::string description, uint8_t accessFlags, bool hasChildren)
            : m_FieldType(type), m_Description(std::move(description)), m_AccessFlags(accessFlags),
              m_bHasChildren(hasChildren)
        {
        }
    };
    // Ordered by plain byte comparison; the first item of a name stays.
    using ItemMap = std::map<std::string, ItemData>;

    explicit CClientReqPropertyBrowse(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

    uint8_t GetResult() const { return m_Result; }
    ItemMap const& GetItems() const { return m_Items; }

private:
    uint8_t m_BrowseKind = 0;
    CTagFilter m_Filter;
    std::string m_Position;
    bool m_bFoldersOnly = false;
    bool m_bDetails = false;
    uint8_t m_Result = ResultNone;
    ItemMap m_Items;
};
