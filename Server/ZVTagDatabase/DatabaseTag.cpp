/*
 * Keeps the configuration side of a tag: its property values, its place in the folder tree, its
 * tag files and the memory block built from them. Setting a type fills the dynamic fields from the
 * type and its bases, and later writes pass through SetPropertyValue, which encrypts passwords,
 * marks the tag modified and keeps the database's index of references in step.
 * BuildTagConfigurationAndData then turns the fields into the block that GetTagFunctionValue
 * computes from, so a changed field does not show there until the next build. Much of the code
 * also works with a null database, and then skips indexing and object ids.
 */
#include "DatabaseTag.h"

#include "BaseTag.h"
#include "Database.h"
#include "DatabaseTagFolder.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "TagConfigSummary.h"
#include "TagManager.h"
#include "TagName.h"
#include "TagScale.h"
#include "TextOutputString.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "ZVTimestamp.h"

#include <map>
#include <utility>

namespace {

// True when the type or one of its bases has the given type name: the
// time-series types belong to a driver library the tree does not link.
bool IsOfTypeNamed(MetadataTagType const& type, char const* name)
{
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        if (t->GetTypeName() == name)
            return true;
    return false;
}

// Files declared by a base type count too, so a derived type that declares none of its own still
// gets a collection in SetupTagFiles. The cast skips bases that are not tag types.
bool HasTagFiles(MetadataTagType const& type)
{
    for (CZVObjectType const* t = &type; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t); tagType && !tagType->GetTagFiles().empty())
            return true;
    return false;
}

using Field = MetadataTagMemoryLayout::Field;

// The canonical field of the type's blocks: the run-time data's first, then
// the configuration's; null when neither has one.
Field const* CanonicalFieldOfType(MetadataTagType const& type, MetadataTagMemoryLayoutCache& cache)
{
    // Takes the first canonical field in layout order. A field without a property behind it can't
    // be canonical and is passed over.
    auto canonical = [](std::vector<Field> const& fields) -> Field const* {
        for (Field const& field : fields)
            if (field.m_pProperty != nullptr && field.m_pProperty->IsCanonical())
                return &field;
        return nullptr;
    };
    // A type may have no run-time data type, or one without a canonical field; both cases fall
    // through to the configuration layout below.
    if (MetadataTagType const* dataType = type.GetRuntimeDataType(true))
        if (Field const* field =
                canonical(cache.GetDataLayoutForMetadataTagType(CDatabaseTag::kDatabaseVersion, *dataType).GetFields()))
            return field;
    return canonical(cache.GetMemoryLayoutForMetadataTagType(CDatabaseTag::kDatabaseVersion, type).GetFields());
}

// The clear text of a password value's text form under the key; false when
// the text is no password value that this key opens.
bool OpenPasswordValue(PasswordMasterKey const& key, std::string const& text, CZVSecureWString& clear)
{
    PasswordValue stored;
    // The order matters: the text must parse and hold something before decryption is tried, and
    // the clear text counts only when the result is PasswordOK.
    return stored.SetFromBase64String(text) && !stored.IsEmpty() &&
           stored.GetPassword(key, clear) == PasswordValue::PasswordOK;
}

// True when the text is exactly the text form of a password value with its
// own IV, as every password value this system makes is: "#", the IV, ",",
// the cipher text, both in canonical Base64. Nobody types a password of
// that form; such a text comes from an installation with another master key.
bool IsPasswordValueText(std::string const& text)
{
    PasswordValue value;
    // A typed password may begin with "#" as well, so the first character only rules texts out
    // quickly; parsing, the IV and the comparison below decide.
    if (text.empty() || text.front() != '#' || !value.SetFromBase64String(text) || !value.HasIV() || value.IsEmpty())
        return false;
    // Writing the parsed value out again and comparing catches texts that the parser accepts but
    // that this system would have written differently. Those are treated as typed passwords.
    CTextOutputString again;
    value.ToBase64String(again);
    return again.GetString() == text;
}

// The mask that stands for a password in every read of it.
bool IsMaskedPasswordValue(CValue const& value)
{
    std::string text;
    if (!value.IsTypeOf(ET_ANY_STRING))
        return false;
    value.GetStringValue(text);
    return text == CDatabase::kMaskedPassword;
}

} // namespace

// A new field starts with the default of its property type. Its modified state has the tag's
// dynamic field state as parent, so a change to the field is passed up to the tag.
DatabaseTagPropertyValue::DatabaseTagPropertyValue(CDatabaseTag* tag, CZVObjPropertyType const* type)
    : CZVProperty(tag, type), m_pTag(tag), m_Value(type->GetDefaultValue()),
      m_ModifiedState(&tag->GetDynamicFieldsModifiedState())
{
}

void DatabaseTagPropertyValue::GetValue(CValue& value) const
{
    value = m_Value;
}

// Leaves the text untouched when the value is not a string, so callers pass in an empty string and
// read that as "no text".
void DatabaseTagPropertyValue::GetTextValue(std::string& text) const
{
    if (m_Value.IsTypeOf(ET_ANY_STRING))
        m_Value.GetStringValue(text);
}

// The result tells SetPropertyValue what to do: only SetChanged means that "stored" holds a value
// to keep. SetUnchanged and SetRejected both leave the field as it was.
int DatabaseTagPropertyValue::StorePasswordValue(CValue const& value, CValue& stored) const
{
    // Every read of a password gives the mask: a client that writes back
    // what it read keeps the password it had.
    if (IsMaskedPasswordValue(value))
        return CZVObject::SetUnchanged;
    // Filled in before the tests, because the early returns with SetChanged below hand back the
    // given value as it came. Only the last path replaces it with encrypted text.
    stored = value;
    CDatabase* const database = m_pTag->GetDatabase();
    PasswordMasterKey const* const key = database != nullptr ? database->GetTagManager().GetPasswordMasterKey() : nullptr;
    std::string text;
    if (key == nullptr || !value.IsTypeOf(ET_ANY_STRING))
        return CZVObject::SetChanged;
    value.GetStringValue(text);
    CZVSecureWString clear;
    // A password value this key opens (a configuration client encrypted it,
    // or it was stored so) is kept as it is. So is one made under another
    // key (a configuration from another installation, or a partner server
    // whose key differs): encrypting it again would turn its text into the
    // password, where kept the driver reports that it cannot decrypt it.
    if (text.empty() || OpenPasswordValue(*key, text, clear) || IsPasswordValueText(text)) {
        ZVRandomGenerator::ClearMemory(text.data(), static_cast<unsigned>(text.size()));
        return CZVObject::SetChanged;
    }
    // Any other text is the password itself: the same password as the one
    // held changes nothing, a new one is stored encrypted.
    CZVSecureWString const password(text);
    // The plain string is wiped as soon as the secure copy exists, since a std::string does not
    // clear its memory when it is freed. Wiping it any earlier would leave nothing to copy.
    ZVRandomGenerator::ClearMemory(text.data(), static_cast<unsigned>(text.size()));
    std::string held;
    GetTextValue(held);
    // The clear texts are compared, not the stored ones: with an IV of its own, the same password
    // can encrypt to a different text, and each repeated write would then look like a change.
    if (OpenPasswordValue(*key, held, clear) && clear.Compare(password) == 0)
        return CZVObject::SetUnchanged;
    PasswordValue encrypted;
    // When encryption fails the write is refused, so the old password stays in place and the clear
    // text is not stored instead.
    if (!encrypted.SetPassword(*key, true, password))
        return CZVObject::SetRejected;
    CTextOutputString out;
    encrypted.ToBase64String(out);
    // The encrypted text takes the string type of the given value, so the field's value type does
    // not change with encryption.
    stored.SetString(out.GetString(), value.GetType());
    database->CountPasswordEncryptedFromClearText();
    return CZVObject::SetChanged;
}

int DatabaseTagPropertyValue::SetPropertyValue(CValue const& given, CErrorLog&)
{
    // A password property never holds its password in the clear.
    CValue value;
    if (dynamic_cast<CZVObjPropertyTypePassword const*>(GetPropertyType()) == nullptr)
        value = given;
    else if (int const result = StorePasswordValue(given, value); result != CZVObject::SetChanged)
        return result;
    // An equal value returns before the modified mark and the index update, so writing back what
    // is already there does not make the configuration look changed.
    if (m_Value.IsEqual(value))
        return CZVObject::SetUnchanged;
    m_ModifiedState.SetModified();
    CDatabase* const database = m_pTag->GetDatabase();
    // Properties that hold no references, and tags outside a database, have no index entry to
    // maintain, so the assignment is enough.
    if (database == nullptr || !CDatabaseTag::IsReferenceProperty(*this)) {
        m_Value = value;
        return CZVObject::SetChanged;
    }
    // The database's index of references follows the text.
    std::string oldText;
    // The old text has to be read before the assignment below, because the index is told both what
    // the property referred to and what it refers to now.
    GetTextValue(oldText);
    m_Value = value;
    std::string newText;
    GetTextValue(newText);
    database->ReferenceTextChanged(*m_pTag, oldText, newText);
    return CZVObject::SetChanged;
}

// The database must not be null here: the tag manager and the parent of the modified states are
// taken from it.
CDatabaseTag::CDatabaseTag(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent)
    : CDatabaseTag(type, database, parent, database->GetTagManager(), &database->GetDatabaseConfigState())
{
}

// Takes the manager and the state separately, so it does not need a database. The three modified
// states (fields, local properties, tag files) share one parent but can be told apart.
CDatabaseTag::CDatabaseTag(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent,
                           CTagManager& manager, ModifiedState* configurationState)
    : CZVObject(type), m_pDatabase(database), m_pParentFolder(parent), m_Name(this, &g_TagBase_Name, false),
      m_Driver(this, &g_TagBase_Driver, false), m_TypeName(this, &g_TagBase_TypeName, false),
      m_TypeLabel(this, &g_TagBase_TypeLabel, false), m_ParentFolder(this, &g_TagBase_ParentFolder, false),
      m_DynamicFieldsModifiedState(configurationState), m_TagConfigurationAndData(manager),
      m_LocalPropertiesModifiedState(configurationState), m_TagFilesModifiedState(configurationState)
{
}

CDatabaseTag::~CDatabaseTag()
{
    // The clean-up runs in the body, while the tag is still whole: the fields have a modified
    // state of this tag as parent, and the tag files were given this tag as their owner.
    ReleaseHistoricStorage();
    m_DynamicFields.clear();
    m_pTagFiles.reset();
    ReleaseUserDefinedDataTable();
}

CZVObjectType const* CDatabaseTag::GetZVObjectType() const
{
    return GetMetadataTagType();
}

unsigned int CDatabaseTag::GetFeatureFlags() const
{
    MetadataTagType const* const type = GetMetadataTagType();
    unsigned int flags = 0;
    auto historic = [&] {
        CValue enabled;
        // A type without this property counts as not historic, the same as one where it is zero.
        CZVProperty const* property = FindProperty(kDatabaseVersion, "HistoricEnable");
        if (property == nullptr)
            return false;
        property->GetValue(enabled);
        return !enabled.IsZero();
    };
    if (type->IsTypeOf(MetadataTagDataPoint())) {
        flags |= FeatureDataPoint;
        if (historic())
            flags |= FeatureHistoric;
    } else if (IsOfTypeNamed(*type, "DataPointExt")) {
        // This type is recognised by name and can get the historic feature, but not
        // FeatureDataPoint.
        if (historic())
            flags |= FeatureHistoric;
    } else if (type->IsTypeOf(MetadataTagChannel())) {
        flags |= FeatureChannel;
    }
    // Pairs a bit of the type's flags with a feature bit. The positions differ, so the flags can't
    // be copied over: type flags 0x480 match the entries 0x80 and 0x400 and give 0x40 | 0x80 =
    // 0xC0.
    static constexpr struct {
        unsigned int m_TypeFlag, m_Feature;
    } kTypeFlags[] = {{0x10, 0x10}, {0x20, 0x20}, {0x80, 0x40}, {0x400, 0x80}, {0x800, 0x100}, {0x4000, 0x400}};
    for (auto const& map : kTypeFlags)
        if ((type->GetFlags() & map.m_TypeFlag) != 0)
            flags |= map.m_Feature;
    return flags;
}

unsigned int CDatabaseTag::GetMaximumChildNameLength() const
{
    return 0;
}

// Rebuilds the fields for a type, which may differ from the one before. Values are carried over by
// property name, so what both types share survives the change and the rest starts from the
// defaults.
void CDatabaseTag::PopulateDynamicFieldList(MetadataTagType const* type)
{
    m_Driver = type->GetDriverType() != nullptr ? type->GetDriverType()->GetDriverName() : std::string();
    m_TypeName = type->GetTypeName();
    m_TypeLabel = m_pDatabase != nullptr ? type->GetDisplayName(m_pDatabase->GetTagManager().GetServerLocale())
                                         : type->GetDisplayName(CZVLocale());

    std::map<std::string, CValue, CompareStringNoCase> saved;
    for (auto& field : m_DynamicFields) {
        // A property not supported on the database version is not saved, so its value is dropped
        // here even if the new type has a property of that name.
        if (field->GetPropertyType()->IsSupportedOnVersion(kDatabaseVersion)) {
            CValue value;
            field->GetValue(value);
            saved.emplace(field->GetName(), std::move(value));
        }
        // The object's own property list must let go of the field before the clear below destroys
        // it, or it would keep a pointer to freed memory.
        RemoveProperty(field.get());
    }
    m_DynamicFields.clear();

    // Goes from the type up through its bases, so a derived type's fields come before inherited
    // ones. The first base that is not a tag type ends the walk.
    for (CZVObjectType const* t = type; t != nullptr; t = t->GetBaseClass()) {
        auto const* tagType = dynamic_cast<MetadataTagType const*>(t);
        if (tagType == nullptr)
            break;
        for (CZVObjPropertyType const* propertyType : tagType->GetProperties()) {
            if ((propertyType->GetFlags() & CZVObjPropertyType::FlagNotDynamicField) != 0)
                continue;
            auto field = std::make_unique<DatabaseTagPropertyValue>(this, propertyType);
            auto const found = saved.find(propertyType->GetName());
            if (found != saved.end()) {
                COutputLogNull discard;
                CErrorLog errors(&discard);
                // The saved value takes the normal write path, so a saved password that is already
                // encrypted is recognised and kept. Errors are discarded, and a value that is
                // refused leaves the default.
                field->SetPropertyValue(found->second, errors);
            }
            m_DynamicFields.push_back(std::move(field));
        }
    }
    // Indexed once more as a whole now that the list is complete; during the loop the fields were
    // not yet part of it.
    if (m_pDatabase != nullptr)
        m_pDatabase->IndexReferencesOf(*this);
}

CDatabaseTag const* CDatabaseTag::GetFirstTagNotAllowedInTemplateFolder() const
{
    return (GetMetadataTagType()->GetFlags() & MetadataTagType::FlagNotInTemplate) != 0 ? this : nullptr;
}

bool CDatabaseTag::ContainsTagOfType(MetadataTagType const* type) const
{
    return GetMetadataTagType()->IsTypeOf(*type);
}

bool CDatabaseTag::ContainsTagWithFeatures(unsigned int features) const
{
    // Every requested feature must be present, not just one: asking for 0x30 of a tag with 0x10
    // gives false. Asking for 0 is true for any tag.
    return (GetFeatureFlags() & features) == features;
}

void CDatabaseTag::UpdateParentFolder(std::string const& parentFullName)
{
    m_ParentFolder = parentFullName;
}

void CDatabaseTag::SetModifiedStateParents(ModifiedState* parent)
{
    m_DynamicFieldsModifiedState.SetParent(parent);
    m_LocalPropertiesModifiedState.SetParent(parent);
    m_TagFilesModifiedState.SetParent(parent);
}

void CDatabaseTag::SetDatabase(CDatabase* database)
{
    // With null the tag manager set earlier stays in the block, as a block needs one; only the
    // database pointer and the modified state parents are cleared.
    m_pDatabase = database;
    SetModifiedStateParents(database != nullptr ? &database->GetDatabaseConfigState() : nullptr);
    if (database != nullptr) {
        m_TagConfigurationAndData.SetTagManager(database->GetTagManager());
        database->AllocateObjectId(this);
    }
}

void CDatabaseTag::LoadPersistedTagFileGroup(int group, COutputLog* log)
{
    // The sign is tested before the cast to unsigned below, which would turn -1 into a huge group
    // number. A tag without files has nothing to load.
    if (m_pTagFiles == nullptr || group < 0 || group >= static_cast<int>(TagFileFlags::LoadGroups))
        return;
    COutputLogNull none;
    m_pTagFiles->LoadPersistedTagFileGroup(static_cast<unsigned int>(group), log != nullptr ? *log : none);
}

void CDatabaseTag::ClearDatabaseLinks()
{
    // The id must be taken out of the database while both the pointer and the id are still set;
    // the lines below clear them.
    if (m_pDatabase != nullptr)
        m_pDatabase->RemoveTagId(GetHostObjectId());
    SetHostObjectId(0);
    m_pDatabase = nullptr;
    SetModifiedStateParents(nullptr);
}

void CDatabaseTag::OnTagFileChanged(CMetadataTagFile const* file)
{
    m_TagFilesModifiedState.SetModified();
    if (m_pDatabase != nullptr)
        m_pDatabase->TagFileContentChanged(*this);
    // In the middle of a move the run-time tag still has the old name: a
    // program built now would read its relative references, already
    // written from the new place, from the old one and fail. The move tells
    // the tag of its rewritten files once it has the new name.
    std::string const& configuredName = m_TagConfigurationAndData.GetFullName();
    if (configuredName != GetFullName())
        return;
    CBaseTag* tag = m_TagConfigurationAndData.GetTagManager().FindDriverTag(configuredName);
    if (tag != nullptr && file != nullptr)
        tag->ChangeTagFile(file->GetName().c_str());
}

// Unlike OnTagFileChanged, this neither marks the tag files modified nor tells the run-time tag:
// only the database learns of the new content.
void CDatabaseTag::OnTagFileGenerated(CMetadataTagFile const*)
{
    if (m_pDatabase != nullptr)
        m_pDatabase->TagFileContentChanged(*this);
}

std::string CDatabaseTag::GetFullName() const
{
    std::string fullName;
    // The walk stops at the root, which has no parent, so the root's name is left out. Tag "Pump"
    // in folder "Area" gives "Area.Pump", and the root itself gives an empty name.
    for (CDatabaseTag const* tag = this; tag->m_pParentFolder != nullptr; tag = tag->m_pParentFolder)
        fullName = fullName.empty() ? tag->GetName() : tag->GetName() + "." + fullName;
    return fullName;
}

void CDatabaseTag::RelativeNameToAbsolute(std::string const& relative, std::string& absolute) const
{
    TagName::RelativeNameToAbsolute(GetFullName(), relative, absolute);
}

void CDatabaseTag::AbsoluteNameToRelative(std::string const& absolute, std::string& relative) const
{
    TagName::AbsoluteNameToRelative(GetFullName(), absolute, relative);
}

void CDatabaseTag::GetPathEnum(CDatabaseTag const* relativeTo, CTagPropertyEnumeration& enumeration) const
{
    std::vector<CDatabaseTag const*> path;
    // Collected from the tag upwards and listed in reverse below, so the enumeration runs from the
    // top folder down to this tag.
    for (CDatabaseTag const* tag = this; tag->m_pParentFolder != nullptr; tag = tag->m_pParentFolder)
        path.push_back(tag);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        std::string name = (*it)->GetFullName();
        if (relativeTo != nullptr)
            relativeTo->AbsoluteNameToRelative((*it)->GetFullName(), name);
        enumeration.AddEnumValue((*it)->IsFolder(), (*it)->GetName(), name);
    }
}

bool CDatabaseTag::IsChildOf(CDatabaseTagFolder const* folder) const
{
    // Starts at the parent, so a folder is not its own child. Any depth counts.
    for (CDatabaseTagFolder const* parent = m_pParentFolder; parent != nullptr; parent = parent->GetParentFolder())
        if (parent == folder)
            return true;
    return false;
}

CDatabaseTagFolder* CDatabaseTag::GetParentTemplateFolder() const
{
    for (CDatabaseTagFolder* parent = m_pParentFolder; parent != nullptr; parent = parent->GetParentFolder())
        if (parent->GetTemplateStatus())
            return parent;
    return nullptr;
}

bool CDatabaseTag::IsTypeOfTag(MetadataTagType const* type) const
{
    return GetMetadataTagType()->IsTypeOf(*type);
}

bool CDatabaseTag::IsTypeOfTagWithFeatures(MetadataTagType const* type, unsigned int features) const
{
    return IsTypeOfTag(type) && (GetFeatureFlags() & features) == features;
}

void CDatabaseTag::BuildTagConfigurationAndData(unsigned int version, MetadataTagMemoryLayoutCache& cache)
{
    if (m_pDatabase != nullptr)
        m_pDatabase->BumpTagGeneration();
    MetadataTagType const* const type = GetMetadataTagType();
    // The old block is copied before anything in it is replaced, so the previous configuration
    // stays available after the build.
    m_PreviousConfiguration = m_TagConfigurationAndData;
    MetadataTagMemoryLayout const& layout = cache.GetMemoryLayoutForMetadataTagType(version, *type);
    m_TagConfigurationAndData.SetTagType(type, &layout);
    m_TagConfigurationAndData.SetFullName(GetFullName());
    m_TagConfigurationAndData.SetParentFullName(GetParentFolderName());

    std::map<std::string, CValue> values;
    for (auto const& field : m_DynamicFields) {
        CValue value;
        field->GetValue(value);
        values.emplace(field->GetName(), std::move(value));
    }
    m_TagConfigurationAndData.ReplaceConfiguration(
        BuildTagConfiguration(layout, GetConfigurationRightsZone(), values));
    // A tag without run-time data reports this time for its value.
    m_TagConfigurationAndData.SetTimestamp(CZVTimestamp::UTCNow().GetVMTimeMS());
    // Needs the parent's full name set above, from which it finds the parent's block.
    SetupParentTagConfiguration();
    m_TagConfigurationAndData.SetupDataStorage(cache, *this, *type);
}

bool CDatabaseTag::IsParentNamed(std::string const& fullName) const
{
    // The names of the folders above, from the parent up, against the full
    // name from its end; the top of the chain must be the database. A search
    // by that name finds exactly these folders, so they are taken without it.
    size_t end = fullName.size();
    // For "A.B" with end 3: folder B matches at 2, leaving 2; A is not the root, so a dot is
    // required at 1, leaving 1; A matches at 0, leaving 0. The root lies above A, so no dot is
    // asked for.
    CDatabaseTag const* folder = m_pParentFolder;
    for (; folder != nullptr && folder->m_pParentFolder != nullptr; folder = folder->m_pParentFolder) {
        std::string const& name = folder->GetName();
        // The length is tested first because the subtraction is unsigned and would wrap round for
        // a name longer than what is left.
        if (end < name.size() || fullName.compare(end - name.size(), name.size(), name) != 0)
            return false;
        end -= name.size();
        if (folder->m_pParentFolder->m_pParentFolder != nullptr) {
            if (end == 0 || fullName[end - 1] != '.')
                return false;
            --end;
        }
    }
    return end == 0 && folder != nullptr && folder == m_pDatabase;
}

void CDatabaseTag::SetupParentTagConfiguration()
{
    std::string const& parentName = m_TagConfigurationAndData.GetParentFullName();
    CDatabaseTag* parent = nullptr;
    // The parent folder is used directly when its names match; otherwise the database is searched.
    // An empty parent name or no database gives a null link, which also clears one from an earlier
    // build.
    if (!parentName.empty() && m_pDatabase != nullptr)
        parent = IsParentNamed(parentName) ? m_pParentFolder : m_pDatabase->FindTagByFullName(parentName);
    m_TagConfigurationAndData.SetParentTagConfiguration(parent != nullptr ? &parent->m_TagConfigurationAndData
                                                                          : nullptr);
}

void CDatabaseTag::GetTagConfigSummary(CTagConfigSummary& summary) const
{
    MetadataTagType const* const type = GetMetadataTagType();
    summary.SetFeatureFlag(GetFeatureFlags());
    if (m_pDatabase != nullptr)
        if (Field const* field = CanonicalFieldOfType(*type, m_pDatabase->GetMemoryLayoutCache()))
            summary.SetCanonicalField(field->m_Name, field->m_ElemType, field->m_ElementType);
    if (type->IsTypeOf(MetadataTagDataPoint())) {
        CValue interval;
        GetPropertyValue(kDatabaseVersion, "TemporaryTrendInterval", interval);
        // An undefined interval leaves the summary's own setting as it was.
        if (interval.IsDefined())
            summary.SetTemporaryTrendTimeIntervalMS(interval.GetLINT());
    }
    GetTagScale(summary.GetScale());
}

void CDatabaseTag::GetTagScale(CTagScale& scale) const
{
    // The first matching case wins, so the general data point test stands after the specific ones
    // and only resets what they did not take. A type that matches nothing leaves the scale
    // untouched.
    MetadataTagType const* const type = GetMetadataTagType();
    if (type->IsTypeOf(MetadataTagDataPointAnalog())) {
        std::string units;
        double minimum = 0;
        double maximum = 0;
        unsigned int digits = 0;
        GetPropertyValue(kDatabaseVersion, "Units", units);
        GetPropertyValue(kDatabaseVersion, "MinScale", minimum);
        GetPropertyValue(kDatabaseVersion, "MaxScale", maximum);
        GetPropertyValue(kDatabaseVersion, "DisplayDigits", digits);
        scale.SetAnalogScale(units, minimum, maximum, digits);
    } else if (type->IsTypeOf(MetadataTagDigital())) {
        std::string off;
        std::string on;
        GetPropertyValue(kDatabaseVersion, "TextState0", off);
        GetPropertyValue(kDatabaseVersion, "TextState1", on);
        scale.SetDigitalScale(off, on);
    } else if (type->IsTypeOf(MetadataTagLword())) {
        scale.SetOpenEnded(ET_ULINT);
    } else if (type->IsTypeOf(MetadataTagDword())) {
        scale.SetOpenEnded(ET_UDINT);
    } else if (type->IsTypeOf(MetadataTagWord())) {
        scale.SetOpenEnded(ET_UINT);
    } else if (type->IsTypeOf(MetadataTagDataPoint())) {
        scale.Reset();
    } else if (IsOfTypeNamed(*type, "TimeSeriesTagCounter")) {
        scale.SetOpenEnded(ET_LREAL);
    } else if (IsOfTypeNamed(*type, "TimeSeriesTagRuntime")) {
        scale.SetOpenEnded(ET_TIME);
    }
}

void CDatabaseTag::IncrementName(std::string& name)
{
    TagName::IncrementName(name);
}

void CDatabaseTag::SetupTagFiles(MetadataTagType const* type, bool always)
{
    // The old collection goes first, so a type without files ends with a null pointer, which
    // LoadPersistedTagFileGroup checks for. "always" creates a collection even when the type
    // declares no files.
    m_pTagFiles.reset();
    if (always || HasTagFiles(*type))
        m_pTagFiles = std::make_unique<TagFileCollection>(m_pDatabase != nullptr ? m_pDatabase->GetTagFilesFolder()
                                                                                  : nullptr,
                                                          GetFullName(), *type, this);
    if (m_pDatabase != nullptr)
        m_pDatabase->IndexReferencesOf(*this);
}

// Fields, tag files and the user-defined data table are not set up here; SetObjectType does that.
CDatabaseTagDriver::CDatabaseTagDriver(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent)
    : CDatabaseTag(type, database, parent), m_pMetadataTagType(type)
{
}

TagIcon CDatabaseTagDriver::GetTagIcon() const
{
    MetadataTagTypeCreatable const* creatable = m_pMetadataTagType->GetCreatable();
    return creatable != nullptr ? creatable->GetIcon() : TagIconNone;
}

bool CDatabaseTagDriver::IsTemplateTag() const
{
    // A template folder at any level above makes this a template tag, not only the direct parent.
    return GetParentTemplateFolder() != nullptr;
}

void CDatabaseTagDriver::SetObjectType(MetadataTagType const* type)
{
    // The type is switched before the parts that depend on it are rebuilt. Property values survive
    // by name, while the tag file collection is made anew.
    m_pMetadataTagType = type;
    PopulateDynamicFieldList(type);
    SetupTagFiles(type);
    SetupUserDefinedDataTable(type);
}

void CDatabaseTag::GetTagFunctionValue(CMetadataTagFunction const* function, CValue& value) const
{
    CTagConfigurationAndData const& block = m_TagConfigurationAndData;
    TagFunctionConfiguration configuration;
    // Before the first build the block has no type, so the configured one stands in.
    configuration.m_pType = block.GetTagType() != nullptr ? block.GetTagType() : GetMetadataTagType();
    configuration.m_Version = block.GetVersion();
    configuration.m_pObject = this;
    configuration.m_pConfiguration = &block;
    configuration.m_HistoricId = m_nHistoricId;
    // Set before the template test, so a template tag reports an undefined value rather than
    // whatever the caller's variable held.
    value.SetUndefined();
    // A template tag has no run-time data to compute from.
    if (IsTemplateTag())
        return;
    // A local copy that lives until the call returns, so the function must not keep the pointer. A
    // block without data is passed as null.
    std::vector<uint8_t> const data = block.GetData().GetData();
    function->GetValue(configuration, data.empty() ? nullptr : data.data(), value);
}
