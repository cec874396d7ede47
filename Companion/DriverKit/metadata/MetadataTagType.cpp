/*
 * Holds the tag type objects together at run time: a locked list finds types by name, and smaller
 * registration objects hang commands, functions, files, timers, alarms and data types on a type.
 * Each registration writes its own address into the type in its constructor and takes it out in
 * its destructor, so the type must outlive it and the registration must not move. Lookups on a
 * type start at the type itself and follow GetBaseClass, so the nearest registration wins. Nothing
 * is copied down to derived types, and what is added to a base type later is seen by them at once.
 */
#include "MetadataTagType.h"

#include "ClientAccessContext.h"
#include "TagCommand.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {

// The process-wide list of tag types and aliases. A function-local static, so
// it exists before the first static registration of any library that uses it,
// whatever the order of static initialisation.
struct TagTypeRegistry {
    // Guards m_Types and also the m_Aliases list of each type, which the alias constructor and
    // destructor change under this same lock.
    std::mutex m_Lock;
    // In registration order and not owned; a type takes itself out when it is destroyed.
    std::vector<MetadataTagType const*> m_Types;

    static TagTypeRegistry& Get()
    {
        // A static type's constructor ends after this object's has, so the type is destroyed first
        // and its destructor can still call Remove.
        static TagTypeRegistry registry;
        return registry;
    }
    void Add(MetadataTagType const* type)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Types.push_back(type);
    }
    // Searches from the back, since static objects are destroyed in reverse order and the type is
    // then near the end. A type that is not in the list changes nothing.
    void Remove(MetadataTagType const* type)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto const found = std::find(m_Types.rbegin(), m_Types.rend(), type);
        // base() of a reverse iterator points one past its element, hence the step with next. In
        // A, B, C with B found, found.base() is C and next(found).base() is B.
        if (found != m_Types.rend())
            m_Types.erase(std::next(found).base());
    }
};

} // namespace

MetadataTagType::MetadataTagType(CZVModule const& module, char const* name, unsigned int version,
                                 CZVObjectType& base, CDriverType const* driver, unsigned int descriptionId,
                                 char const* helpLink, unsigned int flags)
    : CZVObjectType(module, name, helpLink, version, base), m_pDriver(driver), m_DescriptionId(descriptionId),
      m_Flags(flags)
{
    AddToBaseClassDerivedTypes();
    // Comes last, when the name and fields are set, because from here on other threads can find
    // the type.
    TagTypeRegistry::Get().Add(this);
}

// For a root type: with no base class there is no list of derived types to join, only the
// registry.
MetadataTagType::MetadataTagType(CZVModule const& module, char const* name, unsigned int version,
                                 unsigned int descriptionId, char const* helpLink, unsigned int flags)
    : CZVObjectType(module, name, helpLink, version), m_DescriptionId(descriptionId), m_Flags(flags)
{
    TagTypeRegistry::Get().Add(this);
}

MetadataTagType::~MetadataTagType()
{
    TagTypeRegistry::Get().Remove(this);
}

// Compares addresses, not names, and a type counts as a type of itself.
bool MetadataTagType::IsTypeOf(CZVObjectType const& type) const
{
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (t == &type)
            return true;
    return false;
}

// With inherited false this is the type's own binding or null. With true, a type without a binding
// gets that of its nearest base that has one.
MetadataTagType const* MetadataTagType::GetRuntimeDataType(bool inherited) const
{
    if (!inherited)
        return m_pRuntimeDataType;
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass()) {
        // The chain is made of CZVObjectType, so a base that is not a tag type gives null here and
        // is skipped.
        auto const* tagType = dynamic_cast<MetadataTagType const*>(t);
        if (tagType != nullptr && tagType->m_pRuntimeDataType != nullptr)
            return tagType->m_pRuntimeDataType;
    }
    return nullptr;
}

// The array is recorded on the data type that CMetadataTagRuntimeDataType generates, not on the
// tag type it is bound to. Ask the result of GetRuntimeDataType, or a type derived from it.
CMetadataTagRuntimeDataType const* MetadataTagType::GetVariableArray() const
{
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass()) {
        auto const* tagType = dynamic_cast<MetadataTagType const*>(t);
        if (tagType != nullptr && tagType->m_pVariableArray != nullptr)
            return tagType->m_pVariableArray;
    }
    return nullptr;
}

unsigned int MetadataTagType::GetVariableArraySize(CZVObject const& object) const
{
    CMetadataTagRuntimeDataType const* const array = GetVariableArray();
    return array != nullptr ? array->GetElementCount(object) : 0;
}

std::string MetadataTagType::GetDisplayName(CZVLocale const& locale) const
{
    std::string text;
    GetModule().LoadResourceString(locale, m_DescriptionId, text);
    return text;
}

// Type names are searched before aliases, so a type now registered as "B" wins over another type
// that has "B" as an alias. Among equals the earliest registration wins. The lock is released on
// return, so the pointer is good only while the type exists.
MetadataTagType const* MetadataTagType::FindTagType(std::string const& name)
{
    TagTypeRegistry& registry = TagTypeRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    for (MetadataTagType const* type : registry.m_Types)
        if (type->GetTypeName() == name)
            return type;
    for (MetadataTagType const* type : registry.m_Types)
        if (std::find(type->m_Aliases.begin(), type->m_Aliases.end(), name) != type->m_Aliases.end())
            return type;
    return nullptr;
}

// Returns a copy, so the caller can walk it without holding the lock; the types themselves are not
// kept alive by it.
std::vector<MetadataTagType const*> MetadataTagType::GetTagTypes()
{
    TagTypeRegistry& registry = TagTypeRegistry::Get();
    std::lock_guard<std::mutex> lock(registry.m_Lock);
    return registry.m_Types;
}

MetadataTagTypeCreatable::MetadataTagTypeCreatable(MetadataTagType& type, TagIcon icon, SizeFunction sizes,
                                                   Factory factory)
    : m_Type(type), m_Icon(icon), m_Sizes(sizes), m_Factory(factory)
{
    // A later registration on the same type replaces this one; the destructor therefore clears the
    // pointer only if it still refers to itself.
    type.m_pCreatable = this;
}

MetadataTagTypeCreatable::~MetadataTagTypeCreatable()
{
    if (m_Type.m_pCreatable == this)
        m_Type.m_pCreatable = nullptr;
}

// Both sizes are zeroed first, so one that the size function leaves alone comes out as 0 and not
// as the caller's old value. The size function is called unchecked and must not be null.
void MetadataTagTypeCreatable::GetSizes(unsigned int version, unsigned int& configurationSize,
                                        unsigned int& dataSize) const
{
    configurationSize = 0;
    dataSize = 0;
    m_Sizes(version, configurationSize, dataSize);
}

MetadataTagTypeAlias::MetadataTagTypeAlias(MetadataTagType& type, char const* oldName) : m_Type(type), m_Name(oldName)
{
    std::lock_guard<std::mutex> lock(TagTypeRegistry::Get().m_Lock);
    type.m_Aliases.push_back(m_Name);
}

MetadataTagTypeAlias::~MetadataTagTypeAlias()
{
    std::lock_guard<std::mutex> lock(TagTypeRegistry::Get().m_Lock);
    auto& aliases = m_Type.m_Aliases;
    // Removes one entry only, the last that matches, so the same alias registered twice stays
    // valid until both registrations are gone.
    auto const found = std::find(aliases.rbegin(), aliases.rend(), m_Name);
    if (found != aliases.rend())
        aliases.erase(std::next(found).base());
}

// Only the address of dataType is kept, so it must live as long as the binding.
CMetadataTagRuntimeDataType::CMetadataTagRuntimeDataType(MetadataTagType& type, MetadataTagType const& dataType)
    : m_Type(type)
{
    type.m_pRuntimeDataType = &dataType;
}

// Generates a data type derived from baseDataType and binds it to the tag type. Its registered
// name is the pattern as written, with the % still in it; GetDataTypeName makes the name for a
// given count.
CMetadataTagRuntimeDataType::CMetadataTagRuntimeDataType(MetadataTagType& type, MetadataTagType& baseDataType,
                                                         char const* namePattern, char const* member,
                                                         ElementaryType elementType, CountCallback count)
    : m_Type(type), m_NamePattern(namePattern), m_Member(member), m_ElementType(elementType), m_Count(count),
      m_pDataType(std::make_unique<MetadataTagType>(type.GetModule(), namePattern, baseDataType.GetTargetVersion(),
                                                    baseDataType, nullptr, baseDataType.GetDescriptionId(),
                                                    baseDataType.GetHelpLink(), baseDataType.GetFlags()))
{
    m_pDataType->m_pVariableArray = this;
    type.m_pRuntimeDataType = m_pDataType.get();
}

CMetadataTagRuntimeDataType::~CMetadataTagRuntimeDataType()
{
    // Runs before the member m_pDataType is destroyed, so the tag type is not left pointing at a
    // generated data type that is gone.
    m_Type.m_pRuntimeDataType = nullptr;
}

// A binding without a count callback has no variable part and gives 0.
unsigned int CMetadataTagRuntimeDataType::GetElementCount(CZVObject const& object) const
{
    return m_Count != nullptr ? m_Count(object) : 0;
}

// Expands a small part of the printf format: "Block%03u" with count 7 gives "Block007", and "%%"
// gives "%". Only the first number field is replaced.
std::string CMetadataTagRuntimeDataType::GetDataTypeName(unsigned int count) const
{
    std::string name;
    bool replaced = false;
    for (size_t i = 0; i < m_NamePattern.size(); ++i) {
        if (m_NamePattern[i] != '%') {
            name += m_NamePattern[i];
            continue;
        }
        if (i + 1 < m_NamePattern.size() && m_NamePattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        // "%", an optional 0 flag and width, "u".
        size_t end = i + 1;
        while (end < m_NamePattern.size() && m_NamePattern[end] >= '0' && m_NamePattern[end] <= '9')
            ++end;
        // At most two digits may stand between % and u: "%03u" has end - i = 3 and passes, "%100u"
        // has 4 and does not. A rejected % is copied alone, and the loop then copies the rest as
        // plain text.
        if (replaced || end >= m_NamePattern.size() || m_NamePattern[end] != 'u' || end - i > 3) {
            name += '%';
            continue;
        }
        std::string digits = std::to_string(count);
        // For "%u" there are no digits, and the width is 0 because stoul would throw on an empty
        // string.
        size_t const width = end > i + 1 ? std::stoul(m_NamePattern.substr(i + 1, end - i - 1)) : 0;
        // Pads on the left and never cuts: 7 becomes "  7" for "%3u", while 1234 stays "1234" for
        // "%03u".
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), m_NamePattern[i + 1] == '0' ? '0' : ' ');
        name += digits;
        replaced = true;
        // Leaves i on the "u"; the loop's own increment then moves past it.
        i = end;
    }
    return name;
}

namespace {

// Takes out one entry and keeps the order of the others, on which the lookups by first match
// depend.
template <class T> void RemoveLast(std::vector<T const*>& list, T const* item)
{
    auto const found = std::find(list.rbegin(), list.rend(), item);
    if (found != list.rend())
        list.erase(std::next(found).base());
}

} // namespace

// m_PropertiesBefore records how many properties the type had at this moment, so the order in
// which properties and timers are registered matters. A timer registered after three properties
// stores 3.
CMetadataTagTimer::CMetadataTagTimer(MetadataTagType& type, unsigned int version, char const* name, int options)
    : m_Type(type), m_Version(version), m_Name(name), m_Options(options),
      m_PropertiesBefore(type.GetProperties().size())
{
    type.m_Timers.push_back(this);
}

CMetadataTagTimer::~CMetadataTagTimer()
{
    RemoveLast(m_Type.m_Timers, this);
}

// Notes its place among the properties in the same way as a timer.
CMetadataTagAlarm::CMetadataTagAlarm(MetadataTagType& type, unsigned int id, char const* name, unsigned int count,
                                     std::vector<SubCondition> subConditions)
    : m_Type(type), m_Id(id), m_Name(name), m_Count(count), m_SubConditions(std::move(subConditions)),
      m_PropertiesBefore(type.GetProperties().size())
{
    type.m_Alarms.push_back(this);
}

CMetadataTagAlarm::~CMetadataTagAlarm()
{
    RemoveLast(m_Type.m_Alarms, this);
}

CMetadataTagFile::CMetadataTagFile(MetadataTagType& type, char const* name, unsigned int stringLengthMode,
                                   unsigned int version, unsigned int flags, unsigned int descriptionId,
                                   TagFileText text)
    : m_Type(type), m_Name(name), m_StringLengthMode(stringLengthMode), m_Version(version), m_Flags(flags),
      m_DescriptionId(descriptionId), m_Text(text)
{
    type.m_Files.push_back(this);
}

CMetadataTagFile::~CMetadataTagFile()
{
    RemoveLast(m_Type.m_Files, this);
}

// Takes the first entry that fits, not the highest version. With one name registered at version 3
// and then at 1, version 5 gets the first entry and version 2 the second. If a type has no fitting
// entry, its base types are tried.
CMetadataTagFile const* MetadataTagType::FindTagFile(std::string const& name, unsigned int version) const
{
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            for (CMetadataTagFile const* file : tagType->m_Files)
                if (file->GetName() == name && file->GetVersion() <= version)
                    return file;
    return nullptr;
}

MetadataTagTypeBindingOptions::MetadataTagTypeBindingOptions(MetadataTagType& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    type.m_pBindingOptions = this;
}

MetadataTagTypeBindingOptions::~MetadataTagTypeBindingOptions()
{
    // A newer registration may have taken the place of this one and must stay.
    if (m_Type.m_pBindingOptions == this)
        m_Type.m_pBindingOptions = nullptr;
}

MetadataTagTypeDataSource::MetadataTagTypeDataSource(MetadataTagType& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    type.m_pDataSource = this;
}

MetadataTagTypeDataSource::MetadataTagTypeDataSource(MetadataTagType& type, TagCallback callback)
    : m_Type(type), m_TagCallback(callback)
{
    type.m_pDataSource = this;
}

// For callers that have only a configuration. The callback sees the type the source was registered
// on, even when the tag is of a derived type.
void MetadataTagTypeDataSource::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out) const
{
    TagFunctionConfiguration tag;
    tag.m_pType = &m_Type;
    tag.m_pConfiguration = configuration;
    PrintDataSource(tag, out);
}

// The callback that takes the whole tag goes first; the other form gets only the configuration,
// which may be null if the caller set none.
void MetadataTagTypeDataSource::PrintDataSource(TagFunctionConfiguration const& tag, CTextOutput& out) const
{
    if (m_TagCallback != nullptr)
        m_TagCallback(tag, out);
    else
        m_Callback(tag.m_pConfiguration, out);
}

MetadataTagTypeDataSource::~MetadataTagTypeDataSource()
{
    if (m_Type.m_pDataSource == this)
        m_Type.m_pDataSource = nullptr;
}

// The type's own commands come first, then those of each base, in registration order. A type not
// supported on the version is left out, but its bases are still asked. Commands of the same name
// are not merged.
std::vector<CMetadataTagCommand const*> MetadataTagType::GetTagCommands(unsigned int version) const
{
    std::vector<CMetadataTagCommand const*> commands;
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            if (tagType->IsSupportedOnVersion(version))
                commands.insert(commands.end(), tagType->m_Commands.begin(), tagType->m_Commands.end());
    return commands;
}

// A write command of a derived type hides those of its bases; null when no supported type on the
// chain has one. A change to the order or version test in GetTagCommands must be made here too.
CMetadataTagCommand const* MetadataTagType::GetWriteTagCommand(unsigned int version) const
{
    // The first in GetTagCommands' order, without gathering the list (every
    // value a client writes asks for it).
    for (CZVObjectType const* t = this; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            if (tagType->IsSupportedOnVersion(version))
                for (CMetadataTagCommand const* command : tagType->m_Commands)
                    if (command->IsWriteCommand())
                        return command;
    return nullptr;
}

// The first tag function of type or its nearest base type that matches.
template <class Match>
static CMetadataTagFunction const* FindFunctionUpTheChain(MetadataTagType const& type, Match const& match)
{
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            for (CMetadataTagFunction const* function : tagType->GetTagFunctions())
                if (match(*function))
                    return function;
    return nullptr;
}

CMetadataTagFunction const* MetadataTagType::FindTagFunction(unsigned int id) const
{
    // Unlike commands, functions are not filtered by version.
    return FindFunctionUpTheChain(*this, [id](CMetadataTagFunction const& f) { return f.GetId() == id; });
}

CMetadataTagFunction const* MetadataTagType::FindTagFunction(std::string const& name) const
{
    return FindFunctionUpTheChain(*this, [&name](CMetadataTagFunction const& f) { return f.GetName() == name; });
}

CMetadataTagCommand::CMetadataTagCommand(MetadataTagType& type, char const* name, unsigned int accessRight,
                                         EnableCallback enable, DefaultArgumentCallback defaultArgument,
                                         unsigned int displayId, unsigned int flags, std::vector<Argument> arguments)
    : m_Type(type), m_Name(name), m_AccessRight(accessRight), m_Enable(enable), m_DefaultArgument(defaultArgument),
      m_DisplayId(displayId), m_Flags(flags), m_Arguments(std::move(arguments))
{
    // Checked before the command is added to the type: when a constructor throws, the destructor
    // does not run, and the type would keep a dangling pointer.
    if (m_Arguments.size() > CTagCommand::MaxArguments)
        throw std::length_error("too many arguments");
    type.m_Commands.push_back(this);
}

CMetadataTagCommand::~CMetadataTagCommand()
{
    RemoveLast(m_Type.m_Commands, this);
}

// The enable callback is asked only on behalf of a client; for other callers, or without a
// callback, the command is present.
bool CMetadataTagCommand::ShouldBePresentedToClient(bool forClient, unsigned int version, CZVObject* tag,
                                                    MetadataTagDataLayout const* layout,
                                                    unsigned char const* data) const
{
    if (!forClient || m_Enable == nullptr)
        return true;
    return m_Enable(version, tag, layout, data);
}

void CMetadataTagCommand::GetTagCommand(CClientAccessContext const& context, unsigned int version, CZVObject* tag,
                                        MetadataTagDataLayout const* layout, unsigned char const* data,
                                        CTagCommand& entry) const
{
    // Clears what a reused entry still holds, since the arguments below are appended.
    entry = CTagCommand();
    entry.SetCommandName(m_Name);
    std::string text;
    m_Type.GetModule().LoadResourceString(context.GetClientLocale(), m_DisplayId, text);
    entry.SetDisplayText(text);
    entry.SetFlags(m_Flags);
    for (size_t i = 0; i < m_Arguments.size(); ++i) {
        Argument const& argument = m_Arguments[i];
        CTagCommand::TagCommandArgInformation& slot =
            entry.AddArgument(argument.m_pName, CTagFieldType(argument.m_Type, argument.m_ElementType),
                              argument.m_OptionWord);
        CValue suggested;
        // The callback gets the argument's position, from 0, and its value is used only when it
        // returns true; otherwise the slot stays as AddArgument made it.
        if (m_DefaultArgument != nullptr &&
            m_DefaultArgument(version, tag, layout, data, static_cast<unsigned char>(i), suggested))
            slot.m_Value = suggested;
    }
}

CMetadataTagFunction::CMetadataTagFunction(MetadataTagType& type, char const* name, ElementaryType valueType,
                                           unsigned int length, unsigned int descriptionId, Callback callback)
    : m_Type(type), m_Name(name), m_ValueType(valueType), m_Length(length), m_DescriptionId(descriptionId),
      m_Callback(callback)
{
    // The type keeps this address. MetadataTagSqlColumns::Register holds its functions through
    // unique_ptr, so they stay in place while its vector grows.
    type.m_Functions.push_back(this);
}

CMetadataTagFunction::~CMetadataTagFunction()
{
    RemoveLast(m_Type.m_Functions, this);
}

// The id is looked up in the module of the type the function is registered on, so the text has to
// be among that module's resources.
std::string CMetadataTagFunction::GetDescription(CZVLocale const& locale) const
{
    std::string text;
    m_Type.GetModule().LoadResourceString(locale, m_DescriptionId, text);
    return text;
}
