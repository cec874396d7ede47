#include "TagFileCollection.h"
#include "ZVRegularFile.h"

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryStringLength.h"
#include "DataStateFile.h"
#include "InputBytesLeft.h"
#include "LogicTagReferenceScan.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "StoredFileCheck.h"
#include "TagFile.h"
#include "TagFilesFolder.h"
#include "TagName.h"
#include "TextOutput.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file may be asked for at any version the type has.
constexpr unsigned int AnyVersion = UINT_MAX;

bool IsNameCharacter(char c)
{
    unsigned char const u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || u >= 0x80;
}

// Finds (and with replacement set, rewrites) each reference to name in text:
// the name as a whole, not preceded by a name character or a dot, and not
// followed by a name character (a dot, "?" or anything else may follow).
// True when one was found.
bool VisitReferences(std::string& text, std::string const& name, std::string const* replacement)
{
    if (name.empty())
        return false;
    bool found = false;
    size_t pos = 0;
    while (pos + name.size() <= text.size()) {
        bool const matches =
            strncasecmp(text.c_str() + pos, name.c_str(), name.size()) == 0 &&
            (pos == 0 || (!IsNameCharacter(text[pos - 1]) && text[pos - 1] != '.')) &&
            (pos + name.size() == text.size() || !IsNameCharacter(text[pos + name.size()]));
        if (!matches) {
            ++pos;
            continue;
        }
        found = true;
        if (replacement == nullptr)
            return true;
        text.replace(pos, name.size(), *replacement);
        pos += replacement->size();
    }
    return found;
}

// The same in logic source, where only the absolute tag references
// (%'Plant.Pump', not %'.Pump') name tags: each naming name or a tag below
// it. Identifiers, comments and strings that spell the name are no
// references, nor is one whose name does not read whole (%'Plant.Cost$USD'
// names no tag, not Plant.Cost): it stays as written. A rewritten reference
// is written whole again, in a form that holds the new name (%"Plant.K'1").
bool VisitLogicReferences(std::string& text, std::string const& name, std::string const* replacement)
{
    if (name.empty())
        return false;
    CTagName const old(name);
    std::vector<LogicTagReference> found;
    ForEachLogicTagReference(text, [&](LogicTagReference const& reference) {
        if (!reference.m_Name.empty() && reference.m_Name[0] != '.' &&
            old.IsOtherTagSameOrChildOfThisTag(reference.m_Name))
            found.push_back(reference);
    });
    if (replacement != nullptr)
        for (auto at = found.rbegin(); at != found.rend(); ++at)
            text.replace(at->m_Start - 2, at->m_Length + 3,
                         WriteLogicTagReference(*replacement + at->m_Name.substr(name.size()), at->m_Quote));
    return !found.empty();
}

bool VisitFileReferences(TagFile const& file, std::string& text, std::string const& name,
                         std::string const* replacement)
{
    return file.GetMetadata().GetText() == TagFileText::LogicSource ? VisitLogicReferences(text, name, replacement)
                                                                     : VisitReferences(text, name, replacement);
}

// The text of a file that names tags in text, with content: a text file,
// or a UTF-8 file that clients edit (a calculation's expression); false for
// any other file.
bool GetTextOfTextFile(TagFile const& file, std::string& text)
{
    CMetadataTagFile const& metadata = file.GetMetadata();
    bool const edited = metadata.GetStringLengthMode() == BinaryStringLengthUTF8 &&
                        (metadata.GetFlags() & TagFileFlags::Editable) != 0;
    return (TagFileCollection::IsText(metadata) || edited) && !file.GetContent().IsEmpty() &&
           file.GetContent().GetFileContentAsTextString(text);
}

// The stream form of SavePersistedTagFiles; each file goes into the
// collection when it offers it, else (or without a collection) is read past.
// Returns the names of the files the stream listed that the collection
// offers.
std::set<std::string> ReadPersistedTagFiles(CBinaryInput& in, TagFileCollection* into)
{
    uint32_t count = 0;
    in >> count;
    // A name's length and an envelope's version, flags and two lengths.
    RequireInputEntries(in, count, 6, "tag file count");
    std::set<std::string> listed;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        TagFile* file = into != nullptr ? into->FindCreateTagFile(name, AnyVersion) : nullptr;
        if (file == nullptr) {
            TagFileContent::SkipFileContent(in);
            continue;
        }
        TagFileContent content;
        content.LoadFileContent(in);
        listed.insert(file->GetExtension());
        file->UpdateContentMove(std::move(content));
    }
    return listed;
}

// True when bytes [0, length) are one whole envelope whose content decodes.
bool ReadWholeEnvelope(unsigned char const* bytes, size_t length, TagFileContent& content)
{
    try {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes, static_cast<unsigned>(length));
        content.LoadFileContent(in);
        return InputBytesLeft(in) == 0 && content.DecodesWhole();
    } catch (std::exception const&) {
        return false;
    }
}

// Text an operator may have put in place of a text file by hand: UTF-8
// without NUL bytes, or text that starts with a byte-order mark.
bool LooksLikeText(std::vector<unsigned char> const& bytes)
{
    if ((bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ||
        (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))))
        return true;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char const c = bytes[i++];
        if (c == 0)
            return false;
        if (c < 0x80)
            continue;
        unsigned const follow = c >= 0xC2 && c <= 0xDF   ? 1
                                : c >= 0xE0 && c <= 0xEF ? 2
                                : c >= 0xF0 && c <= 0xF4 ? 3
                                                         : 0;
        if (follow == 0 || bytes.size() - i < follow)
            return false;
        for (unsigned k = 0; k < follow; ++k)
            if ((bytes[i++] & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// The content of a stored tag file; false, with the damage in why, when
// the file is damaged:
// - with a check value (every file this build writes), the check must
//   match and the bytes before it be one whole envelope;
// - without one (a file of an older build), a whole envelope loads as
//   before; a file that starts as an envelope (version 1) and does not
//   read whole is one cut short or damaged;
// - anything else is taken as the content itself only for a text file
//   and only when it reads as text (an operator's hand-made source);
//   an empty, zeroed or binary file is damaged.
bool ReadStoredTagFile(std::vector<unsigned char> const& bytes, CMetadataTagFile const& metadata,
                       TagFileContent& content, std::string& why)
{
    if (bytes.empty()) {
        why = "it is empty";
        return false;
    }
    size_t contentLength = 0;
    switch (StoredFileCheck::Check(bytes.data(), bytes.size(), contentLength)) {
    case StoredFileCheck::Result::Damaged:
        why = "its check value does not match its content";
        return false;
    case StoredFileCheck::Result::Valid:
        if (ReadWholeEnvelope(bytes.data(), contentLength, content))
            return true;
        why = "its content does not decode";
        return false;
    case StoredFileCheck::Result::None:
        break;
    }
    if (ReadWholeEnvelope(bytes.data(), bytes.size(), content))
        return true;
    content.ClearTagFileContent();
    if (bytes.size() >= 2 && bytes[0] == (TagFileContent::EnvelopeVersion & 0xFF) &&
        bytes[1] == (TagFileContent::EnvelopeVersion >> 8)) {
        why = "it is cut short or its content does not decode";
        return false;
    }
    bool const text = TagFileCollection::IsText(metadata) ||
                      (metadata.GetStringLengthMode() == BinaryStringLengthUTF8 &&
                       (metadata.GetFlags() & TagFileFlags::Editable) != 0);
    if (!text || !LooksLikeText(bytes)) {
        why = "it holds neither a tag file's content nor text";
        return false;
    }
    content.SetNewContent(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return true;
}

} // namespace

TagFileCollection::TagFileCollection(TagFilesFolder* folder, std::string fullName, MetadataTagType const& type,
                                     TagFileCollectionChangeEvent* listener)
    : m_pFolder(folder), m_FullName(std::move(fullName)), m_Type(type), m_pListener(listener)
{
}

TagFileCollection::~TagFileCollection() = default;

TagFile* TagFileCollection::FindCreateTagFile(std::string const& extension, unsigned int version)
{
    if (TagFile* file = FindTagFile(extension))
        return file;
    CMetadataTagFile const* metadata = m_Type.FindTagFile(extension, version);
    if (metadata == nullptr)
        return nullptr;
    auto& slot = m_Files[extension];
    slot = std::make_unique<TagFile>(*this, *metadata);
    return slot.get();
}

TagFile* TagFileCollection::FindTagFile(std::string const& extension) const
{
    auto const found = m_Files.find(extension);
    return found != m_Files.end() ? found->second.get() : nullptr;
}

std::vector<TagFile*> TagFileCollection::GetTagFiles() const
{
    std::vector<TagFile*> files;
    for (auto const& [extension, file] : m_Files)
        files.push_back(file.get());
    return files;
}

bool TagFileCollection::DeleteTagFile(std::string const& extension)
{
    return m_Files.erase(extension) != 0;
}

void TagFileCollection::DeleteAllTagFiles()
{
    m_Files.clear();
}

void TagFileCollection::NotifyTagFileChanged(TagFile& file, bool stored)
{
    if (!stored)
        StoreInFolder(file);
    if (m_pListener != nullptr)
        m_pListener->OnTagFileChanged(&file.GetMetadata());
}

void TagFileCollection::NotifyTagFileGenerated(TagFile const& file)
{
    if (m_pListener != nullptr)
        m_pListener->OnTagFileGenerated(&file.GetMetadata());
}

bool TagFileCollection::StoreContent(TagFile const& file, TagFileContent const& content, std::string& failure)
{
    if (m_pFolder == nullptr || !IsPersisted(file.GetMetadata()))
        return true;
    COutputLogToRawList log;
    bool stored = false;
    if (content.IsEmpty()) {
        stored = m_pFolder->RemoveTagFile(m_FullName, file.GetExtension(), log);
    } else {
        std::vector<unsigned char> bytes;
        StoredFileBytes(content, bytes);
        stored = m_pFolder->WriteTagFile(m_FullName, file.GetExtension(), bytes.data(), bytes.size(), log);
    }
    if (stored)
        return true;
    failure.clear();
    for (auto const& entry : log.GetLogEntries())
        if (entry.m_Type == COutputLog::LogTypeError)
            failure += (failure.empty() ? "" : "; ") + entry.m_Text;
    if (failure.empty())
        failure = "'" + m_pFolder->NameTagFilePath(m_FullName, file.GetExtension()).GetPath() + "' not written";
    return false;
}

bool TagFileCollection::StoreInFolder(TagFile& file)
{
    if (m_pFolder == nullptr || m_bLoadingFromFolder || !IsPersisted(file.GetMetadata()))
        return true;
    std::string failure;
    if (StoreContent(file, file.GetContent(), failure)) {
        file.SetStoreFailure(std::string());
        return true;
    }
    file.GetMessages().PrintError("%s", failure.c_str());
    file.SetStoreFailure(failure);
    return false;
}

void TagFileCollection::StoreUnstoredFiles(std::vector<std::pair<std::string, std::string>>& failed)
{
    for (auto const& [extension, file] : m_Files) {
        if (file->GetStoreFailure().empty() || StoreInFolder(*file))
            continue;
        failed.emplace_back(m_pFolder->NameTagFilePath(m_FullName, extension).GetPath(), file->GetStoreFailure());
    }
}

void TagFileCollection::StoredFileBytes(TagFileContent const& content, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    DataStateFile::VectorOutput out(bytes);
    content.SaveFileContent(out);
    AppendStoredFileCheck(bytes);
}

void TagFileCollection::AppendStoredFileCheck(std::vector<unsigned char>& envelope)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out.Write(envelope.data(), static_cast<unsigned>(envelope.size()));
    StoredFileCheck::Append(out);
    envelope.clear();
    envelope.reserve(out.GetTotalDataSize());
    unsigned char const* block = nullptr;
    unsigned length = 0;
    out.BeginRead();
    while (out.ReadNoCopy(block, length)) {
        envelope.insert(envelope.end(), block, block + length);
        out.ReadAdvance(length);
    }
}

bool TagFileCollection::IsPersisted(CMetadataTagFile const& file)
{
    return (file.GetFlags() & TagFileFlags::Persisted) != 0;
}

unsigned int TagFileCollection::GetLoadGroup(CMetadataTagFile const& file)
{
    return (file.GetFlags() >> TagFileFlags::LoadGroupShift) & TagFileFlags::LoadGroupMask;
}

bool TagFileCollection::IsText(CMetadataTagFile const& file)
{
    return file.GetStringLengthMode() == 0;
}

std::vector<CMetadataTagFile const*> TagFileCollection::GetOfferedFiles() const
{
    std::vector<CMetadataTagFile const*> files;
    for (CZVObjectType const* t = &m_Type; t != nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            for (CMetadataTagFile const* file : tagType->GetTagFiles())
                if (m_Type.FindTagFile(file->GetName(), AnyVersion) == file)
                    files.push_back(file);
    return files;
}

bool TagFileCollection::LoadPersistedTagFileGroup(unsigned int group, COutputLog& log)
{
    if (m_pFolder == nullptr)
        return true;
    bool ok = true;
    for (CMetadataTagFile const* metadata : GetOfferedFiles()) {
        if (!IsPersisted(*metadata) || (group < TagFileFlags::LoadGroups && GetLoadGroup(*metadata) != group))
            continue;
        ok = LoadFromFolder(*metadata, log) && ok;
    }
    return ok;
}

bool TagFileCollection::LoadPersistedTagFile(std::string const& extension, COutputLog& log)
{
    if (m_pFolder == nullptr)
        return true;
    for (CMetadataTagFile const* metadata : GetOfferedFiles())
        if (metadata->GetName() == extension && IsPersisted(*metadata))
            return LoadFromFolder(*metadata, log);
    return false;
}

bool TagFileCollection::LoadFromFolder(CMetadataTagFile const& metadata, COutputLog& log)
{
    std::vector<unsigned char> bytes;
    int error = 0;
    bool const read = m_pFolder->ReadTagFile(m_FullName, metadata.GetName(), bytes, &error);
    // The file stays as it is: nothing writes it until the tag's file is
    // changed.
    if (!read && error == ENOENT)
        return true;
    TagFile* file = FindCreateTagFile(metadata.GetName(), AnyVersion);
    if (file == nullptr) {
        log.PrintError("Tag '%s': file '%s' could not be loaded", m_FullName.c_str(), metadata.GetName().c_str());
        return false;
    }
    if (!read) {
        NoteFileNotLoaded(*file, "cannot be read: " + ZVRegularFile::ErrorText(error), log);
        TellTagFileNotLoaded(*file);
        return false;
    }
    // A damaged file is not handed to the tag, which would run on what it
    // misreads: the file is left as it is, for the operator to restore, and
    // the tag goes on without it.
    TagFileContent content;
    std::string damage;
    if (!ReadStoredTagFile(bytes, metadata, content, damage)) {
        NoteFileNotLoaded(*file, "is damaged (" + damage + ")", log);
        TellTagFileNotLoaded(*file);
        return false;
    }
    bool ok = true;
    m_bLoadingFromFolder = true;
    try {
        file->UpdateContentMove(std::move(content));
    } catch (std::exception const& error) {
        NoteFileNotLoaded(*file, std::string("could not be taken up: ") + error.what(), log);
        ok = false;
    }
    m_bLoadingFromFolder = false;
    return ok;
}

void TagFileCollection::NoteFileNotLoaded(TagFile& file, std::string const& why, COutputLog& log)
{
    CZVFilePath const path = m_pFolder != nullptr ? m_pFolder->NameTagFilePath(m_FullName, file.GetExtension())
                                                   : CZVFilePath(file.GetExtension());
    log.PrintError("Tag '%s': file '%s' (%s) %s; the tag goes on without it and the file is left as it is",
                   m_FullName.c_str(), file.GetExtension().c_str(), path.GetPathCStr(), why.c_str());
    file.SetLoadProblem("The stored file '" + path.GetPath() + "' " + why + " and was not loaded");
    file.GetMessages().PrintError("%s", file.GetLoadProblem().c_str());
}

void TagFileCollection::TellTagFileNotLoaded(TagFile& file)
{
    // The tag takes up its file as it is (without the stored content) and
    // says why in its own state; nothing is written to the folder meanwhile,
    // so the damaged file stays as it is.
    if (m_pListener == nullptr)
        return;
    m_bLoadingFromFolder = true;
    try {
        m_pListener->OnTagFileChanged(&file.GetMetadata());
    } catch (std::exception const&) {
        // The file's messages already say that it was not loaded.
    }
    m_bLoadingFromFolder = false;
}

bool TagFileCollection::LoadPersistedTagFiles(COutputLog& log)
{
    return LoadPersistedTagFileGroup(TagFileFlags::LoadGroups, log);
}

bool TagFileCollection::DeletePersistedTagFiles(COutputLog& log, char const* reason)
{
    bool ok = true;
    if (m_pFolder != nullptr)
        for (CMetadataTagFile const* metadata : GetOfferedFiles()) {
            std::string const& name = metadata->GetName();
            if (reason != nullptr) {
                TagFile* const file = FindTagFile(name);
                CZVFilePath path;
                if ((file != nullptr && !file->GetContent().IsEmpty()) ||
                    (m_pFolder->GetTagFilePath(m_FullName, name, false, path) && path.FileExists()))
                    log.Print("Tag '%s': its file '%s' is removed, %s", m_FullName.c_str(), name.c_str(), reason);
            }
            ok = m_pFolder->RemoveTagFile(m_FullName, name, log) && ok;
        }
    DeleteAllTagFiles();
    return ok;
}

bool TagFileCollection::RenameAllFiles(std::string const& newFullName, COutputLog& log)
{
    if (m_pFolder != nullptr && !m_pFolder->RenameTagFiles(m_FullName, newFullName, log))
        return false;
    SetNewFullName(newFullName);
    return true;
}

void TagFileCollection::SetNewFullName(std::string const& fullName)
{
    std::string const old = m_FullName;
    m_FullName = fullName;
    if (old != fullName)
        MoveLoadProblems(old);
}

void TagFileCollection::MoveLoadProblems(std::string const& oldFullName)
{
    if (m_pFolder == nullptr)
        return;
    for (auto const& [extension, file] : m_Files) {
        std::string problem = file->GetLoadProblem();
        if (problem.empty())
            continue;
        std::string const from = "'" + m_pFolder->NameTagFilePath(oldFullName, extension).GetPath() + "'";
        std::string const to = "'" + m_pFolder->NameTagFilePath(m_FullName, extension).GetPath() + "'";
        if (size_t const at = problem.find(from); at != std::string::npos)
            problem.replace(at, from.size(), to);
        file->SetLoadProblem(problem);
        // Its messages said no more than that (a tag that builds the file
        // writes them anew).
        file->GetMessages().Clear();
        file->GetMessages().PrintError("%s", problem.c_str());
        // A tag that builds the file says it again with the new path.
        TellTagFileNotLoaded(*file);
    }
}

void TagFileCollection::SavePersistedTagFiles(CBinaryOutput& out) const
{
    std::vector<TagFile const*> files;
    for (auto const& [extension, file] : m_Files)
        if (IsPersisted(file->GetMetadata()) && !file->GetContent().IsEmpty())
            files.push_back(file.get());
    out << static_cast<uint32_t>(files.size());
    for (TagFile const* file : files) {
        out << file->GetExtension();
        file->GetContent().SaveFileContent(out);
    }
}

void TagFileCollection::LoadPersistedTagFiles(CBinaryInput& in, COutputLog* log)
{
    std::set<std::string> const listed = ReadPersistedTagFiles(in, this);
    // The stream lists every persisted file with content its sender holds:
    // each persisted file it does not list goes, in memory and in the
    // folder. Also a file not loaded here: a stopped standby's file of a tag
    // its main deleted (or renamed away) and made again without the file
    // while it was down is on disk only, and its next start as main would
    // load it.
    for (CMetadataTagFile const* metadata : GetOfferedFiles()) {
        std::string const& name = metadata->GetName();
        bool const isListed = std::any_of(listed.begin(), listed.end(), [&name](std::string const& extension) {
            return strcasecmp(extension.c_str(), name.c_str()) == 0;
        });
        if (!IsPersisted(*metadata) || isListed)
            continue;
        TagFile* const file = FindTagFile(name);
        bool const held = file != nullptr && !file->GetContent().IsEmpty();
        CZVFilePath path;
        bool const stored =
            m_pFolder != nullptr && m_pFolder->GetTagFilePath(m_FullName, name, false, path) && path.FileExists();
        if (!held && !stored)
            continue;
        if (log != nullptr)
            log->Print("Tag '%s': its file '%s' is removed, as the sender of its files holds none", m_FullName.c_str(),
                       name.c_str());
        if (held) {
            // Stored as empty: the folder's file goes with the content.
            file->UpdateContentMove(TagFileContent());
        } else {
            COutputLogNull quiet;
            m_pFolder->RemoveTagFile(m_FullName, name, log != nullptr ? *log : quiet);
        }
    }
}

void TagFileCollection::SkipPersistedTagFiles(CBinaryInput& in)
{
    ReadPersistedTagFiles(in, nullptr);
}

void TagFileCollection::ExportPersistedTagFiles(unsigned int, CTextOutput& out) const
{
    for (auto const& [extension, file] : m_Files) {
        if (!IsPersisted(file->GetMetadata()) || file->GetContent().IsEmpty())
            continue;
        out.WriteString(" " + extension + ":=");
        file->GetContent().ExportFileContent(out);
    }
}

void TagFileCollection::RefactorTagFileReferences(std::string const& oldName, std::string const& newName,
                                                  std::vector<std::string>& changed)
{
    for (auto const& [extension, file] : m_Files) {
        std::string text;
        if (!GetTextOfTextFile(*file, text) || !VisitFileReferences(*file, text, oldName, &newName))
            continue;
        TagFileContent content;
        content.SetNewContent(text.c_str(), static_cast<unsigned int>(text.size()));
        file->UpdateContentMove(std::move(content));
        changed.push_back(extension);
    }
}

void TagFileCollection::GetReferencesToTag(std::string const& target, std::vector<std::string>& files) const
{
    for (auto const& [extension, file] : m_Files) {
        std::string text;
        if (GetTextOfTextFile(*file, text) && VisitFileReferences(*file, text, target, nullptr))
            files.push_back(extension);
    }
}
