#pragma once

// The error and warning collector that every operation which can fail on user
// data takes as an argument. It formats message `id` of a library's module in
// the log's language with printf arguments, optionally after a location
// ("Main(12,5-9): error 101: Found 'x' when expecting ';'."), hands the line
// to a COutputLog and counts errors and warnings; callers judge success by
// GetErrorCount() == 0 afterwards.
//
// An error log takes no lock: it belongs to one operation on one thread.

#include "ErrorLocation.h"
#include "ZVLibExport.h"

#include "OutputLog.h"

#include <cstdarg>

class CZVLocale;
class CZVModule;

class ZVLIB_API CErrorLog {
public:
    // Messages in the process-wide default language (GetErrorLocale()), or in
    // the given locale, which is not copied: it must outlive the log. The
    // output log is not owned.
    explicit CErrorLog(COutputLog* output);
    CErrorLog(CZVLocale const& locale, COutputLog* output);
    CErrorLog(CErrorLog const& other) = default;
    CErrorLog& operator=(CErrorLog const& other) = default;
    virtual ~CErrorLog();

    // Message id of module formatted with the arguments (cut to 511 bytes,
    // ending in "..." when cut), without location, as an error; as a warning
    // when errors are downgraded.
    void LogError(CZVModule const& module, unsigned int id, ...);
    void LogErrorVA(CZVModule const& module, unsigned int id, va_list args);
    void LogWarning(CZVModule const& module, unsigned int id, ...);
    void LogWarningVA(CZVModule const& module, unsigned int id, va_list args);
    // An information message; counts nothing.
    void LogInformation(CZVModule const& module, unsigned int id, ...);

    // The same after the location: "<where>: error <id>: <text>", or
    // "Error <id>: <text>" when the location prints nothing.
    void LogError(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...);
    void LogWarning(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...);
    void LogInformation(ErrorLocation const& where, CZVModule const& module, unsigned int id, ...);
    // The general located form; type is a COutputLog::LogType value (0, 1, 2).
    void LogVA(int type, ErrorLocation const& where, CZVModule const& module, unsigned int id,
               va_list args);

    // Message id of module in the log's language, cut to size - 1 bytes;
    // "Resource string with id <id> not found!" when it is missing. Returns buffer.
    char* GetResourceString(CZVModule const& module, unsigned int id, char* buffer, unsigned int size) const;

    // Appends every entry of the list unchanged to this log's output, counting
    // its errors and warnings.
    void PropagateErrorsFromOutputLog(COutputLogToRawList const& list);
    // Adds the other log's error and warning counts to this log's.
    void PropagateErrorAndWarningCount(CErrorLog const& other);

    unsigned int GetErrorCount() const { return m_ErrorCount; }
    unsigned int GetWarningCount() const { return m_WarningCount; }
    COutputLog* GetOutputLog() { return m_pOutputLog; }
    CZVLocale const& GetLocale() const { return *m_pLocale; }

    // When set, LogError logs warnings instead of errors. Set by owners that
    // need warnings-only reporting; false at construction.
    void SetDowngradeErrorsToWarnings(bool downgrade) { m_bDowngradeErrorsToWarnings = downgrade; }
    bool GetDowngradeErrorsToWarnings() const { return m_bDowngradeErrorsToWarnings; }

    // The process-wide default language of error messages ("en-US"), created
    // when the library is loaded.
    static CZVLocale const& GetErrorLocale();

    static CZVLocale m_ErrorLocale;

protected:
    void ResetCounts()
    {
        m_ErrorCount = 0;
        m_WarningCount = 0;
    }
    void SetOutputLog(COutputLog* output) { m_pOutputLog = output; }

private:
    void LogUnlocated(int type, CZVModule const& module, unsigned int id, va_list args);
    void Count(int type);

    CZVLocale const* m_pLocale;
    COutputLog* m_pOutputLog;
    bool m_bDowngradeErrorsToWarnings;
    unsigned int m_ErrorCount;
    unsigned int m_WarningCount;
};

// Keeps the messages as a list of {type, code, text} entries.
class ZVLIB_API CErrorLogToMessageList : public CErrorLog {
public:
    CErrorLogToMessageList();
    explicit CErrorLogToMessageList(CZVLocale const& locale);
    // Copies locale, counts and entries; the copy collects into its own list.
    CErrorLogToMessageList(CErrorLogToMessageList const& other);
    CErrorLogToMessageList& operator=(CErrorLogToMessageList const&) = delete;

    // Empties the list and zeroes both counts.
    void Clear();
    // The first entry, null when the list is empty.
    COutputLogToRawList::LogEntry const* GetFirstMessage() const { return m_List.GetFirstEntry(); }
    COutputLogToRawList const& GetOutputLogToRawList() const { return m_List; }

private:
    COutputLogToRawList m_List;
};

// Keeps the message texts in one string, each followed by "\n".
class ZVLIB_API CErrorLogToString : public CErrorLog {
public:
    CErrorLogToString();
    explicit CErrorLogToString(CZVLocale const& locale);
    // Copies the locale, the collected text and the counts.
    CErrorLogToString(CErrorLogToString const& other);
    CErrorLogToString& operator=(CErrorLogToString const&) = delete;

    // Empties the string and zeroes both counts.
    void ClearErrorLog();
    std::string const& GetErrorLog() const { return m_String.GetOutputLog(); }

private:
    COutputLogToString m_String;
};

// Drops the messages but keeps counting them.
class ZVLIB_API CErrorLogToNull : public CErrorLog {
public:
    CErrorLogToNull();
    // A fresh log: default locale, zero counts.
    CErrorLogToNull(CErrorLogToNull const& other);
    CErrorLogToNull& operator=(CErrorLogToNull const&) = delete;

private:
    COutputLogNull m_Null;
};
