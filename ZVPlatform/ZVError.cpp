/*
 * Turns error numbers into text for CZVError and for direct callers. Every path ends in the
 * ZVFormatMessage overload without a locale, which cuts the text to the caller's buffer.
 */
#include "ZVError.h"

#include "ZVRegularFile.h"
#include "ZVString.h"

#include <cstring>

namespace {

// Thread-safe text of an error number (GNU strerror_r, which returns either
// its buffer or a static string).
char const* ErrorText(int err, char* scratch, size_t size)
{
    // Handled first because this value has its own text here instead of one from the C library.
    if (err == ZVRegularFile::NotARegularFile)
        return "it is not a regular file";
    return strerror_r(err, scratch, size);
}

} // namespace

unsigned ZVFormatMessage(int err, char* buf, unsigned size)
{
    if (size == 0)
        return 0;
    char scratch[256];
    // Use the returned pointer, not scratch, which may be left unwritten.
    char const* const text = ErrorText(err, scratch, sizeof scratch);
    zv_strcpy(buf, size, text);
    return static_cast<unsigned>(strlen(buf));
}

unsigned ZVFormatMessage(CZVLocale const*, int err, char* buf, unsigned size)
{
    return ZVFormatMessage(err, buf, size);
}

char* CZVError::GetLastErrorString(char* buf, unsigned size) const
{
    ZVFormatMessage(m_lastError, buf, size);
    return buf;
}

void CZVError::GetErrorCodeAndMessage(CZVLocale const* locale, int& code, std::string& text) const
{
    code = m_lastError;
    char buf[256];
    ZVFormatMessage(locale, m_lastError, buf, sizeof buf);
    text = buf;
}
