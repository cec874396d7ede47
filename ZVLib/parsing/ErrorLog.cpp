/*
 * Formats messages from module resources, counts errors and warnings, and hands each finished text
 * to an output log. Messages without a location go through LogUnlocated as plain text; located
 * ones go through LogVA, which builds location, prefix and message in one buffer. Counting does
 * not depend on an output log being set. The classes at the end own their output object and pass
 * its address to the base.
 */
#include "ErrorLog.h"

#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVString.h"

#include <cstring>

namespace {

// An unlocated message is formatted into this many bytes.
constexpr unsigned MessageBufferSize = 512;
// A located message line is built in this many bytes.
constexpr unsigned LineBufferSize = 1024;
// A location may take at most this much of the line, so that the "error %u:"
// prefix and the message still find room after a very long location.
constexpr unsigned MaxLocationLength = LineBufferSize - 256;

// Any type other than error or warning is treated as information, which matches Count, where such
// types raise neither counter.
COutputLog::LogType ToLogType(int type)
{
    switch (type) {
    case COutputLog::LogTypeError:
        return COutputLog::LogTypeError;
    case COutputLog::LogTypeWarning:
        return COutputLog::LogTypeWarning;
    default:
        return COutputLog::LogTypeInformation;
    }
}

// Length of the formatted text at buf; an encoding error leaves no usable
// text, so the message is logged with an empty text (its id still tells it).
unsigned FormattedLength(unsigned result, char* buf, unsigned size)
{
    if (result == ZV_SPRINTF_ENCODING_ERROR) {
        buf[0] = 0;
        return 0;
    }
    return static_cast<unsigned>(strnlen(buf, size));
}

} // namespace

CErrorLog::CErrorLog(COutputLog* output) : CErrorLog(m_ErrorLocale, output) {}

// Only the addresses of the locale and the output log are kept, so both must outlive this object.
CErrorLog::CErrorLog(CZVLocale const& locale, COutputLog* output)
    : m_pLocale(&locale),
      m_pOutputLog(output),
      m_bDowngradeErrorsToWarnings(false),
      m_ErrorCount(0),
      m_WarningCount(0)
{
}

CErrorLog::~CErrorLog() = default;

CZVLocale const& CErrorLog::GetErrorLocale() { return m_ErrorLocale; }

void CErrorLog::Count(int type)
{
    if (type == COutputLog::LogTypeError)
        ++m_ErrorCount;
    else if (type == COutputLog::LogTypeWarning)
        ++m_WarningCount;
}

void CErrorLog::LogUnlocated(int type, CZVModule const& module, unsigned int id, va_list args)
{
    char buffer[MessageBufferSize];
    buffer[0] = 0;
    unsigned const result = module.FormatResourceStringVA(*m_pLocale, buffer, sizeof buffer, id, args);
    unsigned const length = FormattedLength(result, buffer, sizeof buffer);
    // Counted even when there is no output log, so the totals still tell whether anything failed.
    Count(type);
    if (m_pOutputLog)
        m_pOutputLog->AppendMessage(ToLogType(type), static_cast<int>(id), buffer, length);
}

void CErrorLog::LogError(CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogErrorVA(module, id, args);
    va_end(args);
}

void CErrorLog::LogErrorVA(CZVModule const& module, unsigned int id, va_list args)
{
    // The type is changed before counting, so a downgraded error raises the warning count and
    // leaves the error count alone.
    LogUnlocated(m_bDowngradeErrorsToWarnings ? COutputLog::LogTypeWarning : COutputLog::LogTypeError, module,
                 id, args);
}

void CErrorLog::LogWarning(CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogWarningVA(module, id, args);
    va_end(args);
}

void CErrorLog::LogWarningVA(CZVModule const& module, unsigned int id, va_list args)
{
    LogUnlocated(COutputLog::LogTypeWarning, module, id, args);
}

void CErrorLog::LogInformation(CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogUnlocated(COutputLog::LogTypeInformation, module, id, args);
    va_end(args);
}

void CErrorLog::LogError(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    // The same downgrade as in LogErrorVA; here it also selects the "warning" prefix.
    LogVA(m_bDowngradeErrorsToWarnings ? COutputLog::LogTypeWarning : COutputLog::LogTypeError, where, module,
          id, args);
    va_end(args);
}

void CErrorLog::LogWarning(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogVA(COutputLog::LogTypeWarning, where, module, id, args);
    va_end(args);
}

void CErrorLog::LogInformation(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...)
{
    va_list args;
    va_start(args, id);
    LogVA(COutputLog::LogTypeInformation, where, module, id, args);
    va_end(args);
}

void CErrorLog::LogVA(int type, ErrorLocation const& where, CZVModule const& module, unsigned int id,
                      va_list args)
{
    char buffer[LineBufferSize];
    buffer[0] = 0;
    unsigned length = where.PrintLocation(buffer, sizeof buffer);
    // Trust the buffer over the returned length, and keep room for the message.
    unsigned const printed = static_cast<unsigned>(strnlen(buffer, sizeof buffer));
    if (length > printed)
        length = printed;
    // The limit is 1024 - 256 = 768 bytes. The longest prefix, ": warning 4294967295:", takes 21
    // and the blank one more, which leaves at least 234 bytes for the message and its terminating
    // zero.
    if (length > MaxLocationLength) {
        length = MaxLocationLength;
        // Cut before a character, not inside one.
        while (length > 0 && (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80)
            --length;
    }
    buffer[length] = 0;

    char const* prefix = nullptr;
    // The prefix continues a location in lower case, as in "Main(12,5-9): error 101: text", or
    // opens the line with a capital, as in "Error 101: text". CCodeAnnotations looks for the
    // lower-case words.
    switch (ToLogType(type)) {
    case COutputLog::LogTypeError:
        prefix = length > 0 ? ": error %u:" : "Error %u:";
        break;
    case COutputLog::LogTypeWarning:
        prefix = length > 0 ? ": warning %u:" : "Warning %u:";
        break;
    // Information carries no word or number; after a location only a colon follows, as in
    // "Main(12,5-9): text".
    case COutputLog::LogTypeInformation:
        break;
    }
    if (prefix)
        length += FormattedLength(zv_sprintf(buffer + length, sizeof buffer - length, prefix, id), buffer + length,
                                  sizeof buffer - length);
    else if (length > 0)
        buffer[length++] = ':';
    buffer[length++] = ' ';
    buffer[length] = 0;
    Count(type);

    // The message is formatted straight behind the prefix, so the output log receives one complete
    // line; a message that is too long is limited by the bytes left.
    unsigned const result = module.FormatResourceStringVA(*m_pLocale, buffer + length, sizeof buffer - length, id, args);
    length += FormattedLength(result, buffer + length, sizeof buffer - length);
    if (m_pOutputLog)
        m_pOutputLog->AppendMessage(ToLogType(type), static_cast<int>(id), buffer, length);
}

char* CErrorLog::GetResourceString(CZVModule const& module, unsigned int id, char* buffer, unsigned int size) const
{
    // A result of 0 counts as not found, and the buffer then gets a replacement text naming the
    // id, so callers have something to show.
    if (module.LoadResourceString(*m_pLocale, id, buffer, size) == 0)
        zv_sprintf(buffer, size, "Resource string with id %u not found!", id);
    return buffer;
}

void CErrorLog::PropagateErrorsFromOutputLog(COutputLogToRawList const& list)
{
    // Entries keep their recorded type and text: no prefix is added again, and the downgrade flag
    // is not applied to them.
    for (COutputLogToRawList::LogEntry const& entry : list.GetLogEntries()) {
        Count(entry.m_Type);
        if (m_pOutputLog)
            m_pOutputLog->AppendMessage(entry.m_Type, entry.m_Code, entry.m_Text.data(),
                                        static_cast<unsigned>(entry.m_Text.size()));
    }
}

void CErrorLog::PropagateErrorAndWarningCount(CErrorLog const& other)
{
    // Adds the totals only; no messages are passed on.
    m_ErrorCount += other.m_ErrorCount;
    m_WarningCount += other.m_WarningCount;
}

// --- Sinks ----------------------------------------------------------------------

CErrorLogToMessageList::CErrorLogToMessageList() : CErrorLog(&m_List) {}

// The base is constructed before m_List, so its constructor may store this address but must not
// use the list yet.
CErrorLogToMessageList::CErrorLogToMessageList(CZVLocale const& locale) : CErrorLog(locale, &m_List) {}

CErrorLogToMessageList::CErrorLogToMessageList(CErrorLogToMessageList const& other)
    : CErrorLog(other), m_List(other.m_List)
{
    // Points the copy at its own list, so that its messages cannot end up in the list of the
    // object it was copied from.
    SetOutputLog(&m_List);
}

void CErrorLogToMessageList::Clear()
{
    // Messages and counts are reset together, so the totals keep matching the list.
    m_List.Clear();
    ResetCounts();
}

CErrorLogToString::CErrorLogToString() : CErrorLog(&m_String) {}

CErrorLogToString::CErrorLogToString(CZVLocale const& locale) : CErrorLog(locale, &m_String) {}

CErrorLogToString::CErrorLogToString(CErrorLogToString const& other)
    : CErrorLog(other.GetLocale(), &m_String), m_String(other.m_String)
{
    // The base was built fresh with both counts at 0, so adding the other log's totals makes them
    // equal to those that belong to the copied text.
    PropagateErrorAndWarningCount(other);
}

void CErrorLogToString::ClearErrorLog()
{
    m_String.Clear();
    ResetCounts();
}

// Errors and warnings are still counted, so this log can serve callers that need only the totals.
CErrorLogToNull::CErrorLogToNull() : CErrorLog(&m_Null) {}

// The copy takes nothing from its source: it starts with zero counts and the default locale.
CErrorLogToNull::CErrorLogToNull(CErrorLogToNull const&) : CErrorLogToNull() {}
