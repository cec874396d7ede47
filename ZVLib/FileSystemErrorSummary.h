#pragma once

// Counts file-system errors by error number (errno values) for a status
// report, e.g. "Access Denied (2), Disk Full". Written by the threads that
// work on files and read by the threads that build reports: every member takes
// the summary's recursive lock.
#include <map>

#include "ZVCriticalSection.h"
#include "ZVLibExport.h"

class CTextOutput;

class ZVLIB_API FileSystemErrorSummary {
public:
    FileSystemErrorSummary();
    FileSystemErrorSummary(FileSystemErrorSummary const&) = delete;
    FileSystemErrorSummary& operator=(FileSystemErrorSummary const&) = delete;

    // Counts one occurrence of errorNumber.
    void AddFileSystemError(int errorNumber);
    bool HasFileSystemErrors() const;
    // The counted errors in ascending error-number order, separated by ", ",
    // each followed by " (n)" when it occurred more than once. Nothing when
    // no error was counted.
    void GetFileSystemErrorSummary(CTextOutput& out) const;
    // The same for a caller that already holds the lock.
    void GetFileSystemErrorSummaryNoCS(CTextOutput& out) const;

    // The short text of an error number ("Access Denied", "Disk Full", ... or
    // "Error <n>") into buffer of size bytes; returns the text length.
    static int GetErrorTypeText(int errorNumber, char* buffer, unsigned int size);

protected:
    // Error number -> occurrences.
    std::map<int, int> m_ErrorCounts;
    mutable CZVCriticalSection m_Lock;
};
