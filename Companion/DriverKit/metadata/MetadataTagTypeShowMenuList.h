#pragma once

// The show-menu entries a tag type adds to the menu of each of its tags (a
// view of its files, a table of its own): the callback gets the client's
// data format settings (null: the defaults), the link version, the tag's
// full name, the tag and the list to add to. Registered like the other parts
// of a tag type; one per type at most.
#include "DriverKitExport.h"

#include <string>

class CDataFormatSettings;
class CTagShowMenuList;
class CZVObject;
class MetadataTagType;

class DRIVERKIT_API MetadataTagTypeShowMenuList {
public:
    using Callback = void (*)(CDataFormatSettings const* settings, unsigned short linkVersion,
                              std::string const& fullName, CZVObject const* tag, CTagShowMenuList& list);

    MetadataTagTypeShowMenuList(MetadataTagType const& type, Callback callback);
    MetadataTagTypeShowMenuList(MetadataTagTypeShowMenuList const&) = delete;
    MetadataTagTypeShowMenuList& operator=(MetadataTagTypeShowMenuList const&) = delete;
    ~MetadataTagTypeShowMenuList();

    MetadataTagType const& GetTagType() const { return m_Type; }

    // Adds the entries of the registration of exactly this type; nothing
    // when the type has none.
    static void GetShowMenuList(MetadataTagType const& type, CDataFormatSettings const* settings,
                                unsigned short linkVersion, std::string const& fullName, CZVObject const* tag,
                                CTagShowMenuList& list);

private:
    MetadataTagType const& m_Type;
    Callback m_Callback;
};
