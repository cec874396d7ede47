#include "ZVFileMutex.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

namespace {

uint32_t Fnv1a32(std::string const& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

CZVFileMutex::CZVFileMutex() : m_pSemaphore(nullptr), m_bHeld(false) {}

CZVFileMutex::~CZVFileMutex()
{
    UnLock();
    if (m_pSemaphore != nullptr)
        (void)::sem_close(m_pSemaphore);   // nothing left to report to
}

std::string CZVFileMutex::GetSemaphoreName(std::string const& path)
{
    char name[16];
    std::snprintf(name, sizeof name, "/zvsm%08x", static_cast<unsigned>(Fnv1a32(path)));
    return name;
}

bool CZVFileMutex::OpenFileMutex(std::string const& path)
{
    if (m_pSemaphore != nullptr) {
        UnLock();
        (void)::sem_close(m_pSemaphore);
        m_pSemaphore = nullptr;
    }
    // Created free (count 1), so that the first Lock passes and a Lock waits
    // only while another holder has it; readable and writable by this user
    // only, so other users cannot block or release our processes.
    sem_t* semaphore = ::sem_open(GetSemaphoreName(path).c_str(), O_CREAT, 0600, 1);
    if (semaphore == SEM_FAILED) {
        if (errno == ENOSYS)
            return true;
        SetLastError(errno);
        return false;
    }
    m_pSemaphore = semaphore;
    return true;
}

void CZVFileMutex::Lock()
{
    if (m_pSemaphore == nullptr)
        return;
    int result;
    do
        result = ::sem_wait(m_pSemaphore);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(errno);
        return;
    }
    m_bHeld = true;
}

void CZVFileMutex::UnLock()
{
    if (!m_bHeld)
        return;
    if (::sem_post(m_pSemaphore) != 0)
        SetLastError(errno);
    m_bHeld = false;
}
