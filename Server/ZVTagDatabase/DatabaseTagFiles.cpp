// The client operations on tags' files: writing and removing a file (the
// tag's linked copies follow their template tag), reading one, reading a
// graphic page with every file it needs, and reading the memory of a tag's
// logic virtual machine.
#include "Database.h"

#include "BaseTag.h"
#include "BinaryInput.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DatabaseTagEditing.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "GraphicPageFile.h"
#include "MemoryBlock.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagDatabaseModule.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagFileSet.h"
#include "TagFilesFolder.h"
#include "TagName.h"
#include "VirtualMachineExec.h"

#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace DatabaseTagEditing;

namespace {

// The tag database's message ids of the file operations.
enum FileMessage : unsigned {
    MsgNoFiles = 863,
    MsgNotWritable = 864,
    MsgNotReadable = 865,
    MsgNoVirtualMachine = 866,
    MsgDefaultPageNotFound = 876,
    MsgNoDefaultPage = 877,
    MsgFileOfLinkedTag = 906,
    MsgFileModified = 934,
    MsgFileNotStored = 951,
};

constexpr unsigned int kVersion = CDatabaseTag::kDatabaseVersion;
// The file a graphic tag keeps its page in for editing, and the page tag
// the database falls back on when the root names no default page.
constexpr char const* kGraphicFile = "Graphic";
constexpr char const* kDefaultPageName = "Default";
// The image files by the format numbers clients ask for them with.
constexpr char const* kImageExtensions[] = {"zvimg", "zvbgra", "zvbmp", "zvrgb", "zvrgba"};
constexpr unsigned kImageFormatCount = sizeof kImageExtensions / sizeof kImageExtensions[0];

// The tag's file of that extension when it holds content: a file emptied
// (or never filled) counts as missing, as it does in the tag-files folder.
TagFile const* ExistingFile(CDatabaseTag const& tag, std::string const& extension)
{
    TagFileCollection const* files = tag.GetTagFiles();
    TagFile const* file = files != nullptr ? files->FindTagFile(extension) : nullptr;
    return file != nullptr && !file->GetContent().IsEmpty() ? file : nullptr;
}

// The file leaves the tag: from the tag-files folder when it is kept there,
// then from memory; the tag's run-time tag hears of the change like of any
// other. False, with the reason in failure and the tag's file as it was,
// when the stored file could not be removed.
bool RemoveTagFile(CDatabaseTag& tag, std::string const& extension, std::string& failure)
{
    TagFileCollection* const files = tag.GetTagFiles();
    TagFile* const file = files != nullptr ? files->FindTagFile(extension) : nullptr;
    if (file == nullptr)
        return true;
    if (!files->StoreContent(*file, TagFileContent(), failure))
        return false;
    CMetadataTagFile const& metadata = file->GetMetadata();
    files->DeleteTagFile(extension);
    tag.OnTagFileChanged(&metadata);
    return true;
}

// The references of a page file; none when the file cannot be decoded or
// does not read as a page (the page itself still goes to the client, which
// shows what it can of it).
std::vector<GraphicPageFile::Reference> ReadPageReferences(TagFileContent const& content)
{
    std::unique_ptr<CBinaryInput> in(content.GetBinaryInput(GraphicPageFile::kStringLengthMode));
    if (in == nullptr)
        return {};
    GraphicPageFile page;
    try {
        page.Load(*in);
    } catch (std::exception const&) {
        return {};
    }
    return page.GetReferences();
}

// Collects the files a graphic page needs into the set. A worklist instead
// of recursion: a long chain of pages must not exhaust the stack. Each file
// enters the set once, which ends reference cycles; the order the files are
// visited in does not change what the set ends up holding.
void CollectPageFiles(CDatabase& database, CDatabaseTag& page, std::vector<char const*> const& imageExtensions,
                      CTagFileSet& set)
{
    struct Wanted {
        CDatabaseTag* m_pTag;
        std::string m_Extension;
    };
    std::vector<Wanted> pending{{&page, CTagFileSet::RootFileType}};
    while (!pending.empty()) {
        Wanted const wanted = std::move(pending.back());
        pending.pop_back();
        CDatabaseTag& tag = *wanted.m_pTag;
        std::string const fullName = tag.GetFullName();
        TagFile const* const file = ExistingFile(tag, wanted.m_Extension);
        if (file == nullptr) {
            set.AddMissingFile(fullName, wanted.m_Extension);
            continue;
        }
        if (!set.AddFile(fullName, wanted.m_Extension, file->GetContent()))
            continue;
        if (wanted.m_Extension == CTagFileSet::RootFileType) {
            for (GraphicPageFile::Reference const& reference : ReadPageReferences(file->GetContent())) {
                // An empty name names no tag.
                if (reference.m_TagName.empty())
                    continue;
                std::string absolute;
                TagName::RelativeNameToAbsolute(fullName, reference.m_TagName, absolute);
                if (CDatabaseTag* target = database.FindTagByFullName(absolute))
                    pending.push_back({target, reference.m_Extension});
            }
        }
        for (char const* extension : imageExtensions) {
            if (TagFile const* image = ExistingFile(tag, extension)) {
                set.AddFile(fullName, extension, image->GetContent());
                break;
            }
        }
    }
}

} // namespace

// --- writing and reading one file ---------------------------------------------

bool CDatabase::WriteTagFile(CClientAccessContext const& context, std::string const& fullName,
                             std::string const& fileName, TagFileContent&& content, COutputLog* log,
                             COutputLogToRawList& messages, CErrorLog& errors)
{
    auto const lock = LockWhileRunning(*this, errors);
    if (lock == nullptr)
        return false;
    CDatabaseTag* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr || !CheckWriteAccess(context, *tag, errors))
        return false;
    if (CDatabaseTagFolder const* controlling = ControllingTemplateFolder(*tag))
        return Refuse(errors, MsgFileOfLinkedTag, fullName.c_str(), controlling->GetFullName().c_str());
    TagFileCollection* const files = tag->GetTagFiles();
    if (files == nullptr)
        return Refuse(errors, MsgNoFiles, fullName.c_str());
    std::list<CDatabaseTag*> copies;
    tag->GetMatchingLinkedTags(copies);

    // The tag's own file is stored before anything changes: one that cannot
    // be stored is refused with the reason, and the tag keeps its file. The
    // linked copies follow; a copy's file that cannot be stored is kept,
    // written at the next save and named at the stop until then.
    std::string failure;
    auto const notStored = [&] {
        if (log != nullptr)
            log->PrintError("Tag '%s': file '%s' was not changed: %s", fullName.c_str(), fileName.c_str(),
                            failure.c_str());
        return Refuse(errors, MsgFileNotStored, fullName.c_str(), fileName.c_str(), failure.c_str());
    };
    if (content.IsEmpty()) {
        if (tag->GetMetadataTagType()->FindTagFile(fileName, kVersion) == nullptr)
            return Refuse(errors, MsgNotWritable, fullName.c_str(), fileName.c_str());
        if (!RemoveTagFile(*tag, fileName, failure))
            return notStored();
        for (CDatabaseTag* copy : copies) {
            std::string copyFailure;
            if (RemoveTagFile(*copy, fileName, copyFailure))
                continue;
            if (TagFile* kept = copy->GetTagFiles() != nullptr ? copy->GetTagFiles()->FindTagFile(fileName) : nullptr)
                kept->UpdateContentMove(TagFileContent());
        }
        m_TagManager.NotifyTasksOfConfigurationChange();
        return errors.GetErrorCount() == 0;
    }

    TagFile* const file = files->FindCreateTagFile(fileName, kVersion);
    if (file == nullptr)
        return Refuse(errors, MsgNotWritable, fullName.c_str(), fileName.c_str());
    if (!file->UpdateContentStored(std::move(content), failure))
        return notStored();
    messages = file->GetMessages();
    for (CDatabaseTag* copy : copies) {
        TagFileCollection* const copyFiles = copy->GetTagFiles();
        if (TagFile* to = copyFiles != nullptr ? copyFiles->FindCreateTagFile(fileName, kVersion) : nullptr)
            to->UpdateContentCopy(file->GetContent());
    }
    m_TagManager.NotifyTasksOfConfigurationChange();
    if ((file->GetMetadata().GetFlags() & TagFileFlags::Canonical) != 0)
        tag->LogConfigurationTrackingEvent(context, tag->GetFullName(), MsgFileModified, fileName.c_str());
    return errors.GetErrorCount() == 0;
}

bool CDatabase::ReadTagFile(std::string const& fullName, std::string const& fileName, bool& exists, bool& linked,
                            TagFileContent& content, COutputLogToRawList& messages, CErrorLog& errors)
{
    exists = false;
    linked = false;
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag const* const tag = FindTagOrLog(*this, fullName, errors);
    if (tag == nullptr)
        return false;
    if (tag->GetTagFiles() == nullptr)
        return Refuse(errors, MsgNoFiles, fullName.c_str());
    if (tag->GetMetadataTagType()->FindTagFile(fileName, kVersion) == nullptr)
        return Refuse(errors, MsgNotReadable, fullName.c_str(), fileName.c_str());
    linked = ControllingTemplateFolder(*tag) != nullptr;
    if (TagFile const* file = ExistingFile(*tag, fileName)) {
        exists = true;
        content = file->GetContent();
        messages = file->GetMessages();
    }
    // A stored file that did not load stays said until the tag has content
    // again, whatever the tag's builds put into the messages.
    TagFileCollection const* files = tag->GetTagFiles();
    TagFile const* file = files != nullptr ? files->FindTagFile(fileName) : nullptr;
    if (file != nullptr && !file->GetLoadProblem().empty()) {
        bool said = false;
        for (auto const& entry : messages.GetLogEntries())
            said = said || entry.m_Text == file->GetLoadProblem();
        if (!said)
            messages.PrintError("%s", file->GetLoadProblem().c_str());
    }
    return errors.GetErrorCount() == 0;
}

bool CDatabaseTag::TakeUpStoredTagFile(std::string const& extension, COutputLog& log)
{
    if (m_pTagFiles == nullptr || !m_pTagFiles->LoadPersistedTagFile(extension, log))
        return false;
    TagFile const* const file = m_pTagFiles->FindTagFile(extension);
    if (file == nullptr)
        return false;
    std::list<CDatabaseTag*> copies;
    GetMatchingLinkedTags(copies);
    for (CDatabaseTag* copy : copies) {
        TagFileCollection* const copyFiles = copy->GetTagFiles();
        if (TagFile* to = copyFiles != nullptr ? copyFiles->FindCreateTagFile(extension, kVersion) : nullptr)
            to->UpdateContentCopy(file->GetContent());
    }
    return true;
}

// --- graphic pages ----------------------------------------------------------------

bool CDatabase::ReadTagFileGraphicPage(std::string const& pageName, unsigned formatCount, uint8_t const* formats,
                                       bool wantPage, bool& found, bool& linked, TagFileContent& page,
                                       CTagFileSet& set, CErrorLog& errors)
{
    found = false;
    linked = false;
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    CDatabaseTag* tag = nullptr;
    if (!pageName.empty()) {
        tag = FindTagOrLog(*this, pageName, errors);
    } else {
        std::string defaultPage;
        GetPropertyValue(kVersion, "DefaultGraphic", defaultPage);
        if (!defaultPage.empty()) {
            tag = FindTagByFullName(defaultPage);
            if (tag == nullptr)
                errors.LogError(g_TagDatabaseModule, MsgDefaultPageNotFound, defaultPage.c_str());
        } else {
            tag = FindTagByFullName(kDefaultPageName);
            if (tag == nullptr)
                errors.LogError(g_TagDatabaseModule, MsgNoDefaultPage);
        }
    }
    if (tag == nullptr)
        return false;
    std::string const fullName = tag->GetFullName();
    if (tag->GetTagFiles() == nullptr)
        return Refuse(errors, MsgNoFiles, (pageName.empty() ? fullName : pageName).c_str());
    set.SetRootFileName(fullName);
    linked = ControllingTemplateFolder(*tag) != nullptr;
    if (wantPage) {
        if (TagFile const* file = ExistingFile(*tag, kGraphicFile)) {
            found = true;
            page = file->GetContent();
        }
    }
    std::vector<char const*> imageExtensions;
    for (unsigned i = 0; i < formatCount; ++i)
        if (formats[i] < kImageFormatCount)
            imageExtensions.push_back(kImageExtensions[formats[i]]);
    CollectPageFiles(*this, *tag, imageExtensions, set);
    return errors.GetErrorCount() == 0;
}

// --- logic memory -------------------------------------------------------------------

bool CDatabase::ReadTagVMMemory(std::string const& fullName, CMemoryBlock& data, CMemoryBlock& constants,
                                CErrorLog& errors)
{
    if (!CheckRunning(*this, errors))
        return false;
    CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
    // A stop may have come between the test and the lock.
    if (!CheckRunning(*this, errors))
        return false;
    CBaseTag* const tag = m_TagManager.FindDriverTag(fullName);
    if (tag == nullptr)
        return Refuse(errors, MsgNotFound, fullName.c_str());
    // The machine runs on the tag's task, which holds its task lock for each
    // run: under that lock the blocks are not half-way through a run.
    std::unique_lock<std::recursive_mutex> taskLock;
    if (CDriverTask* task = tag->GetTask())
        taskLock = std::unique_lock<std::recursive_mutex>(task->GetTaskMutex());
    CVirtualMachineExec const* const machine = tag->GetTagVirtualMachineExec();
    if (machine == nullptr)
        return Refuse(errors, MsgNoVirtualMachine, fullName.c_str());
    CMemoryBlock const* const globalData = machine->GetGlobalData();
    CMemoryBlock const* const globalConstants = machine->GetGlobalConstantData();
    data = globalData != nullptr ? *globalData : CMemoryBlock();
    constants = globalConstants != nullptr ? *globalConstants : CMemoryBlock();
    return errors.GetErrorCount() == 0;
}
