#pragma once

// The run-time tag: what a tag type's factory builds and the instance
// collection holds. It is given its configuration once after the factory
// and again on every change.
#include "DriverKitExport.h"
#include "TagConfigChangeReason.h"

#include <cstdarg>
#include <cstdint>
#include <string>

class CDriverInstanceCollection;
class CTagStatusReport;
class MetadataTagType;
class TagConfiguration;
struct TagDatabaseGlobalConfig;

// What a factory builds a tag from.
struct TagCreationContext {
    CDriverInstanceCollection& m_Collection;
    MetadataTagType const& m_Type;
    std::string m_FullName;
};

// The tags' owner as the tags see it. The tag database derives from it; it
// keeps what the tags hand it and the log their messages go to.
class DRIVERKIT_API CDriverInstanceCollection {
public:
    CDriverInstanceCollection() = default;
    CDriverInstanceCollection(CDriverInstanceCollection const&) = delete;
    CDriverInstanceCollection& operator=(CDriverInstanceCollection const&) = delete;
    virtual ~CDriverInstanceCollection();

    // The root tag's settings; kept (not owned) while the root tag lives.
    virtual void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) { m_pTagDatabaseConfig = config; }
    TagDatabaseGlobalConfig const* GetTagDatabaseConfig() const { return m_pTagDatabaseConfig; }

    // One line of a tag's log.
    virtual void PrintTagLog(int level, std::string const& line);

private:
    TagDatabaseGlobalConfig const* m_pTagDatabaseConfig = nullptr;
};

class DRIVERKIT_API CBaseTag {
public:
    explicit CBaseTag(TagCreationContext& context);
    CBaseTag(CBaseTag const&) = delete;
    CBaseTag& operator=(CBaseTag const&) = delete;
    virtual ~CBaseTag();

    virtual MetadataTagType const& GetMetadataTagType() const = 0;
    // Applies the base configuration (the user-rights zone).
    virtual void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);
    // A tag file of the tag changed; extension names the file.
    virtual void ChangeTagFile(char const* extension);
    // Names the report after the tag.
    virtual void GetTagStatusReport(CTagStatusReport& report) const;
    // Logs a line prefixed with the tag's full name.
    virtual void PrintLog(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));

    std::string const& GetFullName() const { return m_FullName; }
    uint8_t GetUserRightsZone() const { return m_UserRightsZone; }
    CDriverInstanceCollection& GetCollection() const { return m_Collection; }

protected:
    // Logs "<prefix>: <text>" through the collection.
    void PrefixPrintLogVA(int level, char const* prefix, char const* format, va_list args);

private:
    CDriverInstanceCollection& m_Collection;
    std::string m_FullName;
    uint8_t m_UserRightsZone = 0;
};
