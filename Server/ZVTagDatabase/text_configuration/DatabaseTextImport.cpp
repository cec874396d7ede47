// Reading tags and folders from their text form: a text configuration, a
// restore, an import or a paste. The text may come from anywhere, so every
// name passes the tag-name validator, every file is written through the
// tag-files folder's name mapping and every failure is reported at its
// token.
#include "Database.h"

#include "DatabaseTextTokens.h"

#include "Base64.h"
#include "BinaryOutputBuffer.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "MetadataTagType.h"
#include "ImportedTags.h"
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TagDataStateList.h"
#include "TagDatabaseModule.h"
#include "TagFileContent.h"
#include "TagFilesFolder.h"
#include "TextInput.h"
#include "UserDefinedDataTable.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVObjPropertyType.h"

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DatabaseTextTokens;

constexpr int kOpenBracket = '[';
constexpr int kCloseBracket = ']';
constexpr int kSemicolon = ';';

// Base64 characters decoded together: 64 of them give at most 48 bytes.
constexpr unsigned kBase64Block = 64;
constexpr unsigned kBase64BlockBytes = 48;

bool IsStringLiteral(CLogicToken const& token)
{
    return token.Type() == LogicTokenString || token.Type() == LogicTokenWString;
}

// The decoded text of a string literal.
bool DecodeString(CLogicParseContext& context, CLogicToken const& token, std::string& text)
{
    CValue value;
    if (!value.InitialiseFromToken(context, token, token.Type() == LogicTokenWString ? ET_WSTRING : ET_STRING))
        return false;
    value.GetStringValue(text);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBase64Character(int cp)
{
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '+' ||
           cp == '/' || cp == '=';
}

// Bracketed content is read straight from the source, as the lexer would
// split Base64 into tokens: every character up to "]" (or the end) goes to
// take, "]" itself is consumed. Tokens the lexer already read ahead come
// first.
template <typename Take> void ReadBracketed(CLogicParseContext& context, Take&& take)
{
    while (context.GetPushedBackCount() > 0) {
        CParseToken pushed;
        context.GetNextToken(pushed);
        for (char c : pushed.Text()) {
            if (c == kCloseBracket)
                return;
            take(static_cast<unsigned char>(c));
        }
    }
    CTextInput* source = context.GetSource();
    int cp = 0;
    while (source->ReadCodePoint(cp) && cp != kCloseBracket)
        take(cp);
}

// Reads past a record of a type nobody provides: up to and including its
// ";" or to the end of the input.
void SkipRecord(CLogicParseContext& context)
{
    CLogicToken token;
    for (;;) {
        int const type = NextToken(context, token);
        if (type == ParseTokenEOF || type == kSemicolon)
            return;
        if (type == kOpenBracket)
            ReadBracketed(context, [](int) {});
    }
}

// Writes a tag's stored file through the tag-files folder, its messages to
// log; false with the errors it gave in failure.
bool WriteStoredFile(CDatabase& database, std::string const& fullName, std::string const& file,
                     std::vector<uint8_t> const& bytes, COutputLog& log, std::string& failure)
{
    COutputLogToRawList captured;
    bool const written =
        database.GetTagFilesFolder()->WriteTagFile(fullName, file, bytes.data(), bytes.size(), captured);
    for (auto const& entry : captured.GetLogEntries()) {
        if (entry.m_Type != COutputLog::LogTypeError) {
            log.PrintString(entry.m_Text);
            continue;
        }
        log.PrintError("%s", entry.m_Text.c_str());
        failure += (failure.empty() ? "" : "; ") + entry.m_Text;
    }
    return written;
}

// Writes a file entry of the tag's text at once, or, with deferred, adds the
// write there. A write that fails is an error at the entry's name: 952 with
// the reason it gave (a full disk, say), else 864.
template <typename Write>
bool WriteNowOrLater(CLogicParseContext& context, std::string const& tagName, CLogicToken const& name,
                     CDatabaseTag::DeferredEdits* deferred, Write&& write)
{
    if (deferred != nullptr) {
        deferred->push_back([tagName, name, write = std::forward<Write>(write)](CErrorLog& errors) {
            std::string failure;
            if (write(failure))
                return true;
            if (failure.empty())
                errors.LogError(name.Location(), g_TagDatabaseModule, 864, tagName.c_str(), name.Text().c_str());
            else
                errors.LogError(name.Location(), g_TagDatabaseModule, 952, tagName.c_str(), name.Text().c_str(),
                                failure.c_str());
            return false;
        });
        return true;
    }
    std::string failure;
    if (write(failure))
        return true;
    if (failure.empty())
        context.LogTokenError(name, g_TagDatabaseModule, 864, tagName.c_str(), name.Text().c_str());
    else
        context.LogTokenError(name, g_TagDatabaseModule, 952, tagName.c_str(), name.Text().c_str(), failure.c_str());
    return false;
}

} // namespace

// --- Records --------------------------------------------------------------------------------

bool CDatabaseTag::LoadTagName(CLogicParseContext& context, std::string& name)
{
    CLogicToken token;
    NextToken(context, token);
    if (IsName(token)) {
        name = token.Text();
    } else if (IsStringLiteral(token)) {
        if (!DecodeString(context, token, name))
            return false;
    } else {
        context.LogUnexpectedTokenError(token, "Tag Name");
        return false;
    }
    unsigned int const message = TagName::CheckName(name);
    if (message == 854)
        context.LogTokenError(token, g_TagDatabaseModule, message, name.c_str(), TagName::kIllegalCharacters);
    else if (message != 0)
        context.LogTokenError(token, g_TagDatabaseModule, message);
    return message == 0;
}

bool CDatabaseTag::ImportProperties(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                                    TagDataStateList& states, DeferredEdits* deferred)
{
    for (;;) {
        CLogicToken token;
        NextToken(context, token);
        if (!IsName(token)) {
            context.ReplaceToken(std::move(token));
            return true;
        }
        bool ok = false;
        if (token.EqualIdentifier("SavedDataState"))
            ok = LoadDataState(context, states);
        else if (token.EqualIdentifier("UserDefinedTable") ||
                 (token.EqualIdentifier(UserDefinedDataTable::FileExtension) && m_pUserDefinedDataTable != nullptr))
            ok = LoadUserDefinedDataTable(context, token, deferred);
        else if (CMetadataTagFile const* file = GetMetadataTagType()->FindTagFile(token.Text(), version))
            ok = LoadTagFile(context, *file, token, deferred);
        else
            ok = LoadProperty(locale, context, version, token, deferred);
        if (!ok)
            return false;
    }
}

bool CDatabaseTag::LoadProperty(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                                CLogicToken const& name, DeferredEdits* deferred)
{
    if (!ExpectAssign(context))
        return false;
    CLogicToken value;
    NextToken(context, value);
    if (value.Type() == '-' || value.Type() == '+') {
        // A sign may stand apart from its number ("- 5").
        CLogicToken number;
        NextToken(context, number);
        if (number.Type() != LogicTokenInteger && number.Type() != LogicTokenReal) {
            context.LogUnexpectedTokenError(number, "Numeric value");
            return false;
        }
        number.SetText(value.Text() + number.Text());
        value = std::move(number);
    }
    if (name.EqualIdentifier("LocalProperties")) {
        std::string list;
        if (!IsStringLiteral(value)) {
            context.LogUnexpectedTokenError(value, "String");
            return false;
        }
        if (!DecodeString(context, value, list))
            return false;
        std::set<std::string> names;
        size_t start = 0;
        while (start <= list.size()) {
            size_t const comma = std::min(list.find(',', start), list.size());
            if (comma > start)
                names.insert(list.substr(start, comma - start));
            start = comma + 1;
        }
        auto apply = [this, names = std::move(names)](CErrorLog&) {
            m_LocalProperties = names;
            m_LocalPropertiesModifiedState.SetModified();
            return true;
        };
        if (deferred != nullptr)
            deferred->push_back(std::move(apply));
        else
            apply(context);
        return true;
    }
    // The no-save properties (the name, the parent folder) are the tree's
    // own: text never sets them, as it could rename a tag past the checks.
    CZVProperty* property = FindProperty(version, name.Text());
    if (property == nullptr || property->GetPropertyType()->NoSave()) {
        context.LogWarning(name.Location(), g_TagDatabaseModule, 801, name.Text().c_str());
        return true;
    }
    if (deferred == nullptr)
        return property->LoadValue(locale, context, value);
    CValue read;
    if (!property->ReadValue(locale, context, value, read))
        return false;
    deferred->push_back([property, read](CErrorLog& errors) {
        property->SetPropertyValue(read, errors);
        return true;
    });
    return true;
}

bool CDatabaseTag::ParseBase64Content(CLogicParseContext& context, CLogicToken const& intro,
                                      std::vector<uint8_t>& bytes)
{
    std::string kept;
    ReadBracketed(context, [&kept](int cp) {
        if (IsBase64Character(cp))
            kept.push_back(static_cast<char>(cp));
    });
    bytes.clear();
    bytes.reserve(kept.size() / 4 * 3);
    for (size_t at = 0; at < kept.size(); at += kBase64Block) {
        unsigned const length = static_cast<unsigned>(std::min<size_t>(kBase64Block, kept.size() - at));
        unsigned char block[kBase64BlockBytes];
        unsigned decoded = 0;
        if (!CBase64::DecodeBase64(kept.data() + at, length, block, sizeof block, decoded)) {
            context.LogTokenError(intro, g_TagDatabaseModule, 920, intro.Text().c_str());
            return false;
        }
        bytes.insert(bytes.end(), block, block + decoded);
    }
    return true;
}

bool CDatabaseTag::ParseHexContent(CLogicParseContext& context, CLogicToken const& first, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    CLogicToken token = first;
    for (;;) {
        std::string text;
        if (!DecodeString(context, token, text))
            return false;
        if (text.size() % 2 != 0) {
            context.LogUnexpectedTokenError(token, "Hexadecimal digit pairs");
            return false;
        }
        for (size_t i = 0; i < text.size(); i += 2) {
            int const high = HexDigit(text[i]);
            int const low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) {
                context.LogUnexpectedTokenError(token, "Hexadecimal digit pairs");
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
        CLogicToken next;
        NextToken(context, next);
        if (!IsStringLiteral(next)) {
            context.ReplaceToken(std::move(next));
            return true;
        }
        token = std::move(next);
    }
}

namespace {

// Content in either form: "[" and Base64, or string literals of hex pairs.
bool ReadBinaryContent(CLogicParseContext& context, CLogicToken const& name, std::vector<uint8_t>& bytes)
{
    CLogicToken token;
    NextToken(context, token);
    if (token.Type() == kOpenBracket)
        return CDatabaseTag::ParseBase64Content(context, name, bytes);
    if (IsStringLiteral(token))
        return CDatabaseTag::ParseHexContent(context, token, bytes);
    context.LogUnexpectedTokenError(token, "[", "'File Content'");
    return false;
}

} // namespace

bool CDatabaseTag::LoadDataState(CLogicParseContext& context, TagDataStateList& states)
{
    if (!ExpectAssign(context))
        return false;
    CLogicToken token;
    NextToken(context, token);
    uint16_t version = 1;
    std::vector<uint8_t> bytes;
    if (token.Type() == kOpenBracket) {
        CLogicToken number;
        NextToken(context, number);
        std::string const& digits = number.Text();
        bool const whole = number.Type() == LogicTokenInteger && !digits.empty() && digits.size() <= 5 &&
                           digits.find_first_not_of("0123456789") == std::string::npos;
        if (!whole || std::stoul(digits) > 0xFFFF) {
            context.LogUnexpectedTokenError(number, "Version Number");
            return false;
        }
        version = static_cast<uint16_t>(std::stoul(digits));
        CLogicToken name("SavedDataState", token.Location());
        if (!ParseBase64Content(context, name, bytes))
            return false;
    } else if (IsStringLiteral(token)) {
        if (!ParseHexContent(context, token, bytes))
            return false;
    } else {
        context.LogUnexpectedTokenError(token, "[", "String");
        return false;
    }
    states.AddTagDataState(GetFullName(), version, bytes.data(), bytes.size());
    return true;
}

bool CDatabaseTag::LoadUserDefinedDataTable(CLogicParseContext& context, CLogicToken const& name,
                                            DeferredEdits* deferred)
{
    if (m_pUserDefinedDataTable == nullptr) {
        context.LogTokenError(name, g_TagDatabaseModule, 801, name.Text().c_str());
        return false;
    }
    if (!ExpectAssign(context))
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadBinaryContent(context, name, bytes))
        return false;
    // A table that would not load, or whose column defaults do not fit
    // their columns, is refused here, before anything is written: never
    // taken and then found unusable (and moved aside) by its load.
    COutputLogToString reasons;
    CErrorLog checked(&reasons);
    if (!m_pUserDefinedDataTable->CheckTableImage(bytes.data(), bytes.size(), checked)) {
        std::string reason = reasons.GetOutputLog();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        for (char& c : reason)
            if (c == '\n')
                c = ' ';
        context.LogTokenError(name, g_TagDatabaseModule, 952, GetFullName().c_str(), name.Text().c_str(),
                              reason.c_str());
        return false;
    }
    auto write = [this, bytes = std::move(bytes)](std::string& failure) {
        COutputLogNull discard;
        COutputLog& log = m_pDatabase->GetOutputLog() != nullptr ? *m_pDatabase->GetOutputLog() : discard;
        // The table's own file, found through the tag-files folder's mapping.
        if (!WriteStoredFile(*m_pDatabase, GetFullName(), UserDefinedDataTable::FileExtension, bytes, log, failure))
            return false;
        m_pUserDefinedDataTable->InitialiseDataTable(m_pUserDefinedDataTable->GetFilePath(), &log);
        // A text holds the image without check values: the file gets them
        // now, as every file of the table has them.
        m_pUserDefinedDataTable->FlushDataTable(&log, nullptr);
        return true;
    };
    return WriteNowOrLater(context, GetFullName(), name, deferred, std::move(write));
}

bool CDatabaseTag::LoadTagFile(CLogicParseContext& context, CMetadataTagFile const& file, CLogicToken const& name,
                               DeferredEdits* deferred)
{
    if (!ExpectAssign(context))
        return false;
    CLogicToken token;
    NextToken(context, token);
    std::vector<uint8_t> bytes;
    if (token.Type() == kOpenBracket) {
        // The file as it is stored.
        if (!ParseBase64Content(context, name, bytes))
            return false;
    } else if (IsStringLiteral(token)) {
        // The older forms hold the content itself: hex pairs for a binary
        // file, the characters for a text file.
        TagFileContent content;
        if (TagFileCollection::IsText(file)) {
            std::string text;
            for (;;) {
                std::string piece;
                if (!DecodeString(context, token, piece))
                    return false;
                text += piece;
                CLogicToken next;
                NextToken(context, next);
                if (!IsStringLiteral(next)) {
                    context.ReplaceToken(std::move(next));
                    break;
                }
                token = std::move(next);
            }
            content.SetNewContent(text.c_str(), static_cast<unsigned int>(text.size()));
        } else {
            std::vector<uint8_t> data;
            if (!ParseHexContent(context, token, data))
                return false;
            content.SetNewContent(data.data(), static_cast<unsigned int>(data.size()));
        }
        BinaryOutputBuffer stored(BinaryStringLength7Bit);
        content.SaveFileContent(stored);
        std::unique_ptr<unsigned char[]> const data(stored.ToByteArray());
        bytes.assign(data.get(), data.get() + stored.GetTotalDataSize());
    } else {
        context.LogUnexpectedTokenError(token, "[", "'File Content'");
        return false;
    }
    // A database without a working folder (a scratch one for a paste) keeps
    // no files: the content is read and dropped.
    if (m_pDatabase == nullptr || m_pDatabase->GetParameters().m_WorkingFolder.empty())
        return true;
    TagFileCollection::AppendStoredFileCheck(bytes);
    auto write = [this, &file, bytes = std::move(bytes)](std::string& failure) {
        COutputLogNull discard;
        COutputLog& log = m_pDatabase->GetOutputLog() != nullptr ? *m_pDatabase->GetOutputLog() : discard;
        return WriteStoredFile(*m_pDatabase, GetFullName(), file.GetName(), bytes, log, failure);
    };
    if (deferred == nullptr)
        return WriteNowOrLater(context, GetFullName(), name, nullptr, std::move(write));
    // A running tag's text (a client's configuration change): the tag takes
    // the stored file up as a start or a paste does, from the folder, and
    // its run-time tag and linked copies with it, before the change is
    // answered.
    auto writeAndTakeUp = [this, &file, write = std::move(write)](std::string& failure) {
        COutputLogNull discard;
        COutputLog& log = m_pDatabase->GetOutputLog() != nullptr ? *m_pDatabase->GetOutputLog() : discard;
        return write(failure) && TakeUpStoredTagFile(file.GetName(), log);
    };
    return WriteNowOrLater(context, GetFullName(), name, deferred, std::move(writeAndTakeUp));
}

// --- Folder contents --------------------------------------------------------------------------

unsigned int CDatabaseTagFolder::InsertTagCheckingFullTagNameLength(CDatabaseTag* tag, std::string const& nameInText,
                                                                     std::string const& name, CErrorLog& errors)
{
    if (GetFullNameLengthOfThisFolder() + TagName::CountCodePoints(name) > TagName::kMaximumFullNameLength) {
        errors.LogWarning(g_TagDatabaseModule, 918, nameInText.c_str(), TagName::kMaximumFullNameLength);
        return 1;
    }
    if (FindTag(name) != nullptr)
        return 2;
    tag->SetName(name);
    if (!InsertTag(tag)) {
        errors.LogWarning(g_TagDatabaseModule, 918, nameInText.c_str(), TagName::kMaximumFullNameLength);
        return 1;
    }
    return 0;
}

bool CDatabaseTagFolder::InsertTagWithRenameToAvoidNameClash(CDatabaseTag* tag, ImportedTags& imported,
                                                             CErrorLog& errors)
{
    std::string const nameInText = tag->GetName();
    std::string candidate = nameInText;
    for (;;) {
        switch (InsertTagCheckingFullTagNameLength(tag, nameInText, candidate, errors)) {
        case 0:
            tag->UpdateParentFolder(GetFullName());
            imported.AddImportedTag(tag, nameInText);
            return true;
        case 1:
            return false;
        default:
            // A whole configuration names each tag once: a second tag of the
            // same name is a damaged text, not one to rename.
            if (GetDatabase() != nullptr && GetDatabase()->IsReadingWholeText()) {
                errors.LogError(g_TagDatabaseModule, 941, (GetFullName().empty() ? nameInText
                                                           : GetFullName() + "." + nameInText).c_str());
                return false;
            }
            TagName::IncrementName(candidate);
        }
    }
}

bool CDatabaseTagFolder::ImportFolder(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                                      bool isTemplate, ImportedTags& imported, TagDataStateList& states,
                                      std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes)
{
    auto folder = std::make_unique<CDatabaseTagFolder>(GetDatabase(), nullptr);
    folder->PopulateDynamicFieldList(&g_Folder);
    std::string name;
    if (!LoadTagName(context, name))
        return false;
    folder->SetName(name);
    folder->SetTemplateStatus(isTemplate);
    if (!InsertTagWithRenameToAvoidNameClash(folder.get(), imported, context))
        return false;
    CDatabaseTagFolder* const added = folder.release();
    if (!added->ImportProperties(locale, context, version, states))
        return false;
    if (GetDatabase() == nullptr || !GetDatabase()->AreTemplateCopiesDeferred())
        AddNewTagToLinkedFolders(added, newTags, changes);
    if (!CZVObject::ReadTrailingSemicolon(context))
        return false;
    ImportedTags inside(GetDatabase());
    bool const ok =
        added->ImportContents(locale, context, version, "END_FOLDER", inside, states, newTags, changes);
    newTags.push_back(added);
    return ok;
}

bool CDatabaseTagFolder::ImportContents(CZVLocale const& locale, CLogicParseContext& context, unsigned int version,
                                        char const* endKeyword, ImportedTags& imported, TagDataStateList& states,
                                        std::list<CDatabaseTag*>& newTags, LinkedTagChanges& changes)
{
    bool const inTemplate = m_bTemplate || GetParentTemplateFolder() != nullptr;
    for (;;) {
        CLogicToken token;
        int const type = NextToken(context, token);
        if (type == ParseTokenEOF) {
            // A block the text opened and never closed was cut short.
            if (endKeyword[0] == '\0')
                return true;
            context.LogUnexpectedTokenError(token, endKeyword);
            return false;
        }
        if (!IsName(token)) {
            context.LogUnexpectedTokenError(token, "FOLDER", "Tag Type Name");
            return false;
        }
        if (token.EqualIdentifier(endKeyword))
            return true;
        if (token.EqualIdentifier("FOLDER")) {
            if (!ImportFolder(locale, context, version, false, imported, states, newTags, changes))
                return false;
            continue;
        }
        if (token.EqualIdentifier("TEMPLATE_FOLDER")) {
            if (inTemplate) {
                context.LogWarning(token.Location(), g_TagDatabaseModule, 802);
                return false;
            }
            if (!ImportFolder(locale, context, version, true, imported, states, newTags, changes))
                return false;
            continue;
        }
        MetadataTagType const* tagType = GetDatabase()->GetDriverManager().FindCreatableTagType(token.Text());
        // Folders and the root come only as folder blocks.
        if (tagType == nullptr || tagType->IsTypeOf(g_Folder)) {
            context.LogWarning(token.Location(), g_TagDatabaseModule, 850, token.Text().c_str());
            // Noted as the binary loader notes it: a configuration file
            // missing these tags is never taken for the whole one.
            if (tagType == nullptr)
                GetDatabase()->NoteMissingTagType(token.Text());
            SkipRecord(context);
            continue;
        }
        if (inTemplate && (tagType->GetFlags() & MetadataTagType::FlagNotInTemplate) != 0) {
            context.LogWarning(token.Location(), g_TagDatabaseModule, 803,
                               tagType->GetDisplayName(locale).c_str());
            return false;
        }
        auto tag = std::make_unique<CDatabaseTagDriver>(tagType, GetDatabase(), nullptr);
        std::string name;
        if (!LoadTagName(context, name))
            return false;
        tag->SetName(name);
        if (!InsertTagWithRenameToAvoidNameClash(tag.get(), imported, context))
            return false;
        CDatabaseTagDriver* const added = tag.release();
        added->SetObjectType(tagType);
        // Pasted or imported into a running tree, it is a new tag: a name's
        // history is not its own (a whole configuration read keeps them).
        if (!GetDatabase()->IsReadingWholeText())
            added->MarkTakesNewName();
        if (!added->ImportProperties(locale, context, version, states))
            return false;
        added->SetAndConfigureHistoricStorage();
        added->SetupAndConfigureUserDefinedTable();
        if (!GetDatabase()->AreTemplateCopiesDeferred())
            AddNewTagToLinkedFolders(added, newTags, changes);
        if (!CZVObject::ReadTrailingSemicolon(context))
            return false;
        newTags.push_back(added);
    }
}
