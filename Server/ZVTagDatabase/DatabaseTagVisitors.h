#pragma once

// Whole-tree work on the tag database: a visitor (DatabaseTagOperation) is
// handed to ForEachDriverTag of a tag and called for the tag and every tag
// below it, in pre-order and child order, told whether the visited tag lies
// in a template folder. One visitor class per job.
#include "ZVTagDatabaseExport.h"

#include "TagConfigChangeReason.h"
#include "TagUpgradeContext.h"
#include "UtilityTagName.h"

#include <map>
#include <set>
#include <string>

class CDatabase;
class CDatabaseTag;
class CErrorLog;
class COutputLog;
class CTagCrossReferenceList;
class CTagManager;
class CTextOutput;
class CZVLocale;
class MetadataTagType;

class TAG_DATABASE_API DatabaseTagOperation {
public:
    virtual ~DatabaseTagOperation();
    virtual void DoOperation(CDatabaseTag* tag, bool inTemplate) = 0;
};

// The tags an integrity check has visited.
class TAG_DATABASE_API SetOfDatabaseTag {
public:
    void AddDatabaseTag(CDatabaseTag const* tag) { m_Tags.insert(tag); }
    bool IsTagInSet(CDatabaseTag const* tag) const { return m_Tags.count(tag) != 0; }
    std::set<CDatabaseTag const*> const& GetTags() const { return m_Tags; }

private:
    std::set<CDatabaseTag const*> m_Tags;
};

// The configuration and data block at the database's version, its sizes
// checked against what the type expects (873 into errors), and the alarm
// index told. A block that cannot be built is logged and left without data.
class TAG_DATABASE_API DatabaseTagOperationCreateTagConfigurationAndData : public DatabaseTagOperation {
public:
    DatabaseTagOperationCreateTagConfigurationAndData(CDatabase* database, CErrorLog& errors);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;

private:
    CDatabase* m_pDatabase;
    CErrorLog& m_Errors;
};

// Outside templates: the run-time tag made or given its new configuration.
class TAG_DATABASE_API DatabaseTagOperationCreateDriverInstance : public DatabaseTagOperation {
public:
    DatabaseTagOperationCreateDriverInstance(CDatabase* database, TagConfigChangeReason reason);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;

private:
    CDatabase* m_pDatabase;
    TagConfigChangeReason m_Reason;
};

// The run-time tag and the tag's alarms removed.
class TAG_DATABASE_API DatabaseTagOperationDeleteDriverInstance : public DatabaseTagOperation {
public:
    explicit DatabaseTagOperationDeleteDriverInstance(CDatabase* database);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;

private:
    CDatabase* m_pDatabase;
};

// References to the target in properties (holder's full name and the
// property) and in tag files (holder's full name and the file).
class TAG_DATABASE_API DatabaseTagOperationFindReferences : public DatabaseTagOperation {
public:
    DatabaseTagOperationFindReferences(std::string const& target, CTagCrossReferenceList& references);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;

private:
    CTagName m_Target;
    CTagCrossReferenceList& m_References;
};

// Upgrades each tag from the old configuration version to the new one: the
// tag's type moves its old fields to the new ones through this context
// (which may switch the tag's type), then the block is built at the new
// version.
class TAG_DATABASE_API DatabaseTagOperationChangeTagVersion : public DatabaseTagOperation,
                                                             public CTagUpgradeContext {
public:
    DatabaseTagOperationChangeTagVersion(CDatabase* database, std::string const& text, unsigned int oldVersion,
                                         unsigned int newVersion);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;
    // A type the driver manager knows, for a tag that is not a folder.
    bool ChangeTagType(std::string const& typeName) override;
    CZVObject* LookupTag(std::string const& fullName) override;

private:
    CDatabase* m_pDatabase;
    CDatabaseTag* m_pTag = nullptr;
};

// Each tag has a run-time tag exactly when it should: none in a template,
// none for a type that can no longer be created, one otherwise. Each fault
// is printed and clears the result.
class TAG_DATABASE_API DatabaseTagOperationCheckTagIsInDriverManager : public DatabaseTagOperation {
public:
    DatabaseTagOperationCheckTagIsInDriverManager(CTagManager& manager, COutputLog& log, bool& result);
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;

private:
    CTagManager& m_Manager;
    COutputLog& m_Log;
    bool& m_Result;
};

// Counts the tags by type name, for the report of what a delete takes along.
class TAG_DATABASE_API DatabaseTagOperationListDriverTagTypes : public DatabaseTagOperation {
public:
    struct TagCountAndType {
        int m_Count = 0;
        MetadataTagType const* m_pType = nullptr;
    };
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;
    // Nothing when nothing was counted; else "This will also delete:" and a
    // line "  <count> <display name>" per type, by type name.
    void GenerateReport(CZVLocale const& locale, CTextOutput& out) const;
    std::map<std::string, TagCountAndType> const& GetCounts() const { return m_Counts; }

private:
    std::map<std::string, TagCountAndType> m_Counts;
};

// Main side: everything of the tag goes with the next standby transfer.
class TAG_DATABASE_API DatabaseTagOperationStandyMarkForTransfer : public DatabaseTagOperation {
public:
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;
};

// The tags outside templates whose type is an alarm type.
class TAG_DATABASE_API CountAlarmObjectsOp : public DatabaseTagOperation {
public:
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;
    unsigned int GetCount() const { return m_Count; }

private:
    unsigned int m_Count = 0;
};

class TAG_DATABASE_API ClearLocalPropertiesOp : public DatabaseTagOperation {
public:
    void DoOperation(CDatabaseTag* tag, bool inTemplate) override;
};
