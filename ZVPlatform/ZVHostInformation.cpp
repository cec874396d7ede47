/*
 * Collects the host name and four operating system texts in the constructor, which later calls
 * hand out singly, joined or printed. A source that cannot be read leaves a text about the failure
 * in its place, so the four positions keep their meaning.
 */
#include "ZVHostInformation.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "TextOutput.h"
#include "ZVString.h"

namespace {

// The most bytes kept of one /proc/sys/kernel file.
constexpr unsigned OSInformationFileLimit = 80;

} // namespace

CZVHostInformation::CZVHostInformation() : m_nOSInformationCount(MaxOSInformationParts)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0) {
        char text[64];
        zv_sprintf(text, sizeof text, "gethostame() errno %d", errno);
        m_HostName = text;
    } else {
        // POSIX leaves open whether a name cut to fit is terminated, so the last byte is set
        // before the buffer is read as a C string.
        name[sizeof name - 1] = '\0';
        m_HostName = name;
    }
    m_OSInformation[0] = ReadOSInformationFile("/proc/sys/kernel/ostype");
    m_OSInformation[1] = ReadOSInformationFile("/proc/sys/kernel/osrelease");
    m_OSInformation[2] = ReadOSInformationFile("/proc/sys/kernel/version");
    // The word size of this build (32 on the ARM target).
    char bits[32];
    // A pointer of 4 bytes gives "32 Bit OS", one of 8 bytes "64 Bit OS".
    zv_sprintf(bits, sizeof bits, "%d Bit OS", static_cast<int>(sizeof(void*) * 8));
    m_OSInformation[3] = bits;
}

std::string CZVHostInformation::ReadOSInformationFile(char const* path)
{
    std::string failed = std::string("Read '") + path + "' failed";
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return failed;
    char buffer[OSInformationFileLimit];
    unsigned length = 0;
    bool readFailed = false;
    // One read may deliver less than asked for, so reading goes on until end of file or 80 bytes.
    while (length < sizeof buffer) {
        ssize_t n = read(fd, buffer + length, sizeof buffer - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (n == 0)
            break;
        length += static_cast<unsigned>(n);
    }
    // Read-only: closing cannot lose anything.
    (void)close(fd);
    // A file that opens but cannot be read is reported like one that does not open.
    if (readFailed)
        return failed;
    // Testing length first keeps the index in range when the text is all white space: "Linux\n"
    // shrinks from 6 to 5, "\n" to an empty text.
    while (length > 0 && (buffer[length - 1] == ' ' || buffer[length - 1] == '\t' || buffer[length - 1] == '\n' ||
                          buffer[length - 1] == '\r' || buffer[length - 1] == '\v' || buffer[length - 1] == '\f'))
        --length;
    return std::string(buffer, length);
}

std::string const& CZVHostInformation::GetOSInformation(int index) const
{
    // Static, because the caller gets a reference that must outlive this call.
    static std::string const empty;
    if (index < 0 || index >= m_nOSInformationCount)
        return empty;
    return m_OSInformation[index];
}

void CZVHostInformation::GetAllOSInformation(std::string& out) const
{
    out.clear();
    for (int i = 0; i < m_nOSInformationCount; ++i) {
        if (i > 0)
            out += ", ";
        out += m_OSInformation[i];
    }
}

void CZVHostInformation::PrintHostInformation(CTextOutput& out) const
{
    out.PrintLine("Host Information:");
    for (int i = 0; i < m_nOSInformationCount; ++i)
        out.PrintLine("\t%s", m_OSInformation[i].c_str());
}
