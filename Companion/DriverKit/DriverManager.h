#pragma once

// The driver types of the process and the tag types they offer: look-ups by
// name, the lists of creatable types and of data-bearing base types, and the
// queue events are logged into.
#include "DriverKitExport.h"
#include "EventQueue.h"
#include "MetadataTagAlarmIndex.h"

#include <mutex>
#include <string>
#include <vector>

class CAutoDetectProtocols;
class CBinaryOutput;
class CClientAccessContext;
class COutputLog;
class CZVLocale;
class CDriverType;
class MetadataTagType;

class DRIVERKIT_API CDriverManager {
public:
    CDriverManager();
    CDriverManager(CDriverManager const&) = delete;
    CDriverManager& operator=(CDriverManager const&) = delete;
    // Lets every registered driver type free what it built for the process
    // (CleanupStaticResources), in registration order.
    ~CDriverManager();

    // Registers a driver type (a plug-in's ZVGetDriverType result); a type
    // registered already is not added again. False for null or a repeat.
    bool RegisterDriverType(CDriverType* driverType);
    std::vector<CDriverType*> const& GetDriverTypes() const { return m_DriverTypes; }
    // The registered driver type named exactly name, or null.
    CDriverType* FindDriverType(std::string const& name) const;
    // Loads the plug-in lib<name>.so from beside the program (or its lib
    // folders), keeps it loaded for the life of the process and registers
    // the driver type its ZVGetDriverType gives. A plug-in that cannot be
    // loaded or has no driver type is a warning in log and false; one
    // registered already is fine (true).
    bool LoadDriverPlugin(char const* name, COutputLog& log);

    // The tag type named exactly name, else the one with that alias; null
    // when there is none.
    MetadataTagType const* FindTagType(std::string const& name) const;
    // The same, only when the type is creatable and its driver is registered.
    MetadataTagType const* FindCreatableTagType(std::string const& name) const;

    // The creatable tag types of the registered drivers, in registration
    // order.
    std::vector<MetadataTagType const*> GetCreatableTagTypes() const;
    // The base types (not creatable) with run-time data that a creatable
    // type of a registered driver derives from, and those with presentation
    // columns (tag functions) of their own, of the kit or of a registered
    // driver; in registration order.
    std::vector<MetadataTagType const*> GetBaseTagTypesWithData() const;

    // Queue an event from any thread: the first length bytes of text (a null
    // source or text counts as empty). A tracking event also records the
    // user name and address of the client whose request caused it.
    void LogSimpleEvent(uint16_t severity, uint8_t category, char const* source, char const* text, unsigned length);
    void LogTrackingEvent(uint16_t severity, uint8_t category, CClientAccessContext const& client, char const* source,
                          char const* text, unsigned length);
    // Auto-detection: every driver type's detectors and protocols, in the
    // order the types were registered.
    void EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                      CAutoDetectProtocols& protocols) const;
    CEventQueue& GetEventLogQueue() { return m_Events; }

    // Indexes the alarm conditions of the registered drivers' tag types;
    // called once at start, after the drivers are registered.
    void BuildAlarmIndex();
    CMetadataTagAlarmIndex const& GetAlarmIndex() const { return m_AlarmIndex; }

    // --- tag-type metadata for clients (DriverManagerMetadata.cpp) ---
    // The registered driver types in registration order, each with the tag
    // types that name it: u32 driver count; per driver its name, options
    // (u32), display name and u32 tag-type count; per tag type its name,
    // display name in the locale, help link, flags (bit 7: a data source),
    // description id, creatable (bool), menu group (u8: 1 with run-time
    // data, else 0), the driver's name, the menu text (the display name) and
    // the category (the name of its canonical tag file, empty when
    // it has none). Texts in the output's string-length mode; the link
    // version is not consulted yet.
    void SaveMetadata(CZVLocale const& locale, unsigned short version, CBinaryOutput& out) const;

private:
    bool IsRegistered(CDriverType const* driverType) const;

    mutable std::mutex m_Lock;
    std::vector<CDriverType*> m_DriverTypes;
    CEventQueue m_Events;
    CMetadataTagAlarmIndex m_AlarmIndex;
};
