#pragma once

// The logging interface of the system and its simple sinks. Every component
// that reports something holds a COutputLog* handed in by its owner (never
// owned by the component) and calls the formatting helpers below; the concrete
// log decides where the messages go. Messages are formatted into fixed
// buffers and cut with "..." instead of allocating, so logging never fails.
//
// Neither the base class nor these sinks lock: a log shared between threads
// must be the locked rotating log file or be protected by its owner.
#include "ZVPlatformExport.h"

#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

class CTextOutput;

class ZVPLATFORM_API COutputLog {
public:
    enum LogType { LogTypeInformation = 0, LogTypeWarning = 1, LogTypeError = 2 };

    // Size of the buffer a formatted message is built in; longer texts are cut
    // to 255 bytes ending in "...".
    static constexpr unsigned MessageBufferSize = 256;

    COutputLog() = default;
    COutputLog(COutputLog const&) = default;
    COutputLog& operator=(COutputLog const&) = default;
    virtual ~COutputLog();

    // Removes whatever the log has collected (sinks that keep nothing ignore it).
    virtual void Clear() = 0;
    // Stores one message. text need not be terminated at length.
    virtual void AppendMessage(LogType type, int code, char const* text, unsigned length) = 0;

    // Information, warning and error messages with code 0.
    void Print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PrintInfoVA(char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void PrintWarning(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PrintWarningVA(char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void PrintError(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PrintErrorVA(char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    // An error message carrying a code.
    void PrintError(int code, char const* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The general form: formats into 256 bytes (cut texts end in "...") and
    // appends the message. A format failing with an encoding error logs nothing.
    void PrintVA(LogType type, int code, char const* fmt, va_list args)
        __attribute__((format(printf, 4, 0)));
    // The whole string as one information message, without a length limit.
    void PrintString(std::string const& text);

    // "<prefix>: <text>" with code 0; the prefix is cut to 206 bytes, the whole
    // message to 255 bytes ending in "...". No prefix (length 0) gives the text alone.
    void PrefixedPrintVA(LogType type, char const* prefix, unsigned prefixLength, char const* fmt,
                         va_list args) __attribute__((format(printf, 5, 0)));
    void PrefixedPrintInfoVA(char const* prefix, unsigned prefixLength, char const* fmt, va_list args)
        __attribute__((format(printf, 4, 0)));
    void PrefixedPrintWarningVA(char const* prefix, unsigned prefixLength, char const* fmt,
                                va_list args) __attribute__((format(printf, 4, 0)));
    void PrefixedPrintErrorVA(char const* prefix, unsigned prefixLength, char const* fmt,
                              va_list args) __attribute__((format(printf, 4, 0)));

    // Hex dump of n bytes as information messages: one line for up to 16 bytes,
    // else a heading line and one line per 16 bytes with the offset.
    void PrintData(char const* title, unsigned n, uint8_t const* bytes);
    // An optional heading, then each LF-separated line of the first length
    // bytes of text with its number from 1 (see PrintLineFromMultilineString).
    void PrintMultilineString(char const* heading, char const* text, unsigned length);
    // One numbered line: TABs expanded to 4 columns (a "." then blanks), CRs
    // dropped; lines longer than 250 columns go out in lettered chunks.
    void PrintLineFromMultilineString(int number, char const* line, unsigned length);
};

// Discards every message.
class ZVPLATFORM_API COutputLogNull : public COutputLog {
public:
    void Clear() override;
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;
};

// Collects the message texts, each followed by "\n" (type and code dropped).
class ZVPLATFORM_API COutputLogToString : public COutputLog {
public:
    COutputLogToString() = default;
    COutputLogToString(COutputLogToString const& other) = default;
    COutputLogToString& operator=(COutputLogToString const& other) = default;

    void Clear() override;
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;

    std::string const& GetOutputLog() const { return m_LogText; }
    // Sets out to the text before the first "\n"; leaves out unchanged when
    // the log holds no "\n".
    void GetFirstLine(std::string& out) const;

private:
    std::string m_LogText;
};

// Writes each message as one line of a text output (not owned; it must
// outlive the log).
class ZVPLATFORM_API COutputLogToTextOutput : public COutputLog {
public:
    explicit COutputLogToTextOutput(CTextOutput& target);

    void Clear() override;
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;

private:
    CTextOutput& m_Target;
};

// Keeps every message {type, code, text} in order, to pass the messages of
// one operation on later (to another log, a text output or a client).
class ZVPLATFORM_API COutputLogToRawList : public COutputLog {
public:
    struct LogEntry {
        LogType m_Type = LogTypeInformation;
        int32_t m_Code = 0;
        std::string m_Text;

        LogEntry() = default;
        LogEntry(LogType type, int32_t code, std::string text)
            : m_Type(type), m_Code(code), m_Text(std::move(text)) {}
    };

    COutputLogToRawList() = default;
    COutputLogToRawList(COutputLogToRawList const& other) = default;
    COutputLogToRawList& operator=(COutputLogToRawList const& other) = default;

    void Clear() override;
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;

    std::list<LogEntry> const& GetLogEntries() const { return m_Entries; }
    // The first entry, null when the list is empty.
    LogEntry const* GetFirstEntry() const;
    // Formats (cut to 255 bytes ending in "...") and inserts an information
    // entry with code 0 before all others.
    void InsertMessageAtFront(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Sends every entry, in order, with its type, code and text to the other log.
    void ForwardOutputLog(COutputLog* log) const;
    // Prints every entry's text as a line of the text output.
    void ForwardOutputLog(CTextOutput* out) const;
    // out = every text followed by "\n".
    void GetConsolidatedOutputLogText(std::string& out) const;
    // Appends every text followed by "\n" to out.
    void AppendLogToString(std::string& out) const;

    // Equal when both hold the same number of entries with, pairwise, the same
    // type, code and text.
    bool operator==(COutputLogToRawList const& other) const;
    bool operator!=(COutputLogToRawList const& other) const { return !(*this == other); }

private:
    std::list<LogEntry> m_Entries;
};
