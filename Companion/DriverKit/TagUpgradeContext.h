#pragma once

// What a tag type's upgrade callback works with when a stored tag moves from
// an older configuration version to a newer one: the tag being upgraded (its
// configuration object and full name), the path its tag files are kept
// under, the two versions and the caller's text. The holder of the tag tree
// answers the two requests a callback may make: switch the tag to another
// type, and find another tag by full name.
#include "DriverKitExport.h"

#include <string>

class CZVObject;
class DataAddressRegs;
class MetadataTagType;

class DRIVERKIT_API CTagUpgradeContext {
public:
    CTagUpgradeContext(std::string text, unsigned int oldVersion, unsigned int newVersion);
    CTagUpgradeContext(CTagUpgradeContext const&) = delete;
    CTagUpgradeContext& operator=(CTagUpgradeContext const&) = delete;
    virtual ~CTagUpgradeContext();

    // The tag being upgraded takes the type of that name; false when there
    // is no such type or the tag cannot change its type.
    virtual bool ChangeTagType(std::string const& typeName) = 0;
    // The configuration object of the tag of that full name, or null.
    virtual CZVObject* LookupTag(std::string const& fullName) = 0;

    // The tag the following upgrade works on.
    void SetObject(CZVObject* object, std::string const& fullName);
    CZVObject* GetObject() const { return m_pObject; }
    std::string const& GetFullName() const { return m_FullName; }
    // Where the tag's files live: the path of any of them without the
    // file's name (a callback appends it); filled before each upgrade,
    // empty when the tag has no place for files.
    std::string& GetFilePath() { return m_FilePath; }
    std::string const& GetFilePath() const { return m_FilePath; }

    std::string const& GetText() const { return m_Text; }
    unsigned int GetOldVersion() const { return m_OldVersion; }
    unsigned int GetNewVersion() const { return m_NewVersion; }

    // Upgrades of legacy data tags that read from a register block.
    // The data address of the register block named by the tag's reference
    // field (a full name, or a name beside the tag), parsed from the block's
    // address field in the block's address scheme; a new object the caller
    // owns, or null when there is no block or no valid address.
    DataAddressRegs* GetRegisterBlockDataAddressFromDataTag(char const* referenceField, char const* addressField);
    // The analog scale of the upgraded tag from a legacy data type (an I/O
    // item type code, 0-7; others keep the tag's) and raw range: "IOItemType",
    // "RawScaleMin", "RawScaleMax" and "RawScaleConversion" (1, linear, for a
    // range of some width, else 0).
    void SetNewAnalogScale(unsigned int dataType, double rawMinimum, double rawMaximum);

private:
    std::string m_Text;
    unsigned int m_OldVersion;
    unsigned int m_NewVersion;
    CZVObject* m_pObject = nullptr;
    std::string m_FullName;
    std::string m_FilePath;
};

// Attaches an upgrade callback to a tag type: MetadataTagType::ChangeTagVersion
// calls it for every stored tag of the type that is upgraded.
class DRIVERKIT_API MetadataTagTypeVersionChange {
public:
    using Callback = void (*)(CTagUpgradeContext& context);

    MetadataTagTypeVersionChange(MetadataTagType& type, Callback callback);
    MetadataTagTypeVersionChange(MetadataTagTypeVersionChange const&) = delete;
    MetadataTagTypeVersionChange& operator=(MetadataTagTypeVersionChange const&) = delete;
    ~MetadataTagTypeVersionChange();

    void ChangeTagVersion(CTagUpgradeContext& context) const { m_Callback(context); }

private:
    MetadataTagType& m_Type;
    Callback m_Callback;
};
