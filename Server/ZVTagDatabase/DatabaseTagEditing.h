#pragma once

// What the client operations that change the tag tree share: the Run-state
// test with the write lock, the configuration right, the modified flags and
// the release of tags a template is about to replace. Internal to the
// library.
#include "ConfigurationLock.h"

#include <memory>
#include <string>
#include <vector>

class CClientAccessContext;
class CDatabase;
class CDatabaseTag;
class CDatabaseTagFolder;
class CErrorLog;
class LinkedTagChanges;

namespace DatabaseTagEditing {

// The tag database's message ids of the editing operations.
enum Message : unsigned {
    MsgTypeUnsupported = 850,
    MsgNotFound = 851,
    MsgNotAFolder = 852,
    MsgBlankName = 853,
    MsgIllegalCharacters = 854,
    MsgNameConflict = 855,
    MsgDeleteRoot = 858,
    MsgControlCharacter = 862,
    MsgNoConfigurationRight = 867,
    MsgRenameRoot = 869,
    MsgMoveRoot = 870,
    MsgMoveNameConflict = 871,
    MsgMoveToItself = 880,
    MsgMoveToChild = 881,
    MsgMarkRoot = 886,
    MsgMarkInTemplate = 887,
    MsgMoveTemplateIntoTemplate = 888,
    MsgMoveFolderHoldingTemplate = 889,
    MsgTemplateInTemplate = 892,
    MsgLinkRoot = 893,
    MsgLinkHoldsTemplate = 894,
    MsgNotATemplate = 895,
    MsgLinkTemplate = 896,
    MsgTemplateInLinked = 897,
    MsgMarkLinked = 898,
    MsgDeleteLinked = 899,
    MsgRenameLinkedConflict = 900,
    MsgLinkInTemplate = 901,
    MsgLinkControlled = 902,
    MsgMoveLinked = 903,
    MsgMarkForbiddenType = 907,
    MsgMoveForbiddenType = 908,
    MsgAddForbiddenType = 909,
    MsgLinkedInTemplate = 910,
    MsgRenameTooLong = 911, // 912 a child's, 913 a linked tag's
    MsgMoveTooLong = 914,   // 915 a child's, 916 a linked tag's
    MsgLinkTooLong = 917,
    MsgCreateTooLong = 919,
    MsgAddFolderAsTag = 921,
    MsgNotRunning = 922,
    MsgTagCreated = 926,
    MsgFolderCreated = 927,
    MsgTagRenamed = 928,
    MsgTagMoved = 929,
    MsgTagDeleted = 930,
    MsgChangeNotSaved = 180,
    MsgRenameNotRecorded = 181,
    MsgTagFilesNotMoved = 182,
    MsgChangeNotRecorded = 183,
    MsgTagFilesNotRemoved = 184,
};

// The journal of tree changes counts from a saved configuration file:
// before the first one is there (a new installation's first minute) it is
// saved once. Called before the configuration lock is taken.
void SaveFirstConfigurationBeforeChanges(CDatabase& database);
// Logs the message (with its arguments) and answers false, the result of a
// refused request.
bool Refuse(CErrorLog& errors, unsigned messageId, ...);
// True while the log holds no error: the request went through.
bool Succeeded(CErrorLog const& errors);
// The tag of the full name; null after logging 851.
CDatabaseTag* FindTagOrLog(CDatabase& database, std::string const& fullName, CErrorLog& errors);
// False after logging 922 when the database does not run.
bool CheckRunning(CDatabase const& database, CErrorLog& errors);
// The write lock, taken while the database runs; null after logging 922.
// State 4 is left only under the write lock, so it holds while this does.
std::unique_ptr<CConfigurationWriteLock> LockWhileRunning(CDatabase& database, CErrorLog& errors);
// An edit of a folder: the write lock while the database runs and the
// folder the client may change; a null folder after logging 922, 851, 852 or
// 867.
struct FolderEdit {
    std::unique_ptr<CConfigurationWriteLock> m_pLock;
    CDatabaseTagFolder* m_pFolder = nullptr;
};
FolderEdit LockAndFindFolder(CDatabase& database, CClientAccessContext const& context, std::string const& fullName,
                             CErrorLog& errors);
// False after logging 867 when the client lacks the configuration right in
// the tag's rights zone.
bool CheckWriteAccess(CClientAccessContext const& context, CDatabaseTag const& tag, CErrorLog& errors);
// The configuration is to be saved and the hierarchy sent to the standby.
void MarkTreeChanged(CDatabase& database);
// The folder whose template controls the tag (the template of the nearest
// linked folder above it) when the tag is a linked copy; else null.
CDatabaseTagFolder* ControllingTemplateFolder(CDatabaseTag const& tag);
// The changes one step made, added to those the caller collects.
void Append(LinkedTagChanges const& from, LinkedTagChanges& to);
// Copying templateTag into target replaces a tag of the same name but
// another type (a folder of the same type goes on with its children): the
// replaced tags leave the tag manager and the alarm index before the tree
// destroys them.
void ReleaseTagsReplacedByTemplate(CDatabase& database, CDatabaseTagFolder& target, CDatabaseTag const& templateTag);
// The tags of target that copying templateTag into it replaces (as above),
// added to replaced; nothing changes.
void CollectTagsReplacedByTemplate(CDatabaseTagFolder& target, CDatabaseTag const& templateTag,
                                   std::vector<CDatabaseTag*>& replaced);
// With the blocks of the sub-tree rebuilt and the run-time tags renamed:
// each tag's history follows its full name (none in a template) and each
// tag outside templates that has no run-time tag gets one (reason 4).
void RefreshRunTimeTags(CDatabase& database, CDatabaseTag& tag);
// The full name of a child of the folder.
std::string ChildFullName(CDatabaseTag const& folder, std::string const& name);
// Before the tag is renamed or moved to newFullName: history the index
// holds under a name it or a tag below it takes there (an earlier tag's)
// is kept aside, never to become theirs; a tag's own history follows it.
void KeepAsideHistoryUnderNewName(CDatabase& database, CDatabaseTag& tag, std::string const& newFullName);
// Every tag of the sub-tree leaves the tag manager and the alarm index.
void RemoveRunTimeTags(CDatabase& database, CDatabaseTag& tag);

} // namespace DatabaseTagEditing
