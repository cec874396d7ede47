#pragma once

// A persistent log: each message becomes one line "<UTC date> <time.mmm>
// <text>" (UTF-8, LF, no byte-order mark) in a numbered set of files
// <folder>/<base>_001.log ... _999.log (numbers wrap after 999). A new file is
// started once the current one passes the maximum file size, and the oldest
// files beyond the maximum count are deleted; both limits follow from one
// total size. Every new or re-opened file starts with the product line, the
// version table and the host information, logged through the log itself.
//
// Finished lines are collected in a write buffer and go to the file in one
// write. COutputLogToFileWithoutCS writes at the end of every message, so the
// file holds each line once the call returns. COutputLogToFile defers the
// information lines: they are written when the buffer fills, when a warning
// or an error is logged (at once, with everything before it), on Flush, when
// the file is closed or rotated, at process exit, and otherwise by a shared
// background thread within FlushDelayMs of the first line buffered. A busy
// log thus costs one write per buffer instead of one per line.
//
// COutputLogToFileWithoutCS is for one thread at a time. COutputLogToFile
// holds a recursive lock around AppendMessage, PrintRaw, Flush, Open,
// OpenAtLocation and CloseFile, so many threads may log (the background
// writer among them), and the messages that opening and rotation log through
// the same object re-enter it safely.
//
// When no file can be opened, messages are lost; each later message tries to
// open the set again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OutputLog.h"
#include "ZVCriticalSection.h"
#include "ZVFilePath.h"
#include "ZVFileUnix.h"
#include "ZVPlatformExport.h"

class ZVPLATFORM_API COutputLogToFileWithoutCS : public COutputLog {
public:
    struct LogFile {
        // 1..999.
        unsigned long m_nNumber = 0;
        // Bytes of counted (time-stamped) lines, or the size on disk for a
        // file found when the set was opened.
        unsigned long m_nSize = 0;
    };

    // Total of the set without an explicit total: 8 files of 4 MiB.
    static constexpr long long DefaultTotalSize = 33554432;
    // Totals below this are raised to it.
    static constexpr long long MinimumTotalSize = 102400;
    static constexpr unsigned LineBufferSize = 512;
    // Finished lines waiting for their write.
    static constexpr unsigned WriteBufferSize = 65536;
    static constexpr unsigned long MaximumFileNumber = 999;

    COutputLogToFileWithoutCS();
    explicit COutputLogToFileWithoutCS(long long totalSize);
    // Closes the current file ("Closing file").
    ~COutputLogToFileWithoutCS() override;
    COutputLogToFileWithoutCS(COutputLogToFileWithoutCS const&) = delete;
    COutputLogToFileWithoutCS& operator=(COutputLogToFileWithoutCS const&) = delete;

    // Does nothing: the files are never cleared.
    void Clear() override;
    // Writes one counted line (type and code are not written), opening the
    // set first when no file is open and starting a new file afterwards when
    // the current one has passed the maximum size.
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;
    // Writes the text and a LF as they are: no timestamp, not counted.
    virtual void PrintRaw(char const* text);
    // Writes the buffered lines to the file now.
    void Flush();

    // The size rule: total raised to at least MinimumTotalSize; files of
    // 4 MiB, halved while the total holds 3 files or fewer.
    void SetMaximumFileSizeCountFromTotalSize(long long total);
    unsigned int GetMaximumFileCount() const { return m_nMaximumFileCount; }
    unsigned int GetMaximumFileSize() const { return m_nMaximumFileSize; }

    // The per-user folder name (used when no folder is set) and the base name,
    // whose unsafe characters are replaced.
    void SetLogfileName(char const* folderName, char const* baseName);
    // Sets the folder and the base name (unsafe characters replaced), then Open.
    bool OpenAtLocation(CZVFilePath const& folder, std::string const& baseName);
    // True at once when a file is open. Otherwise rebuilds the set from the
    // folder (erasing files that match the pattern but are no valid numbered
    // log files) and continues the newest file, or starts a new one when
    // there is none or the newest is over three quarters full.
    bool Open();
    // Creates the per-user log folder named by the folder name and makes it
    // the folder.
    bool InitialiseDefaultWorkingDirectory();
    // CloseCurrentFile(false).
    void CloseFile();
    // When a file is open: the raw line "Closing file (file reached size
    // limit )" or "Closing file", then closes it.
    void CloseCurrentFile(bool sizeLimit);
    bool IsFileOpen() const { return m_File.IsFileOpen(); }
    // Why the last Open (or rotation) found no file to write: "'<file>':
    // <reason>"; empty when the folder itself was the cause or none failed.
    std::string const& GetOpenFailure() const { return m_OpenFailure; }

    // "<folder>/<base>_nnn.log".
    void GetGeneralLogFileName(std::string& out) const;
    // "<base>_*.log": matches every file of the set inside the folder.
    void GetLogFileWildCard(std::string& out) const;
    // The folder plus "<base>_<number as 3 digits>.log".
    void GetLogFilePath(CZVFilePath& out, unsigned long number) const;
    // True when the text after the last "_" is exactly three digits giving
    // 1..999 followed by "."; number is that number (0 when not read).
    static bool ValidateLogFileName(char const* name, unsigned long& number);
    // Sets the base name; each of < > : " / \ | ? * becomes "%" and its code
    // in upper-case hexadecimal (":" -> "%3A").
    void SetLogFileNameReplacingInvalidCharacters(char const* name);

    CZVFilePath const& GetFolder() const { return m_Folder; }
    std::string const& GetBaseName() const { return m_BaseName; }
    // The set, oldest first.
    std::vector<LogFile> const& GetLogFiles() const { return m_Files; }

    // Steps of Open and of rotation.
    bool OpenNewFile();
    bool OpenLastFile();
    // Keeps why the file at path did not open (GetOpenFailure); false.
    bool NoteOpenFailure(CZVFilePath const& path);
    void DeleteOldFiles();
    // The product line, the version table and the host information, each as
    // an information message of this log.
    void PrintProductTelemetry();

    // The line writer: text is decoded as UTF-8 (malformed bytes become
    // U+FFFD) into the line buffer, which is flushed whenever the next code
    // point would fill it. count adds the written bytes to the newest file's
    // size. False when a flush failed (the rest of the text is dropped).
    bool WriteText(char const* text, unsigned length, bool count);
    bool WriteNewLine(bool count);
    // One write of the buffer; the buffer is empty afterwards.
    bool FlushCurrentLine(bool count);
    // Writes nothing: the files have no byte-order mark.
    bool WriteByteOrderMark();

protected:
    // With deferred writes, information lines stay in the write buffer until
    // it fills or Flush; OnLinesBuffered is called when the buffer receives
    // its first line.
    void SetDeferredWrites(bool defer) { m_bDeferWrites = defer; }
    virtual void OnLinesBuffered() {}

private:
    bool AppendToLineBuffer(char const* bytes, unsigned n, bool count);
    // One write of the write buffer; the buffer is empty afterwards.
    bool WriteBufferedLines();
    // After a message or raw line: writes the buffer unless the line may wait.
    void EndOfLine(bool mayWait, bool bufferWasEmpty);
    // "<UTC date> <time.mmm> " of t into text (32 bytes); the date and time
    // up to the second are formatted once per second.
    unsigned FormatTimestamp(long long t, char* text);

    unsigned int m_nMaximumFileCount;
    unsigned int m_nMaximumFileSize;
    std::string m_FolderName;
    CZVFilePath m_Folder;
    std::string m_BaseName;
    std::vector<LogFile> m_Files;
    std::string m_OpenFailure;
    ZVFileUnix m_File;
    char m_LineBuffer[LineBufferSize];
    uint32_t m_nLineLength;
    std::unique_ptr<char[]> m_pWriteBuffer;
    uint32_t m_nWriteLength = 0;
    bool m_bDeferWrites = false;
    // The second (in timestamp units / 10^7) whose text is cached.
    long long m_StampSecond = -1;
    char m_StampPrefix[32] = {};
    unsigned m_nStampPrefixLength = 0;
};

class ZVPLATFORM_API COutputLogToFile : public COutputLogToFileWithoutCS {
public:
    // Longest time an information line waits in the buffer of an idle log.
    static constexpr int FlushDelayMs = 20;

    COutputLogToFile();
    explicit COutputLogToFile(long long totalSize);
    ~COutputLogToFile() override;

    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;
    void PrintRaw(char const* text) override;
    // Writes the buffered lines now.
    void Flush();
    // Writes the buffered lines of every log of the process now (for a
    // reader of the files in this process, such as a test).
    static void FlushAllFiles();
    bool OpenAtLocation(CZVFilePath const& folder, std::string const& baseName);
    bool Open();
    void CloseFile();

protected:
    void OnLinesBuffered() override;

private:
    CZVCriticalSection m_Lock;
};
