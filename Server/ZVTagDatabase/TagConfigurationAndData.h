#pragma once

// A tag's configuration block together with its run-time data block. The
// configuration blocks link to their parents' so that they form the same
// tree as the tags: a child is in its parent's child set exactly when its
// parent pointer (and the base block's parent pointer) names that parent.
#include "ZVTagDatabaseExport.h"

#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CErrorLog;
class CTagManager;
class CValue;
class CZVObject;

class TAG_DATABASE_API CTagConfigurationAndData : public TagConfiguration {
public:
    explicit CTagConfigurationAndData(CTagManager& manager);
    CTagConfigurationAndData(CTagConfigurationAndData const&) = delete;
    CTagConfigurationAndData& operator=(CTagConfigurationAndData const&) = delete;
    // Leaves the parent's child set and detaches every child.
    ~CTagConfigurationAndData() override;

    CTagManager& GetTagManager() const { return *m_pManager; }
    // A tag taken over from another database answers to this one's manager.
    void SetTagManager(CTagManager& manager) { m_pManager = &manager; }

    // Moves this block under parent (null: detached); nothing for the same parent.
    void SetParentTagConfiguration(CTagConfigurationAndData* parent);
    CTagConfigurationAndData* GetParentTagConfiguration() const { return m_pParent; }
    std::set<CTagConfigurationAndData*> const& GetChildren() const { return m_Children; }

    // The type of the configuration and its layout (null while unset).
    void SetTagType(MetadataTagType const* type, MetadataTagMemoryLayout const* layout);
    MetadataTagType const* GetTagType() const { return m_pTagType; }
    MetadataTagMemoryLayout const* GetConfigurationLayout() const { return m_pLayout; }

    // Takes the version, bytes and texts of a newly built configuration and
    // keeps what places this block in the tree: the full names, the parent
    // links and the timestamp.
    void ReplaceConfiguration(TagConfiguration const& built);

    // Sizes the data block for the tag type: records the type's write tag
    // command, takes the layout of its run-time data type at the database
    // version (none: an empty block) and allocates a zeroed block; a block
    // that already has that layout and size keeps its bytes. A data
    // type that is not of fixed size adds room for the number of array
    // elements it reads from the configured object. Throws, block unchanged,
    // when the layout cannot be built or the block would exceed 4 GiB.
    void SetupDataStorage(MetadataTagMemoryLayoutCache& cache, CZVObject const& object, MetadataTagType const& type);

    // Records the layout and allocates a zeroed data block of size bytes; the
    // block's write tag command and standby mark are kept.
    void AllocateData(MetadataTagDataLayout const* layout, unsigned int size);
    CTagDataMemoryBlock& GetData() { return *m_pData; }
    CTagDataMemoryBlock const& GetData() const { return *m_pData; }
    MetadataTagDataLayout const* GetDataLayout() const { return m_pDataLayout; }
    unsigned int GetDataSize() const { return m_pData->GetSize(); }

    using Field = MetadataTagMemoryLayout::Field;
    // The configuration layout's field of that property id, else the data
    // layout's; null when neither has one.
    Field const* FindFieldByPropertyId(unsigned int id) const;
    // The data layout's canonical field, else the configuration layout's,
    // else its FullName field (5099); null when there is none of them.
    Field const* GetCanonicalField(bool& isDataField) const;
    // A property by name (configuration layout first) or by id (the standard
    // item properties 1, 5 and 6, then the layouts). False, value unchanged,
    // for an unknown name or id or a field the block cannot supply.
    bool GetPropertyValue(std::string const& name, CValue& value) const;
    bool GetPropertyValue(unsigned int id, CValue& value) const;
    // A field of the data layout read from the data block. The variable
    // array field (COMPOSITE) reads as a copy of the elements that follow the
    // layout's fixed part, as many as the block holds (none: an empty
    // array); false for an element type without a size.
    bool GetDataField(Field const& field, CValue& value) const;
    // A field of the configuration layout read from the configuration block;
    // false when it lies outside the block.
    bool GetConfigurationField(Field const& field, CValue& value) const;
    // A configuration field as clients read it: a text the field refers to
    // in the configuration's text table as that text (a null reference is
    // the empty text the property was set to), any other field as
    // GetConfigurationField reads it. A password field never gives what it
    // holds: MaskPasswordText makes its text.
    bool GetConfigurationValue(Field const& field, CValue& value) const;
    // True for a field of a password property (CZVObjPropertyTypePassword).
    static bool IsPasswordField(Field const& field);
    // What clients read of a password field that holds text: the mask
    // "********" when a password is set, the empty text when none is.
    static void MaskPasswordText(std::string& text);

    // "<full name>.<Configuration>", "<Configuration>" for the root.
    void GetConfigurationPseudoFolderFullName(std::string& out) const;

    // The data block's quality and time (ms); true. For an empty block,
    // quality 192 and the configuration's timestamp; false.
    bool GetQualityAndTimestamp(uint16_t& quality, int64_t* timestamp) const;
    // GetDataField and GetQualityAndTimestamp in one read of the block
    // under its lock, so the value and its quality and time come from the
    // same update of the tag. Answers what GetDataField answers.
    bool GetDataFieldQualityAndTimestamp(Field const& field, CValue& value, uint16_t& quality,
                                         int64_t& timestamp) const;

    // Compares the layouts' sizes with the sizes the tag type expects and
    // appends message 873 for a mismatch (configuration first). Changes nothing.
    void ValidateSizesWithTagManagerBaseTag(std::vector<std::string>& errors) const;
    // The same into an error log, as errors.
    void ValidateSizesWithTagManagerBaseTag(CErrorLog& errors) const;
    // Checks the parent name and both parent pointers of this block and its
    // whole sub-tree, appending a line per fault; false when any failed.
    bool ValidateTagConfigurationAndData(std::string const& expectedParentName,
                                         CTagConfigurationAndData const* expectedParent,
                                         std::vector<std::string>& log) const;

private:
    void ForEachSizeMismatch(
        std::function<void(char const* which, unsigned int actual, unsigned int expected)> const& report) const;
    // Reads the field find picks from the configuration layout, else from
    // the data layout; false when neither has one.
    bool ReadFirstField(std::function<Field const*(std::vector<Field> const&)> const& find, CValue& value) const;
    // GetDataField on the data block's bytes (held under its lock).
    bool ReadDataField(uint8_t const* bytes, size_t size, Field const& field, CValue& value) const;

    CTagManager* m_pManager;
    CTagConfigurationAndData* m_pParent = nullptr;
    std::set<CTagConfigurationAndData*> m_Children;
    MetadataTagType const* m_pTagType = nullptr;
    MetadataTagMemoryLayout const* m_pLayout = nullptr;
    MetadataTagDataLayout const* m_pDataLayout = nullptr;
    std::unique_ptr<CTagDataMemoryBlock> m_pData;
};
