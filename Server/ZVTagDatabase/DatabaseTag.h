#pragma once

// The configuration side of every tag of the tree: its identity (name,
// parent folder, object id), its configured properties, its configuration
// and data block, and its files. The run-time tag that does the work is the
// tag manager's, made and kept in step from this object.
//
// Three classes make up the tree: this abstract base, CDatabaseTagDriver
// for every tag that is not a folder, and CDatabaseTagFolder, whose root
// instance is the database itself. No operation of the tree takes a lock:
// callers hold the configuration lock, for writing around every change.
#include "ZVTagDatabaseExport.h"

#include "ModifiedState.h"
#include "TagConfigurationAndData.h"
#include "TagFileCollection.h"
#include "TagPropertyEnumeration.h"
#include "Value.h"
#include "ZVObject.h"
#include "ZVProperty.h"
#include "ZVPropertyString.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AlarmNewlyActiveReport;
class CAlarmSummary;
class CClientAccessContext;
class CDataFormatSettings;
class CTagCommandSet;
class CTagFieldType;
class CTagShowMenuList;
class CBinaryInput;
class CBinaryOutput;
class CDatabase;
class CDatabaseTag;
class CDatabaseTagFolder;
class CLogicParseContext;
class CLogicToken;
class CMetadataTagFile;
class TagDataStateList;
class CErrorLog;
class CHistoricDataTable;
class CMetadataTagAlarm;
class COutputLog;
class CTagConfigSummary;
class CMetadataTagFunction;
class CTagCrossReferenceList;
class CValue;
class CTagFileList;
class CTagManager;
class CTagName;
class CTextOutput;
class CZVLocale;
class DatabaseTagOperation;
class SetOfDatabaseTag;
class CTagScale;
class MetadataTagMemoryLayoutCache;
class MetadataTagType;
class UserDefinedDataTable;
struct ZVAlarmData;

// One dynamic field of a tag: the value of one property type of the tag's
// type chain, with its own modified state under the tag's.
class TAG_DATABASE_API DatabaseTagPropertyValue : public CZVProperty {
public:
    // Holds the property type's default value.
    DatabaseTagPropertyValue(CDatabaseTag* tag, CZVObjPropertyType const* type);

    void GetValue(CValue& value) const override;
    // The text of a string value; other values leave text unchanged.
    void GetTextValue(std::string& text) const override;
    // 2 when the value equals the held one (nothing marked); otherwise the
    // field is marked modified, takes the value and 3 is returned. A
    // password property (CZVObjPropertyTypePassword) holds the text form of
    // a password value under the database's master key: such a text is kept,
    // and so is the text form of a password value with its own IV that
    // another key made; any other text is the password and is stored
    // encrypted (2 when it is the password already held, 1 when it cannot be
    // encrypted). Without a master key the text is kept as given.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

    ModifiedState const& GetModifiedState() const { return m_ModifiedState; }
    ModifiedState& GetModifiedState() { return m_ModifiedState; }

private:
    // The value a password property stores for value, with the result of
    // SetPropertyValue when that is decided here (anything but 3).
    int StorePasswordValue(CValue const& value, CValue& stored) const;

    CDatabaseTag* m_pTag;
    CValue m_Value;
    ModifiedState m_ModifiedState;
};

class TAG_DATABASE_API CDatabaseTag : public CZVObject, public TagFileCollectionChangeEvent {
public:
    // The version the tree reads and builds configurations at.
    static constexpr unsigned int kDatabaseVersion = 378;

    // Feature bits of tag filters and configuration summaries.
    enum FeatureFlags : unsigned int {
        FeatureHistoric = 0x1,
        FeatureFolder = 0x2,
        FeatureDataPoint = 0x4,
        FeatureRoot = 0x80,
        FeatureChannel = 0x88,
        FeatureTemplateFolder = 0x200,
        FeatureNotInTemplate = 0x400,
    };

    // database must be the tree's database; the tag is detached (no object
    // id) until it is inserted or given its id.
    CDatabaseTag(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent);
    // Deletes the dynamic fields and the files.
    ~CDatabaseTag() override;

    CZVObjectType const* GetZVObjectType() const override;

    virtual MetadataTagType const* GetMetadataTagType() const = 0;
    virtual unsigned int GetFeatureFlags() const;
    virtual TagIcon GetTagIcon() const = 0;
    // Code points of the longest full name below this tag relative to it.
    virtual unsigned int GetMaximumChildNameLength() const;
    // Rebuilds the dynamic fields for type: fields of the type first, then
    // of each base type; values survive where a property name survives.
    virtual void PopulateDynamicFieldList(MetadataTagType const* type);
    virtual bool IsFolder() const = 0;
    virtual bool IsTemplateTag() const = 0;
    // This tag when its type may not sit in a template folder, else null.
    virtual CDatabaseTag const* GetFirstTagNotAllowedInTemplateFolder() const;
    virtual bool ContainsTagOfType(MetadataTagType const* type) const;
    virtual bool ContainsTagWithFeatures(unsigned int features) const;
    // Sets the parent-folder property.
    virtual void UpdateParentFolder(std::string const& parentFullName);
    // Joins the database: modified states under its configuration state, an
    // object id from it.
    virtual void SetDatabase(CDatabase* database);
    // Leaves the database: id out of its index and 0, no database, modified
    // states without parent.
    virtual void ClearDatabaseLinks();
    // Loads the tag's persisted files of the load group (0-3) from the
    // database's tag-files folder, reporting to log (may be null: nothing is
    // reported); a folder then does each child's.
    virtual void LoadPersistedTagFileGroup(int group, COutputLog* log);
    // A file of the tag changed: marks the tag files modified and hands the
    // file's extension to the run-time tag of the configuration's full name.
    void OnTagFileChanged(CMetadataTagFile const* file) override;
    // Content the run-time tag generated (a listing): the database's index
    // of the names in tag files hears of it.
    void OnTagFileGenerated(CMetadataTagFile const* file) override;

    CDatabase* GetDatabase() const { return m_pDatabase; }
    std::string const& GetName() const { return m_Name.GetValue(); }
    void SetName(std::string const& name) { m_Name = name; }
    CDatabaseTagFolder* GetParentFolder() const { return m_pParentFolder; }
    void SetParentFolder(CDatabaseTagFolder* parent) { m_pParentFolder = parent; }
    // The parent-folder property.
    std::string const& GetParentFolderName() const { return m_ParentFolder.GetValue(); }
    CTagConfigurationAndData& GetTagConfigurationAndData() { return m_TagConfigurationAndData; }
    CTagConfigurationAndData const& GetTagConfigurationAndData() const { return m_TagConfigurationAndData; }
    TagConfiguration const& GetPreviousConfiguration() const { return m_PreviousConfiguration; }
    TagFileCollection* GetTagFiles() const { return m_pTagFiles.get(); }
    ModifiedState& GetDynamicFieldsModifiedState() { return m_DynamicFieldsModifiedState; }
    ModifiedState& GetTagFilesModifiedState() { return m_TagFilesModifiedState; }
    ModifiedState& GetLocalPropertiesModifiedState() { return m_LocalPropertiesModifiedState; }
    std::vector<std::unique_ptr<DatabaseTagPropertyValue>> const& GetDynamicFields() const { return m_DynamicFields; }
    UserDefinedDataTable* GetUserDefinedDataTable() const { return m_pUserDefinedDataTable; }
    bool HasHistoricDataTable() const { return m_pHistoricDataTable != nullptr; }
    // OPC UA history access: the history table with a reference for the
    // caller, who releases it; null when the tag keeps no history.
    CHistoricDataTable* GetHistoricDataTable() const;
    uint8_t GetConfigurationRightsZone() const { return 0; }

    // The names below the root joined by "."; empty for the root.
    std::string GetFullName() const;
    void GetFullName(std::string& fullName) const { fullName = GetFullName(); }
    // Names relative to this tag (leading dots) and back.
    void RelativeNameToAbsolute(std::string const& relative, std::string& absolute) const;
    void AbsoluteNameToRelative(std::string const& absolute, std::string& relative) const;

    // One entry per tag from the top of the tree down to this tag: whether
    // it is a folder, its name, and its full name relative to relativeTo
    // (absolute when null).
    void GetPathEnum(CDatabaseTag const* relativeTo, CTagPropertyEnumeration& enumeration) const;

    // The folder is the parent or an ancestor.
    bool IsChildOf(CDatabaseTagFolder const* folder) const;
    // The nearest ancestor that is a template folder, or null.
    CDatabaseTagFolder* GetParentTemplateFolder() const;
    bool IsTypeOfTag(MetadataTagType const* type) const;
    bool IsTypeOfTagWithFeatures(MetadataTagType const* type, unsigned int features) const;
    // The tag function's value for this tag, computed from the configuration
    // block, the data block and the historic id; undefined when the function
    // has no value for the tag and for a tag in a template.
    void GetTagFunctionValue(CMetadataTagFunction const* function, CValue& value) const;

    // Rebuilds the configuration and data block from the properties at
    // version (the block's former configuration is kept as the previous
    // one), links it to its parent's and sizes its data block.
    void BuildTagConfigurationAndData(unsigned int version, MetadataTagMemoryLayoutCache& cache);
    // Links the block to the block of the tag its configuration names as
    // parent; none when the name is empty or names no tag.
    void SetupParentTagConfiguration();
    // Whether fullName is exactly the full name of the folder this tag is in.
    bool IsParentNamed(std::string const& fullName) const;
    void GetTagConfigSummary(CTagConfigSummary& summary) const;
    // The value scale of data points and time-series tags; other tags leave
    // the scale untouched.
    void GetTagScale(CTagScale& scale) const;

    // Adds one alarm of the tag to the report: the configured full name, the
    // alarm's condition name, the message (UTF-8, at most 256 bytes) and the
    // tag's "AlarmGraphic" made absolute against the full name.
    void AddAlarmToNewlyActiveReport(CMetadataTagAlarm const* alarm, ZVAlarmData const* record,
                                     AlarmNewlyActiveReport& report) const;

    // The next name of a series ("Tag" -> "Tag 001", "Pump 009" -> "Pump 010").
    static void IncrementName(std::string& name);

    // --- Client services and history set-up ----------------------------------
    // A text of an alarm record (UTF-16 units) as UTF-8 of at most maxBytes
    // bytes, cut between characters.
    static std::string AlarmRecordText(uint16_t const* units, unsigned int count, unsigned int maxBytes);
    // One alarm of the tag as the client sees it, from its alarm record.
    void GetAlarmSummary(CClientAccessContext const& context, CMetadataTagAlarm const* alarm,
                         ZVAlarmData const* record, CAlarmSummary& summary) const;
    // The commands the client may run on the tag (for its menu with
    // forClient), each argument left undefined defaulting to the tag's
    // property of its name.
    void GetTagCommands(CClientAccessContext const& context, bool forClient, CTagCommandSet& set);
    // Tag commands: whether the client holds a command's access right (the
    // number of a right bit, 255 for none) in the tag's rights zone; the one
    // test for offering a command and for running it.
    bool HoldsTagCommandRight(CClientAccessContext const& context, unsigned int accessRight) const;
    // OPC item properties by id: the standard ones (1, 5, 6), the fields of
    // the tag's layouts and the tag functions of its type. False for an id
    // the tag does not have.
    bool OPCGetPropertyValue(unsigned int id, CValue& value) const;
    bool OPCLookupPropertyName(unsigned int id, std::string& name) const;
    bool OPCGetPropertyMetadata(CZVLocale const& locale, unsigned int id, CTagFieldType& type, std::string& name,
                                std::string& description) const;
    // A configuration tracking event of the client's user: the message in
    // the client's language (at most 256 bytes), category 18, the severity
    // of "EventSeverityConfiguration", under the tag's full name or the
    // name given.
    void LogConfigurationTrackingEvent(CClientAccessContext const& context, unsigned int messageId, ...) const;
    void LogConfigurationTrackingEvent(CClientAccessContext const& context, std::string const& tagName,
                                       unsigned int messageId, ...) const;
    // History flags of a tag type: the SQL value column may be rounded to
    // "DisplayDigits" (0x1) or formatted by "DisplayFormat" (0x2).
    static constexpr unsigned int kHistoricRoundValue = 0x1;
    static constexpr unsigned int kHistoricFormatValue = 0x2;
    // Registers, updates or drops the tag's history with the database's
    // history index: a tag in a template, or one whose enable property is
    // off, holds no table and id 0; otherwise the table and id of its full
    // name, with the record count, scale and value expression set. Nothing
    // for a type that keeps no history or before the index has its folder.
    void SetAndConfigureHistoricStorage();
    // Gives the history table back (id 0).
    void ReleaseHistoricStorage();
    // The tag (and every tag below it) is new, made by an edit (an add, a
    // paste, a restore that brings back a name the tree did not hold):
    // history the index still holds under its name is an earlier tag's (a
    // deleted one's). The next SetAndConfigureHistoricStorage keeps it
    // aside, whether or not the tag keeps history, so that it never becomes
    // this tag's. Tags loaded from the configuration keep the history of
    // their names; a rename or a move keeps aside what its new names hold
    // before it (KeepAsideHistoryUnderNewName).
    void MarkTakesNewName();
    uint32_t GetHistoricId() const { return m_nHistoricId; }
    // The SQL expression of the value column for the history flags.
    static std::string GetHistoricValueExpression(unsigned int flags, std::string const& displayFormat,
                                                  unsigned int displayDigits);
    // The tag's show-menu entries in the settings' locale (the default one
    // for null): history, the data table, the type's own, alarms, events.
    void GetShowMenuList(CDataFormatSettings const* settings, unsigned short linkVersion, std::string const& fullName,
                         bool withEvents, CTagShowMenuList& list);
    // The SQL of the events entry: the last day's events of that source.
    static std::string GetEventsShowMenuSql(std::string const& fullName);
    // --- end of client services and history set-up ---------------------------

    // --- Text form: export and import ----------------------------------------
    // The tag's record: type name, name, properties; with dataState the
    // run-time tag's saved state, with files the persisted files and the data
    // table; then ";". A folder writes its block with its children.
    virtual void ExportTag(unsigned int version, bool files, bool dataState, CTextOutput& out) const;
    // The local-override list, then the property values, one level deeper.
    void ExportProperties(unsigned int version, CTextOutput& out) const;
    // " LocalProperties:='a,b'" when the tag has overrides.
    void ExportLocalProperties(CTextOutput& out) const;
    // " name:=value" for each saved property that exists on version and
    // differs from its default, in list order.
    void ExportPropertyValues(unsigned int version, CTextOutput& out) const;
    // Whether the property's value goes into the file and the text: it is
    // saved, exists on version and differs from its default (then in value).
    static bool IsValueToSave(CZVProperty const& property, unsigned int version, CValue& value);
    // The name as a WSTRING literal of its UTF-16 form, so that every
    // character reads back as itself.
    void ExportTagName(CTextOutput& out) const;
    // Changes read from a text that wait until the whole text has read:
    // each sets one entry's value, list or file (false after logging when
    // it cannot).
    using DeferredEdits = std::vector<std::function<bool(CErrorLog&)>>;
    // The property entries up to the first token that is not a name (put
    // back); saved states are added to states under the full name. False
    // after logging at the failing token. With deferred, nothing of the tag
    // changes: each entry read is added there, for the caller to apply once
    // the whole text has read.
    virtual bool ImportProperties(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                                  TagDataStateList& states, DeferredEdits* deferred = nullptr);
    // An identifier or a string literal that passes the tag-name validator;
    // otherwise an error at the token and false.
    static bool LoadTagName(CLogicParseContext& context, std::string& name);
    bool LoadProperty(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                      CLogicToken const& name, DeferredEdits* deferred);
    bool LoadDataState(CLogicParseContext& context, TagDataStateList& states);
    bool LoadUserDefinedDataTable(CLogicParseContext& context, CLogicToken const& name, DeferredEdits* deferred);
    bool LoadTagFile(CLogicParseContext& context, CMetadataTagFile const& file, CLogicToken const& name,
                     DeferredEdits* deferred);
    // The tag's stored file of that extension, just written to the folder,
    // loaded into the tag (its run-time tag told) and copied to the tag's
    // linked copies; false when it did not load (logged).
    bool TakeUpStoredTagFile(std::string const& extension, COutputLog& log);
    // The characters up to "]" (or the end), Base64 ones kept and the rest
    // ignored, decoded into bytes; error 920 with the text of intro (the
    // entry's name) when they do not decode.
    static bool ParseBase64Content(CLogicParseContext& context, CLogicToken const& intro,
                                   std::vector<uint8_t>& bytes);
    // One or more string literals of hexadecimal digit pairs, the first
    // being first; the token after them is put back.
    static bool ParseHexContent(CLogicParseContext& context, CLogicToken const& first, std::vector<uint8_t>& bytes);
    // --- end of text form -----------------------------------------------------

    // --- Records of the configuration file and the standby transfer -------
    // Versions above this one carry the local-override names.
    static constexpr unsigned int kLocalPropertiesVersion = 338;
    // The value encoding of property entries in the configuration file.
    static constexpr unsigned short kPropertyLinkVersion = 69;
    // Longest type and property names the file may hold.
    static constexpr unsigned int kMaximumTypeNameLength = 32;

    // The local-override names (above version 338), then name and value of
    // every property that is saved, exists on version and differs from its
    // default, then the empty name.
    void SaveProperties(unsigned int version, CBinaryOutput& out) const;
    // The inverse. Unknown names, no-save properties and values that do not
    // convert to the property's type are skipped; the rest is set.
    void LoadProperties(unsigned int version, CBinaryInput& in);
    // Reads a properties record and keeps nothing.
    static void SkipProperties(unsigned int version, CBinaryInput& in);
    // Type name, name and properties (a folder adds its children).
    virtual void SaveTag(unsigned int version, CBinaryOutput& out) const;
    // Type name, name and object id (a folder adds its link and children).
    virtual void SaveTagHierarchy(unsigned short linkVersion, CBinaryOutput& out) const;

    // Main side: everything (configuration and data) goes with the next
    // transfer.
    void MainMarkForStandbyTransfer();
    // The record of the changed parts; nothing and false when none changed.
    // The parts written are marked in transfer.
    bool MainSaveConfigChangesForStandbyTransfer(unsigned int version, unsigned short linkVersion,
                                                 CBinaryOutput& out);
    // Each part in transfer becomes clean on success, modified on failure or
    // when it changed meanwhile.
    void MainCompleteStandbyConfigTransfer(bool ok);
    // True when every part of the configuration reached the standby: none is
    // changed or still in transfer.
    bool IsConfigurationOnStandby() const;
    // Object id, length and the data block when flagged; the flag is cleared.
    bool MainSaveDataChangesForStandbyTransfer(unsigned short linkVersion, CBinaryOutput& out);
    // A failed transfer flags the data again.
    void MainCompleteStandbyDataTransfer(bool ok);
    bool IsDataFlaggedForTransfer() const { return m_bDataTransfer; }
    // Standby side, after the caller read the object id.
    bool StandbyTransferLoadConfigChanges(unsigned int version, unsigned short linkVersion, CBinaryInput& in);
    static void StandbyTransferSkipConfigChanges(unsigned short linkVersion, CBinaryInput& in);
    // The data block when the record's length is the block's; otherwise the
    // record is skipped and false returned.
    bool StandbyTransferLoadDataChanges(unsigned short linkVersion, CBinaryInput& in);
    static void StandbyTransferSkipDataChanges(unsigned short linkVersion, CBinaryInput& in);

    // --- Templates and linked folders ---------------------------------------
    // The tag follows a counterpart in a template.
    bool IsLinkedToTemplate() const { return m_bLinkedToTemplate; }
    void SetLinkedToTemplate(bool linked) { m_bLinkedToTemplate = linked; }
    // True for link and a counterpart found; otherwise false and no local
    // overrides.
    virtual void LinkFoldersToTemplates(bool link);
    // The tag at the same path below the template of the nearest linked
    // folder above this tag, or null.
    CDatabaseTag* GetMatchingTemplateTag() const;
    // The tags at this template tag's path in every folder linked to its
    // template.
    void GetMatchingLinkedTags(std::list<CDatabaseTag*>& tags) const;
    // Marks (false returned) or unmarks a local override; unmarking takes
    // the template's value again and answers whether the value changed.
    bool SetLocalProperty(unsigned int version, CZVProperty* property, bool local);
    bool IsLocalProperty(std::string const& name) const;
    std::set<std::string> const& GetLocalProperties() const { return m_LocalProperties; }
    // No overrides and not linked.
    void ClearLocalProperties();
    // 0 not linked or not editable, 2 a local override, else 1.
    int GetPropertyLinkStatus(CZVProperty const* property) const override;
    // The source's persisted files of the extensions this tag's type has.
    void CopyTagFilesFrom(CDatabaseTag const* source);

    // --- References to other tags, rename, move and delete -----------------
    // A reference property is a string property of a reference type
    // (CZVObjPropertyTypeRef); its text names a tag, absolute or relative to
    // the holder, or nothing when empty.
    struct RelativeTagReference {
        CDatabaseTag* m_pTag;
        CZVProperty* m_pProperty;
    };
    static bool IsReferenceProperty(CZVProperty const& property);
    // The tag the value names, relative to this tag; null for an empty
    // value or a name no tag has.
    CDatabaseTag* LookupReference(CValue const& value) const override;
    // One entry (holderName, property name) per reference property that
    // names the target (any case, or the target followed by "?" and a field).
    void GetReferencesToTag(std::string const& holderName, CTagName const& target,
                            CTagCrossReferenceList& references) const;
    // Warning 890 for a reference that names no tag, 891 for one that names
    // a tag of another type than the property expects.
    void CheckReferenceFields(CZVLocale const& locale, CErrorLog& errors) const;
    // References to oldName or below it now name newName in its place; a
    // relative reference stays relative. True when any was rewritten.
    bool RefactorProperties(CTagName const& oldName, std::string const& newName);
    // RefactorProperties (a rewritten tag joins changed) and the references
    // in the tag files' content (each rewritten file joins files); a folder
    // goes on with its children.
    virtual bool RefactorReferences(CTagName const& oldName, std::string const& newName,
                                    std::list<CDatabaseTag*>& changed, CTagFileList& files);
    // The relative references of the tag (a folder: of its sub-tree, not its
    // own) are made absolute and listed.
    virtual void GetRelativeReferencesFrom(std::list<RelativeTagReference>& references);
    // Whether newName would make a full name too long: 0 no, 1 this tag's,
    // 2 a tag's below it, 3 a linked counterpart's.
    unsigned int NewTagNameCausesAnyTagToExceedMaximumFullTagNameLength(std::string const& newName) const;
    // Moves the tag into destination (the caller checked that it may): the
    // parent-folder properties, the files and every reference in the
    // database follow; relative references from inside the sub-tree keep
    // naming the same tags. File errors go to errors (the database's log
    // when null).
    void MoveToFolder(CDatabaseTagFolder* destination, std::list<CDatabaseTag*>& changed, CTagFileList& files,
                      CErrorLog* errors = nullptr);
    // Between the two the tag's full name changes: Begin gives the file
    // collection (and the data table) the new name, Commit moves the files
    // on disk. A file that cannot be moved is written under the new name
    // from its content in memory; only when that fails too is it reported.
    // A folder passes both to each child.
    virtual void FullNameChangeBegin();
    virtual void FullNameChangeCommit(COutputLog& errors);
    // Drops the tag's files (errors to errors) and data table, takes the
    // ids of its sub-tree out of the index, undoes template links and takes
    // the tag out of its folder; the caller then owns and destroys it.
    // A folder also drops the files and tables of every tag below it.
    std::unique_ptr<CDatabaseTag> DeleteTag(CErrorLog& errors);
    // The files and the data table of this tag alone.
    void DeleteOwnFiles(COutputLog& errors);

    // --- User-defined data table (DatabaseTable tags) ------------------------
    // Made (or kept) for the type "DatabaseTable" on the tag's "zvdata" file
    // in the tag-files folder and loaded; dropped for any other type.
    void SetupUserDefinedDataTable(MetadataTagType const* type);
    // Tells the database's data-table source the table's id, SQL name,
    // comment and row limit.
    void SetupAndConfigureUserDefinedTable();
    // The table's file follows the tag's full name (written there at once).
    void RenameUserDefinedDataTable(COutputLog& errors);
    // Erases the file and takes the table out of SQL (the tag is deleted).
    void DeleteUserDefinedDataTable(COutputLog& errors);
    void ReleaseUserDefinedDataTable();
    // The integrity check of the table: a valid SQL table name exactly when
    // the data-table source holds a table of that name.
    bool ValidateUserDefinedDataTable(COutputLog& log) const;

    // --- Take-over from a scratch database -----------------------------------
    // With the tag's files moved to its new full name in its new database's
    // tag-files folder: its file collection is made anew over that folder
    // and loaded from it (failures to log).
    void ReattachTagFiles(COutputLog& log);
    // --- end of take-over ------------------------------------------------------

    // --- Visitors and integrity ---------------------------------------------
    // op on this tag, then (a folder) on every tag below in child order;
    // inTemplate is or'ed with each folder's template status on the way.
    virtual void ForEachDriverTag(DatabaseTagOperation& op, bool inTemplate);
    // Checks the tag (a folder: also its sub-tree), adding every visited
    // tag to tags and printing each fault to log; false on any fault.
    virtual bool ValidateFolderAndChildren(SetOfDatabaseTag& tags, COutputLog& log) const;
    // "<type> '<name>' Id <id>" (a folder: its line and its children one
    // level deeper).
    virtual void DumpHierarchy(CTextOutput& out) const;

protected:
    // The root's: the database is still being built, so it hands over its
    // tag manager and configuration state itself.
    CDatabaseTag(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent, CTagManager& manager,
                 ModifiedState* configurationState);

    // The tag files: made for a type that has files (replacing any held),
    // dropped for one that has none; always made with always.
    void SetupTagFiles(MetadataTagType const* type, bool always = false);

    // The checks of a tag that is not a folder.
    bool ValidateTag(COutputLog& log) const;

private:
    void SetModifiedStateParents(ModifiedState* parent);
    // A configuration-change record into the tag, or read past (into null).
    static void ReadConfigChanges(CDatabaseTag* into, unsigned int version, unsigned short linkVersion,
                                  CBinaryInput& in);

    CDatabase* m_pDatabase;
    CDatabaseTagFolder* m_pParentFolder;
    CZVPropertyString m_Name;
    CZVPropertyString m_Driver;
    CZVPropertyString m_TypeName;
    CZVPropertyString m_TypeLabel;
    CZVPropertyString m_ParentFolder;
    std::vector<std::unique_ptr<DatabaseTagPropertyValue>> m_DynamicFields;
    ModifiedState m_DynamicFieldsModifiedState;
    bool m_bLinkedToTemplate = false;
    TagConfiguration m_PreviousConfiguration{0, {}, {}};
    CTagConfigurationAndData m_TagConfigurationAndData;
    std::set<std::string> m_LocalProperties;
    ModifiedState m_LocalPropertiesModifiedState;
    std::unique_ptr<TagFileCollection> m_pTagFiles;
    ModifiedState m_TagFilesModifiedState;
    bool m_bDataTransfer = false;
    CHistoricDataTable* m_pHistoricDataTable = nullptr;
    uint32_t m_nHistoricId = 0;
    bool m_bTakesNewName = false;
    UserDefinedDataTable* m_pUserDefinedDataTable = nullptr;
    // The full name the files are kept under on disk while a change of the
    // full name is between its begin and its commit.
    std::string m_FilesFullNameOnDisk;
};

// Every tag that is not a folder; its type is any creatable tag type.
class TAG_DATABASE_API CDatabaseTagDriver : public CDatabaseTag {
public:
    CDatabaseTagDriver(MetadataTagType const* type, CDatabase* database, CDatabaseTagFolder* parent);

    MetadataTagType const* GetMetadataTagType() const override { return m_pMetadataTagType; }
    TagIcon GetTagIcon() const override;
    bool IsFolder() const override { return false; }
    // Inside a template folder.
    bool IsTemplateTag() const override;

    // Takes the type: dynamic fields, tag files and, for a data table, its
    // table file.
    void SetObjectType(MetadataTagType const* type);

private:
    MetadataTagType const* m_pMetadataTagType;
};
