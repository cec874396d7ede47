#pragma once

// Tag types and the objects that register what a tag type offers. A driver
// plug-in declares them as static objects: each registers itself with its
// owner (the process-wide list of tag types, or its tag type) when it is
// constructed and leaves it when destroyed, so they go in reverse order at
// unload. Registrations keep references only: none reads a module or a
// property group while the library loads. After load everything here is
// read only; look-ups may run on any thread.
#include "DriverKitExport.h"
#include "ElementaryType.h"
#include "TagPropertyEnumeration.h"
#include "ZVObjectType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBaseTag;
class CClientAccessContext;
class CDriverType;
class CMetadataTagAlarm;
class CMetadataTagCommand;
class CMetadataTagFile;
class CMetadataTagFunction;
class CMetadataTagRuntimeDataType;
class CMetadataTagTimer;
class CTagCommand;
class CValue;
class CZVObject;
class MetadataTagDataLayout;
class TagConfiguration;
struct TagFunctionConfiguration;
class CTagGraphicBindingOptions;
class MetadataTagTypeBindingOptions;
class CZVLocale;
class MetadataTagTypeCreatable;
class MetadataTagTypeDataSource;
class MetadataTagTypeVersionChange;
class CTagUpgradeContext;
class CTextOutput;
struct TagCreationContext;

class DRIVERKIT_API MetadataTagType : public CZVObjectType {
public:
    // Flag bits the kit gives a meaning to; the others travel with the word.
    static constexpr unsigned int FlagNotInTemplate = 0x4000;

    // A tag type derived from base; enters itself in the base's derived types
    // and in the process-wide list. driver is null for the run-time data
    // types and the abstract bases.
    MetadataTagType(CZVModule const& module, char const* name, unsigned int version, CZVObjectType& base,
                    CDriverType const* driver, unsigned int descriptionId, char const* helpLink, unsigned int flags);
    ~MetadataTagType() override;

    CDriverType const* GetDriverType() const { return m_pDriver; }
    unsigned int GetDescriptionId() const { return m_DescriptionId; }
    unsigned int GetFlags() const { return m_Flags; }
    // The older names the type is also found under, in registration order.
    std::vector<std::string> const& GetAliases() const { return m_Aliases; }

    // True when this type is type or derives from it.
    bool IsTypeOf(CZVObjectType const& type) const;
    // The type of the run-time data block; with inherited, the nearest one up
    // the chain. Null: no run-time data.
    MetadataTagType const* GetRuntimeDataType(bool inherited) const;
    // For a run-time data type: the trailing array of its data block, the
    // nearest one up the chain; null when the block has a fixed size.
    CMetadataTagRuntimeDataType const* GetVariableArray() const;
    bool IsFixedSize() const { return GetVariableArray() == nullptr; }
    // The number of array elements a block of this data type holds for the
    // configured tag, read from the tag's properties; 0 for a fixed size.
    unsigned int GetVariableArraySize(CZVObject const& object) const;
    // Null: not creatable.
    MetadataTagTypeCreatable const* GetCreatable() const { return m_pCreatable; }
    // The type's own timers and alarm conditions in registration order.
    std::vector<CMetadataTagTimer const*> const& GetTimers() const { return m_Timers; }
    std::vector<CMetadataTagAlarm const*> const& GetAlarms() const { return m_Alarms; }
    // The type's own tag files in registration order.
    std::vector<CMetadataTagFile const*> const& GetTagFiles() const { return m_Files; }
    // The tag file named exactly name that the configuration version has,
    // searched up the chain; null when there is none.
    CMetadataTagFile const* FindTagFile(std::string const& name, unsigned int version) const;
    // The type's own tag commands in registration order.
    std::vector<CMetadataTagCommand const*> const& GetOwnTagCommands() const { return m_Commands; }
    // The commands a tag of the type has at a configuration version: the
    // type's own, then those of each base type up the chain, of the types
    // that version has.
    std::vector<CMetadataTagCommand const*> GetTagCommands(unsigned int version) const;
    // The first of those that writes the tag's value (FlagWriteFunction);
    // null when the tag has none at that version.
    CMetadataTagCommand const* GetWriteTagCommand(unsigned int version) const;
    // The type's own tag functions in registration order; callers walk the
    // base types themselves.
    std::vector<CMetadataTagFunction const*> const& GetTagFunctions() const { return m_Functions; }
    // The tag function with that id or name, of the type or else of the
    // nearest base type that has one; null when there is none.
    CMetadataTagFunction const* FindTagFunction(unsigned int id) const;
    CMetadataTagFunction const* FindTagFunction(std::string const& name) const;
    // Null: the type offers no graphic binding options.
    MetadataTagTypeBindingOptions const* GetBindingOptions() const { return m_pBindingOptions; }
    // Null: the type names no data source in status reports.
    MetadataTagTypeDataSource const* GetDataSource() const { return m_pDataSource; }
    // Moves a stored tag's old fields to the new ones through the type's
    // upgrade callback (TagUpgradeContext.h); nothing when it has none.
    void ChangeTagVersion(CTagUpgradeContext& context) const;
    // The description in the locale's language ("" when the text is missing).
    std::string GetDisplayName(CZVLocale const& locale) const;

    // The registered type named exactly name, else the one with that alias;
    // null when there is none.
    static MetadataTagType const* FindTagType(std::string const& name);
    // Every registered tag type in registration order.
    static std::vector<MetadataTagType const*> GetTagTypes();

protected:
    // A root type: the kit's tag base.
    MetadataTagType(CZVModule const& module, char const* name, unsigned int version, unsigned int descriptionId,
                    char const* helpLink, unsigned int flags);

private:
    friend class MetadataTagTypeCreatable;
    friend class MetadataTagTypeAlias;
    friend class CMetadataTagRuntimeDataType;
    friend class CMetadataTagTimer;
    friend class CMetadataTagAlarm;
    friend class CMetadataTagFile;
    friend class MetadataTagTypeBindingOptions;
    friend class MetadataTagTypeDataSource;
    friend class MetadataTagTypeVersionChange;
    friend class CMetadataTagCommand;
    friend class CMetadataTagFunction;

    CDriverType const* m_pDriver = nullptr;
    unsigned int m_DescriptionId;
    unsigned int m_Flags;
    std::vector<std::string> m_Aliases;
    MetadataTagTypeCreatable const* m_pCreatable = nullptr;
    MetadataTagType const* m_pRuntimeDataType = nullptr;
    CMetadataTagRuntimeDataType const* m_pVariableArray = nullptr;
    std::vector<CMetadataTagTimer const*> m_Timers;
    std::vector<CMetadataTagAlarm const*> m_Alarms;
    std::vector<CMetadataTagFile const*> m_Files;
    MetadataTagTypeBindingOptions const* m_pBindingOptions = nullptr;
    MetadataTagTypeDataSource const* m_pDataSource = nullptr;
    MetadataTagTypeVersionChange const* m_pVersionChange = nullptr;
    std::vector<CMetadataTagCommand const*> m_Commands;
    std::vector<CMetadataTagFunction const*> m_Functions;
};

// Makes a tag type creatable: its icon, the sizes of its configuration and
// run-time data blocks by configuration version, and its factory.
class DRIVERKIT_API MetadataTagTypeCreatable {
public:
    using SizeFunction = void (*)(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    using Factory = CBaseTag* (*)(TagCreationContext& context);

    MetadataTagTypeCreatable(MetadataTagType& type, TagIcon icon, SizeFunction sizes, Factory factory);
    MetadataTagTypeCreatable(MetadataTagTypeCreatable const&) = delete;
    MetadataTagTypeCreatable& operator=(MetadataTagTypeCreatable const&) = delete;
    ~MetadataTagTypeCreatable();

    MetadataTagType const& GetTagType() const { return m_Type; }
    TagIcon GetIcon() const { return m_Icon; }
    void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize) const;
    // The factory's tag.
    CBaseTag* CreateTag(TagCreationContext& context) const { return m_Factory(context); }

private:
    MetadataTagType& m_Type;
    TagIcon m_Icon;
    SizeFunction m_Sizes;
    Factory m_Factory;
};

// An older name of a tag type: look-ups by that name find the type.
class DRIVERKIT_API MetadataTagTypeAlias {
public:
    MetadataTagTypeAlias(MetadataTagType& type, char const* oldName);
    MetadataTagTypeAlias(MetadataTagTypeAlias const&) = delete;
    MetadataTagTypeAlias& operator=(MetadataTagTypeAlias const&) = delete;
    ~MetadataTagTypeAlias();

private:
    MetadataTagType& m_Type;
    std::string m_Name;
};

// Binds a tag type to the type of its run-time data block.
//
// The second form gives the tag type a data block of variable size: the
// fields, alarms and timers of the base data type, then an array of elements
// of one type, as many as the count callback reads from the configured tag's
// properties (a register block's word count). It builds and owns that data
// type, named by the name pattern.
class DRIVERKIT_API CMetadataTagRuntimeDataType {
public:
    using CountCallback = unsigned int (*)(CZVObject const& object);

    CMetadataTagRuntimeDataType(MetadataTagType& type, MetadataTagType const& dataType);
    CMetadataTagRuntimeDataType(MetadataTagType& type, MetadataTagType& baseDataType, char const* namePattern,
                                char const* member, ElementaryType elementType, CountCallback count);
    CMetadataTagRuntimeDataType(CMetadataTagRuntimeDataType const&) = delete;
    CMetadataTagRuntimeDataType& operator=(CMetadataTagRuntimeDataType const&) = delete;
    ~CMetadataTagRuntimeDataType();

    // The array's field name and element type (ET_UNDEFINED for the first form).
    std::string const& GetMemberName() const { return m_Member; }
    ElementaryType GetElementType() const { return m_ElementType; }
    // The element count for the configured tag; 0 for the first form.
    unsigned int GetElementCount(CZVObject const& object) const;
    // The data type's name for a block of count elements: the pattern with
    // its one unsigned conversion ("%u", "%04u") replaced by count; every
    // other "%" sequence is kept as text, "%%" becomes "%".
    std::string GetDataTypeName(unsigned int count) const;

private:
    MetadataTagType& m_Type;
    std::string m_NamePattern;
    std::string m_Member;
    ElementaryType m_ElementType = ET_UNDEFINED;
    CountCallback m_Count = nullptr;
    std::unique_ptr<MetadataTagType> m_pDataType;
};

// A timer of a run-time data type: one timer record in the data block.
class DRIVERKIT_API CMetadataTagTimer {
public:
    CMetadataTagTimer(MetadataTagType& type, unsigned int version, char const* name, int options);
    CMetadataTagTimer(CMetadataTagTimer const&) = delete;
    CMetadataTagTimer& operator=(CMetadataTagTimer const&) = delete;
    ~CMetadataTagTimer();

    unsigned int GetVersion() const { return m_Version; }
    std::string const& GetName() const { return m_Name; }
    int GetOptions() const { return m_Options; }
    // How many of its type's own properties were registered before it: its
    // record sits among the type's fields at that point of the data layout.
    size_t GetPropertiesBefore() const { return m_PropertiesBefore; }

private:
    MetadataTagType& m_Type;
    unsigned int m_Version;
    std::string m_Name;
    int m_Options;
    size_t m_PropertiesBefore;
};

// An alarm condition of a run-time data type: count alarm records in the data
// block, and the sub-conditions it raises.
class DRIVERKIT_API CMetadataTagAlarm {
public:
    struct SubCondition {
        char const* m_pName;
        unsigned int m_TextId;
        char const* m_pConditionText;
        char const* m_pSeverityProperty;
    };

    CMetadataTagAlarm(MetadataTagType& type, unsigned int id, char const* name, unsigned int count,
                      std::vector<SubCondition> subConditions);
    CMetadataTagAlarm(CMetadataTagAlarm const&) = delete;
    CMetadataTagAlarm& operator=(CMetadataTagAlarm const&) = delete;
    ~CMetadataTagAlarm();

    unsigned int GetId() const { return m_Id; }
    std::string const& GetName() const { return m_Name; }
    unsigned int GetCount() const { return m_Count; }
    std::vector<SubCondition> const& GetSubConditions() const { return m_SubConditions; }
    // How many of its type's own properties were registered before it (see
    // CMetadataTagTimer::GetPropertiesBefore).
    size_t GetPropertiesBefore() const { return m_PropertiesBefore; }

private:
    MetadataTagType& m_Type;
    unsigned int m_Id;
    std::string m_Name;
    unsigned int m_Count;
    std::vector<SubCondition> m_SubConditions;
    size_t m_PropertiesBefore;
};

// What the content of a text file is, for rewriting the tag names it holds
// when a tag is renamed or moved: plain text, where a tag's name may stand
// anywhere, or logic source, whose tag references (%'…') alone name tags.
enum class TagFileText { Plain, LogicSource };

// A file a tag of the type owns (a graphic, a plot, a text), with the first
// configuration version that has it.
class DRIVERKIT_API CMetadataTagFile {
public:
    CMetadataTagFile(MetadataTagType& type, char const* name, unsigned int stringLengthMode, unsigned int version,
                     unsigned int flags, unsigned int descriptionId, TagFileText text = TagFileText::Plain);
    CMetadataTagFile(CMetadataTagFile const&) = delete;
    CMetadataTagFile& operator=(CMetadataTagFile const&) = delete;
    ~CMetadataTagFile();

    std::string const& GetName() const { return m_Name; }
    unsigned int GetStringLengthMode() const { return m_StringLengthMode; }
    unsigned int GetVersion() const { return m_Version; }
    unsigned int GetFlags() const { return m_Flags; }
    unsigned int GetDescriptionId() const { return m_DescriptionId; }
    TagFileText GetText() const { return m_Text; }

private:
    MetadataTagType& m_Type;
    std::string m_Name;
    unsigned int m_StringLengthMode;
    unsigned int m_Version;
    unsigned int m_Flags;
    unsigned int m_DescriptionId;
    TagFileText m_Text;
};

// The graphic binding options a tag of the type offers when a user drops it
// on a graphic: the callback gets the client's locale, the link version, the
// tag's full name, its name relative to the graphic, the tag and the list.
class DRIVERKIT_API MetadataTagTypeBindingOptions {
public:
    using Callback = void (*)(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                              std::string const& relativeName, CBaseTag const* tag,
                              CTagGraphicBindingOptions& options);

    MetadataTagTypeBindingOptions(MetadataTagType& type, Callback callback);
    MetadataTagTypeBindingOptions(MetadataTagTypeBindingOptions const&) = delete;
    MetadataTagTypeBindingOptions& operator=(MetadataTagTypeBindingOptions const&) = delete;
    ~MetadataTagTypeBindingOptions();

    void GetBindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                           std::string const& relativeName, CBaseTag const* tag,
                           CTagGraphicBindingOptions& options) const
    {
        m_Callback(locale, linkVersion, fullName, relativeName, tag, options);
    }

private:
    MetadataTagType& m_Type;
    Callback m_Callback;
};

// Where the values of a type's tags come from, as status reports show it
// ("Internal", "Program 'Plant.Logic'"): the callback prints it from the
// tag's configuration. A text that depends on a tag the configuration refers
// to (the kind of a device's channel) uses the second form, which is also
// given the tag's configured object to look that tag up.
class DRIVERKIT_API MetadataTagTypeDataSource {
public:
    using Callback = void (*)(TagConfiguration const* configuration, CTextOutput& out);
    using TagCallback = void (*)(TagFunctionConfiguration const& tag, CTextOutput& out);
    MetadataTagTypeDataSource(MetadataTagType& type, Callback callback);
    MetadataTagTypeDataSource(MetadataTagType& type, TagCallback callback);
    MetadataTagTypeDataSource(MetadataTagTypeDataSource const&) = delete;
    MetadataTagTypeDataSource& operator=(MetadataTagTypeDataSource const&) = delete;
    ~MetadataTagTypeDataSource();

    // From the configuration alone (a tag-form callback sees no object).
    void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out) const;
    void PrintDataSource(TagFunctionConfiguration const& tag, CTextOutput& out) const;

private:
    MetadataTagType& m_Type;
    Callback m_Callback = nullptr;
    TagCallback m_TagCallback = nullptr;
};

// A command that tags of the type run on request (writing a value, running a
// program...). The access right is the number of the privilege bit a client
// needs in the tag's user-rights zone, AccessRightNone for none. The flag
// word is the one clients receive with the command (CTagCommand: bit 0x1 the
// command writes the tag's value, 0x2 ask for confirmation, 0x4 show a
// safety warning); other bits travel with it.
class DRIVERKIT_API CMetadataTagCommand {
public:
    static constexpr unsigned int AccessRightNone = 255;
    static constexpr unsigned int FlagWriteFunction = 0x1;

    // Whether a tag's menu offers the command, from the configuration
    // version, the tag's configuration object, its data layout (null when
    // it has no run-time data) and its current data block.
    using EnableCallback = bool (*)(unsigned int version, CZVObject* configuration, MetadataTagDataLayout const* layout,
                                    unsigned char const* data);
    // A suggested value for an argument; false: none.
    using DefaultArgumentCallback = bool (*)(unsigned int version, CZVObject* configuration,
                                             MetadataTagDataLayout const* layout, unsigned char const* data,
                                             unsigned char argumentIndex, CValue& value);

    struct Argument {
        // elementType: an array argument's element type (type ET_COMPOSITE);
        // optionWord: travels to the client with the argument.
        Argument(char const* name, ElementaryType type, ElementaryType elementType = ET_UNDEFINED,
                 uint16_t optionWord = 0)
            : m_pName(name), m_Type(type), m_ElementType(elementType), m_OptionWord(optionWord)
        {
        }
        char const* m_pName;
        ElementaryType m_Type;
        ElementaryType m_ElementType;
        uint16_t m_OptionWord;
    };

    // At most four arguments: a client command carries no more (the
    // constructor throws std::length_error otherwise).
    CMetadataTagCommand(MetadataTagType& type, char const* name, unsigned int accessRight, EnableCallback enable,
                        DefaultArgumentCallback defaultArgument, unsigned int displayId, unsigned int flags,
                        std::vector<Argument> arguments = {});
    template <typename... More>
    CMetadataTagCommand(MetadataTagType& type, char const* name, unsigned int accessRight, EnableCallback enable,
                        DefaultArgumentCallback defaultArgument, unsigned int displayId, unsigned int flags,
                        Argument const& first, More const&... more)
        : CMetadataTagCommand(type, name, accessRight, enable, defaultArgument, displayId, flags,
                              std::vector<Argument>{first, Argument(more)...})
    {
    }
    CMetadataTagCommand(CMetadataTagCommand const&) = delete;
    CMetadataTagCommand& operator=(CMetadataTagCommand const&) = delete;
    ~CMetadataTagCommand();

    MetadataTagType const& GetTagType() const { return m_Type; }
    std::string const& GetName() const { return m_Name; }
    unsigned int GetAccessRight() const { return m_AccessRight; }
    unsigned int GetDisplayId() const { return m_DisplayId; }
    unsigned int GetFlags() const { return m_Flags; }
    bool IsWriteCommand() const { return (m_Flags & FlagWriteFunction) != 0; }
    std::vector<Argument> const& GetArguments() const { return m_Arguments; }

    // Whether the command is offered. For a client's menu (forClient) the
    // enable callback decides, when there is one; the full list (not for a
    // menu) has every command.
    bool ShouldBePresentedToClient(bool forClient, unsigned int version, CZVObject* tag,
                                   MetadataTagDataLayout const* layout, unsigned char const* data) const;
    // Fills entry for a client: the name, the display text in the client's
    // language, the flags and the arguments, each with the value the
    // default-argument callback suggests (undefined when none).
    void GetTagCommand(CClientAccessContext const& context, unsigned int version, CZVObject* tag,
                       MetadataTagDataLayout const* layout, unsigned char const* data, CTagCommand& entry) const;

private:
    MetadataTagType& m_Type;
    std::string m_Name;
    unsigned int m_AccessRight;
    EnableCallback m_Enable;
    DefaultArgumentCallback m_DefaultArgument;
    unsigned int m_DisplayId;
    unsigned int m_Flags;
    std::vector<Argument> m_Arguments;
};

// What a tag function computes its value from: the tag's type, the
// configuration version, the tag as property object, its configuration
// block and its historic id (0: none).
struct TagFunctionConfiguration {
    MetadataTagType const* m_pType = nullptr;
    unsigned int m_Version = 0;
    CZVObject const* m_pObject = nullptr;
    TagConfiguration const* m_pConfiguration = nullptr;
    unsigned int m_HistoricId = 0;
};

// A value computed on request from a tag's configuration and data block
// (a table name, a formatted value...). Its id within a tag is its
// description id, as for property types; the length is a text's maximum
// length in characters (1 for other types).
class DRIVERKIT_API CMetadataTagFunction {
public:
    // Leaves value unchanged when the function has no value for the tag.
    using Callback = void (*)(TagFunctionConfiguration const& configuration, unsigned char const* data,
                              CValue& value);

    CMetadataTagFunction(MetadataTagType& type, char const* name, ElementaryType valueType, unsigned int length,
                         unsigned int descriptionId, Callback callback);
    CMetadataTagFunction(CMetadataTagFunction const&) = delete;
    CMetadataTagFunction& operator=(CMetadataTagFunction const&) = delete;
    ~CMetadataTagFunction();

    MetadataTagType const& GetTagType() const { return m_Type; }
    std::string const& GetName() const { return m_Name; }
    unsigned int GetId() const { return m_DescriptionId; }
    unsigned int GetDescriptionId() const { return m_DescriptionId; }
    ElementaryType GetValueType() const { return m_ValueType; }
    unsigned int GetLength() const { return m_Length; }
    // The description in the locale's language ("" when the text is missing).
    std::string GetDescription(CZVLocale const& locale) const;

    void GetValue(TagFunctionConfiguration const& configuration, unsigned char const* data, CValue& value) const
    {
        m_Callback(configuration, data, value);
    }

private:
    MetadataTagType& m_Type;
    std::string m_Name;
    ElementaryType m_ValueType;
    unsigned int m_Length;
    unsigned int m_DescriptionId;
    Callback m_Callback;
};
