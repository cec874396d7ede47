// The text configuration: the "TagDatabase" block a configuration file,
// a restore or an export holds, and the legacy "TagDB" block of old pastes.
#include "Database.h"

#include "ConfigurationLock.h"
#include "DatabaseTextTokens.h"
#include "ImportedTags.h"
#include "LinkedTagChanges.h"
#include "LogicParseContext.h"
#include "OutputLog.h"
#include "TagDataStateList.h"
#include "TagDatabaseModule.h"
#include "TextInputFile.h"
#include "ZVFilePath.h"
#include "ZVRegularFile.h"
#include "ZVLocale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>

using namespace DatabaseTextTokens;

namespace {

// The parse errors of a text configuration go to the database's log; the
// first is kept as well, so that whoever loaded the file can say where it
// failed (its location names the file and the line).
class TextConfigurationParseLog : public COutputLog {
public:
    explicit TextConfigurationParseLog(COutputLog& log) : m_Log(log) {}
    void Clear() override {}
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override
    {
        if (type == LogTypeError && m_FirstError.empty())
            m_FirstError.assign(text, length);
        m_Log.AppendMessage(type, code, text, length);
    }
    std::string const& GetFirstError() const { return m_FirstError; }

private:
    COutputLog& m_Log;
    std::string m_FirstError;
};

}  // namespace

bool CDatabase::LoadVersion(CLogicParseContext& context)
{
    CLogicToken token;
    NextToken(context, token);
    if (!IsName(token) || !token.EqualIdentifier("VERSION")) {
        context.ReplaceToken(std::move(token));
        return true;
    }
    if (!ExpectAssign(context))
        return false;
    CLogicToken number;
    NextToken(context, number);
    // The digits before any radix mark, read as a decimal number.
    std::string const digits = number.Text().substr(0, number.Text().find('#'));
    if (number.Type() != LogicTokenInteger || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        context.LogUnexpectedTokenError(number, "IntegerValue");
        return false;
    }
    // Anything longer than the largest version is out of range anyway.
    unsigned int const version = digits.size() > 9 ? 0xFFFFFFFFu : static_cast<unsigned int>(std::stoul(digits));
    if (version < kOldestTextVersion || version > kDatabaseVersion) {
        context.LogTokenError(number, g_TagDatabaseModule, 856, version);
        return false;
    }
    m_ConfigurationVersion = version;
    return true;
}

bool CDatabase::ImportDatabaseFromParseContext(CZVLocale const& locale, CLogicParseContext& context,
                                               TagDataStateList& states)
{
    m_bTextConfigurationEmpty = false;
    CLogicToken token;
    if (NextToken(context, token) == ParseTokenEOF) {
        // An empty text is an empty database.
        m_bTextConfigurationEmpty = true;
        m_ConfigurationVersion = kDatabaseVersion;
        BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
        return true;
    }
    if (!IsName(token) || !token.EqualIdentifier("TagDatabase")) {
        context.LogUnexpectedTokenError(token, "TagDatabase");
        return false;
    }
    if (!LoadVersion(context))
        return false;
    unsigned int const version = m_ConfigurationVersion;
    if (!ImportProperties(locale, context, version, states) || !CZVObject::ReadTrailingSemicolon(context))
        return false;
    ImportedTags imported(this);
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;
    m_bReadingWholeText = true;
    bool const ok =
        ImportContents(locale, context, version, "End_TagDatabase", imported, states, newTags, changes);
    m_bReadingWholeText = false;
    UpdateParentFolder(std::string());
    LinkFoldersToTemplates(false);
    BuildTagConfigurationAndData(kDatabaseVersion, m_MemoryLayoutCache);
    BuildLoadedTagsBelow(*this);
    return ok;
}

bool CDatabase::LoadLegacyTagDatabaseFromParseContext(CZVLocale const& locale, CLogicParseContext& context,
                                                      unsigned int version)
{
    m_ConfigurationVersion = version;
    CLogicToken token;
    NextToken(context, token);
    if (!IsName(token) || !token.EqualIdentifier("TagDB")) {
        context.LogUnexpectedTokenError(token, "TagDB");
        return false;
    }
    for (int skipped = 0; skipped < 3; ++skipped)
        NextToken(context, token);
    // The saved states of a legacy block are not kept.
    TagDataStateList states;
    if (!ImportProperties(locale, context, version, states) || !CZVObject::ReadTrailingSemicolon(context))
        return false;
    ImportedTags imported(this);
    std::list<CDatabaseTag*> newTags;
    LinkedTagChanges changes;
    return ImportContents(locale, context, version, "End_TagDB", imported, states, newTags, changes);
}

unsigned int CDatabase::LoadConfigurationFromTextFile(CZVFilePath const& path)
{
    m_ConfigurationReadError.clear();
    m_MissingTagTypes.clear();
    TextInputFile input;
    if (!input.OpenFile(path)) {
        // A file that is there but cannot be read is no missing file.
        int const fd = ZVRegularFile::Open(path.GetPath().c_str(), O_RDONLY);
        int const error = fd < 0 ? errno : EIO;
        if (fd >= 0)
            ::close(fd);
        if (error != ENOENT) {
            m_ConfigurationReadError = ZVRegularFile::ErrorText(error);
            m_State = StateFileUnreadable;
            LogOrNull().PrintError("...configuration file cannot be read: %s", m_ConfigurationReadError.c_str());
            return LoadUnreadable;
        }
        m_State = StateFileNotFound;
        PrintLog("...configuration file not found");
        return LoadNotFound;
    }
    ClearConfiguration();
    TextConfigurationParseLog parseLog(LogOrNull());
    CLogicParseContext context(&input, &parseLog);
    // The run-time data file, not the states in the text, gives the
    // run-time tags their state at start.
    TagDataStateList states;
    if (!ImportDatabaseFromParseContext(CZVLocale(), context, states)) {
        // A configuration that did not read whole never runs.
        ClearConfiguration();
        m_State = StateFileNotValid;
        PrintLog("...configuration file exists, but was not in the correct format.");
        std::string source;
        input.GetName(source);
        m_ConfigurationReadError = parseLog.GetFirstError().empty() ? "'" + source + "' does not parse"
                                                                    : parseLog.GetFirstError();
        LogSimpleEvent(kEventSeverity, kEventCategory, g_TagDatabaseModule, 924, source.c_str());
        return 1;
    }
    if (!m_MissingTagTypes.empty())
        return RefuseLoadForMissingTagTypes();
    PrintLog("...configuration loaded.");
    return 2;
}
