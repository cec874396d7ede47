#pragma once

// The root of the tag tree: a folder that also carries the settings of the
// whole tag database, handed to the instance collection when it is created.
#include "ColourValue.h"
#include "DriverCoreExport.h"
#include "FolderTag.h"

#include <string>

class MetadataTagType;

struct TagDatabaseGlobalConfigAlarmColour {
    CColourValue m_Active;
    CColourValue m_Cleared;
};

struct TagDatabaseGlobalConfig {
    std::string m_DefaultGraphic;
    CColourValue m_BadQuality;
    CColourValue m_Forced;
    // 0 critical (750-1000), 1 high (500-749), 2 medium (250-499), 3 low (1-249).
    TagDatabaseGlobalConfigAlarmColour m_AlarmColours[4];
};

class DRIVER_CORE_API CRootTag : public CFolderTag {
public:
    explicit CRootTag(TagCreationContext& context);
    ~CRootTag() override;

    MetadataTagType const& GetMetadataTagType() const override;
    // Reads the default graphic and the colours for the configuration's
    // version; before 302 each cleared colour is its active colour.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Names the report "$RootTag"; no status lines.
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // Logs with the prefix "$RootTag".
    void PrintLog(int level, char const* format, ...) override __attribute__((format(printf, 3, 4)));

    TagDatabaseGlobalConfig const& GetRootConfig() const { return m_Config; }

    // Builds the root tag and hands its settings to the context's collection.
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);

private:
    TagDatabaseGlobalConfig m_Config;
    std::string m_LogName;
};

extern DRIVER_CORE_API MetadataTagType g_TagDB;
