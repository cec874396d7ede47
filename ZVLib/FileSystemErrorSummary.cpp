/*
 * Tallies file-system failures in an ordered map from errno value to occurrences and renders the
 * tally as one run of text. Recording, testing and reporting each hold m_Lock while they touch the
 * map. The formatting sits in the NoCS variant, so a derived summary can enter the lock once and
 * append its own text to the same report.
 */
#include "FileSystemErrorSummary.h"

#include <cstring>

#include "TextOutput.h"
#include "ZVScopedLock.h"
#include "ZVString.h"


FileSystemErrorSummary::FileSystemErrorSummary() = default;

void FileSystemErrorSummary::AddFileSystemError(int errorNumber)
{
    CZVScopedLock lock(m_Lock);
    // operator[] starts an unseen number at 0, so every stored count is at least 1 and an empty
    // map means no errors.
    ++m_ErrorCounts[errorNumber];
}

bool FileSystemErrorSummary::HasFileSystemErrors() const
{
    CZVScopedLock lock(m_Lock);
    return !m_ErrorCounts.empty();
}

void FileSystemErrorSummary::GetFileSystemErrorSummary(CTextOutput& out) const
{
    CZVScopedLock lock(m_Lock);
    GetFileSystemErrorSummaryNoCS(out);
}

void FileSystemErrorSummary::GetFileSystemErrorSummaryNoCS(CTextOutput& out) const
{
    bool first = true;
    for (auto const& [errorNumber, count] : m_ErrorCounts) {
        if (!first)
            out.WriteString(", ", 2);
        first = false;
        char text[32];
        int length = GetErrorTypeText(errorNumber, text, sizeof text);
        out.WriteString(text, static_cast<unsigned>(length));
        // Counts are kept per number, not per text: one error 1 and two errors 13 print "Access
        // Denied, Access Denied (2)".
        if (count > 1) {
            char times[24];
            unsigned n = zv_sprintf(times, sizeof times, " (%d)", count);
            out.WriteString(times, n);
        }
    }
}

int FileSystemErrorSummary::GetErrorTypeText(int errorNumber, char* buffer, unsigned int size)
{
    switch (errorNumber) {
    case 1:    // EPERM
    case 13:   // EACCES
    case 30:   // EROFS
        zv_sprintf(buffer, size, "Access Denied");
        break;
    case 2:    // ENOENT
        zv_sprintf(buffer, size, "No File/Directory");
        break;
    case 27:   // EFBIG
        zv_sprintf(buffer, size, "File too Big");
        break;
    case 28:   // ENOSPC
        zv_sprintf(buffer, size, "Disk Full");
        break;
    default:
        zv_sprintf(buffer, size, "Error %d", errorNumber);
        break;
    }
    // The length of what the buffer holds, also when the text was cut.
    return static_cast<int>(std::strlen(buffer));
}
