/*
 * Edits a path held as one string and runs whole-file operations on the file or folder it names.
 * The string edits rest on two searches, for the name and for the extension, and never touch the
 * disk. The product folder methods first build the string and then create the folder, so the path
 * stays changed even when creation fails. Creating, erasing, renaming and copying first ask
 * ZVLockedRootFolder::MayWrite, and a refusal is stored from errno like a failed system call.
 * Renaming, replacing and setting aside share one durable rename.
 */
#include "ZVFilePath.h"
#include "ZVRegularFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ZVLockedRootFolder.h"

namespace {

// name without white space, ASCII letters lower-cased.
std::string CommonFolderName(char const* name)
{
    // "My Logs" gives "mylogs". Bytes above 127, such as those of UTF-8 letters, pass unchanged.
    std::string result;
    for (char const* p = name; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            continue;
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
    }
    return result;
}

// Writes all n bytes, repeating short and interrupted writes. -1 with errno
// on failure.
int WriteAll(int fd, char const* data, size_t n)
{
    while (n > 0) {
        ssize_t written = ::write(fd, data, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Without this exit, a write that accepts nothing would repeat forever.
        if (written == 0) {
            errno = EIO;
            return -1;
        }
        data += written;
        n -= static_cast<size_t>(written);
    }
    return 0;
}

// Flushes a file or folder to disk. Only regular files and folders are
// flushed; other entries (devices, sockets) need nothing. -1 with errno on
// failure.
int SyncEntry(char const* path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    int result = ::fstat(fd, &st);
    if (result == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        result = ::fsync(fd);
    // close may overwrite errno, so the error of fstat or fsync is put back after it. A failed
    // close counts only when nothing failed before.
    int saved = errno;
    if (::close(fd) != 0 && result == 0)
        return -1;
    errno = saved;
    return result;
}

// Flushes a folder's entries. A file system that cannot flush folders
// (EINVAL) offers nothing more durable, so that is not a failure.
int SyncFolder(char const* path)
{
    if (SyncEntry(path) == 0 || errno == EINVAL)
        return 0;
    return -1;
}

// The folder that holds the entry path: "." for a bare name, "/" directly
// under the root.
std::string FolderOf(CZVFilePath const& path)
{
    // For "/a/b.txt" the name position is 3, so the first 2 characters, "/a", are the folder.
    int namePosition = path.FindName();
    if (namePosition == 0)
        return ".";
    if (namePosition == 1)
        return "/";
    return path.GetPath().substr(0, static_cast<size_t>(namePosition) - 1);
}

// Renames from to to so that after a crash the entry is complete under one of
// the two names: the contents reach the disk before the rename, the folder
// entries after it. -1 with errno on failure.
int DurableRename(CZVFilePath const& from, CZVFilePath const& to)
{
    if (!ZVLockedRootFolder::MayWrite(from.GetPathCStr()) || !ZVLockedRootFolder::MayWrite(to.GetPathCStr()))
        return -1;
    if (SyncEntry(from.GetPathCStr()) != 0)
        return -1;
    if (::rename(from.GetPathCStr(), to.GetPathCStr()) != 0)
        return -1;
    std::string toFolder = FolderOf(to);
    if (SyncFolder(toFolder.c_str()) != 0)
        return -1;
    std::string fromFolder = FolderOf(from);
    // A rename within one folder changes a single folder, which is already flushed above.
    if (fromFolder != toFolder && SyncFolder(fromFolder.c_str()) != 0)
        return -1;
    return 0;
}

} // namespace

CZVFilePath::CZVFilePath() = default;

CZVFilePath::CZVFilePath(std::string const& path) : m_Path(path) {}

// A std::string must not be built from a null pointer, so null becomes the empty path.
CZVFilePath::CZVFilePath(char const* path) : m_Path(path ? path : "") {}

// Takes exactly length bytes without looking for a closing zero, so path must have that many.
CZVFilePath::CZVFilePath(char const* path, unsigned int length) : m_Path(path, length) {}

CZVFilePath::CZVFilePath(CZVFilePath const& other) = default;

CZVFilePath& CZVFilePath::operator=(CZVFilePath const& other) = default;

void CZVFilePath::SetFromString(std::string const& path)
{
    m_Path = path;
}

void CZVFilePath::SetFromString(char const* path, unsigned int length)
{
    m_Path.assign(path, length);
}

bool CZVFilePath::IsAbsolute() const
{
    return !m_Path.empty() && m_Path[0] == '/';
}

int CZVFilePath::FindName() const
{
    // "/a/b.txt" gives 3 and "b.txt" gives 0. For "/a/" the result is 3, the size of the string,
    // which means an empty name.
    size_t slash = m_Path.rfind('/');
    return slash == std::string::npos ? 0 : static_cast<int>(slash + 1);
}

int CZVFilePath::FindExtension() const
{
    // i stays one above the index looked at, so the unsigned counter can stop at 0 without
    // wrapping. "x.tar.gz" gives 5, while "/a.b/c" meets the "/" first and gives -1.
    for (size_t i = m_Path.size(); i > 0; --i) {
        char c = m_Path[i - 1];
        if (c == '/')
            return -1;
        if (c == '.')
            return static_cast<int>(i - 1);
    }
    return -1;
}

bool CZVFilePath::IsFileOfType(char const* ext) const
{
    int position = FindExtension();
    if (position < 0 || ext == nullptr)
        return false;
    // In "a.txt" the extension position is 1: ".txt" is compared from 1, "txt" from 2.
    size_t start = ext[0] == '.' ? static_cast<size_t>(position) : static_cast<size_t>(position) + 1;
    return m_Path.compare(start, std::string::npos, ext) == 0;
}

void CZVFilePath::ChangeExtension(char const* ext)
{
    // ext comes without a ".", since one is added here: "a.txt" with "bak" becomes "a.bak".
    int position = FindExtension();
    if (position >= 0)
        m_Path.erase(static_cast<size_t>(position));
    m_Path += '.';
    m_Path += ext;
}

void CZVFilePath::SetExtensionIfNotSpecified(char const* ext)
{
    if (FindExtension() >= 0)
        return;
    m_Path += '.';
    m_Path += ext;
}

void CZVFilePath::MakeSureFileHasExtension(char const* ext)
{
    int position = FindExtension();
    if (position >= 0) {
        // current points into m_Path itself and is valid only until the string changes. With ext
        // "txt", "a.TXT" becomes "a.txt", and "a.bak" becomes "a.bak.txt".
        char const* current = m_Path.c_str() + position + 1;
        if (::strcasecmp(current, ext) == 0) {
            if (std::strcmp(current, ext) != 0)
                m_Path.replace(static_cast<size_t>(position) + 1, std::string::npos, ext);
            return;
        }
    }
    m_Path += '.';
    m_Path += ext;
}

void CZVFilePath::GetExtension(std::string& ext) const
{
    int position = FindExtension();
    if (position < 0)
        ext.clear();
    else
        ext.assign(m_Path, static_cast<size_t>(position) + 1, std::string::npos);
}

void CZVFilePath::GetName(std::string& name) const
{
    // The extension search stops at the last "/", so ext is never below start and the length
    // cannot wrap. ".profile" gives an empty name, because its extension begins at the name
    // position.
    size_t start = static_cast<size_t>(FindName());
    int ext = FindExtension();
    size_t end = ext >= 0 ? static_cast<size_t>(ext) : m_Path.size();
    name.assign(m_Path, start, end - start);
}

void CZVFilePath::GetNameAndExtension(std::string& name) const
{
    name.assign(m_Path, static_cast<size_t>(FindName()), std::string::npos);
}

void CZVFilePath::GetDirectory(std::string& folder) const
{
    int position = FindName();
    // "/a/b" gives "/a". "/b" gives an empty folder here, whereas FolderOf gives "/" for it.
    if (position > 0)
        folder.assign(m_Path, 0, static_cast<size_t>(position) - 1);
    else
        folder.clear();
}

void CZVFilePath::GetDirectory(CZVFilePath& folder) const
{
    // Only the string of folder is replaced; its stored error number stays.
    GetDirectory(folder.m_Path);
}

void CZVFilePath::ChangeNameAndExtension(std::string const& text)
{
    m_Path.erase(static_cast<size_t>(FindName()));
    m_Path += text;
}

void CZVFilePath::AppendFileName(std::string const& name)
{
    if (m_Path.empty()) {
        m_Path = name;
        return;
    }
    // "/a" and "b" give "/a/b", and "/" and "b" give "/b" with no second separator.
    if (m_Path.back() != '/')
        m_Path += '/';
    m_Path += name;
}

void CZVFilePath::AppendName(std::string const& text)
{
    // "a.txt" with "-1" becomes "a-1.txt".
    int position = FindExtension();
    if (position >= 0)
        m_Path.insert(static_cast<size_t>(position), text);
    else
        m_Path += text;
}

void CZVFilePath::GetRelativePathTo(std::string const& base, std::string& result) const
{
    // The added "/" lets the last folder of base be compared and counted like the others. Pass
    // base without a "/" at its end, because each "/" after the common part counts as one folder
    // to climb.
    std::string const b = base + "/";
    // Walk both paths separator by separator while their components agree.
    size_t start = 0;
    // Two absolute paths agree at least on the leading "/", so npos remains only when not even the
    // first separators match.
    size_t lastCommon = std::string::npos;
    for (;;) {
        size_t p = m_Path.find('/', start);
        size_t q = b.find('/', start);
        if (p == std::string::npos || p != q || m_Path.compare(start, p - start, b, start, q - start) != 0)
            break;
        lastCommon = p;
        start = p + 1;
    }
    if (lastCommon == std::string::npos) {
        result = m_Path;
        return;
    }
    // "/a/b/c.txt" relative to "/a/d": the common part ends at index 2, "d/" holds one "/" and
    // gives "../", and the rest "b/c.txt" follows, so the result is "../b/c.txt".
    for (size_t i = lastCommon + 1; i < b.size(); ++i) {
        if (b[i] == '/')
            result += "../";
    }
    result.append(m_Path, lastCommon + 1, std::string::npos);
}

void CZVFilePath::GetCanonicalPath(CZVFilePath& out) const
{
    size_t lastSlash = m_Path.rfind('/');
    if (lastSlash == std::string::npos) {
        out.m_Path += m_Path;
        return;
    }
    auto addComponent = [&out](std::string const& component) {
        if (component == ".")
            return;
        if (component == "..") {
            size_t slash = out.m_Path.rfind('/');
            if (slash == std::string::npos)
                return;
            // Going up from "/a/b" leaves "/a". When the only "/" is the first character it is
            // kept, so ".." at the root stays at the root.
            out.m_Path.erase(slash == 0 ? 1 : slash);
            return;
        }
        // An empty out starts at the root, so "a/b" gives "/a/b".
        if (out.m_Path.empty())
            out.m_Path = "/";
        out.AppendFileName(component);
    };
    size_t start = 0;
    // While start is not past lastSlash, find has a "/" to return, so slash is never npos here.
    while (start <= lastSlash) {
        size_t slash = m_Path.find('/', start);
        addComponent(m_Path.substr(start, slash - start));
        start = slash + 1;
    }
    // The last component follows the same rules, so that "/a/b/.." gives "/a".
    std::string last = m_Path.substr(lastSlash + 1);
    // A path that ends with "/" has an empty last component, which keeps the ending: "/a/" stays
    // "/a/".
    if (last == "." || last == "..")
        addComponent(last);
    else
        out.AppendFileName(last);
}

bool CZVFilePath::SetToHOMEFolder()
{
    char const* home = std::getenv("HOME");
    // The path is cleared so that an older one is not taken for the home folder.
    if (home == nullptr) {
        m_Path.clear();
        return false;
    }
    m_Path = home;
    return true;
}

bool CZVFilePath::UnixCreateCommonFolder(char const* base, char const* name)
{
    // mkdir makes one level only, so base must already exist.
    m_Path = base;
    m_Path += '/';
    m_Path += CommonFolderName(name);
    // Folders of the installation that every user reads.
    return MakeDirectory(0755);
}

bool CZVFilePath::SetDefaultConfigurationFolder()
{
    return UnixCreateCommonFolder("/usr/share", "velmarck-scada");
}

bool CZVFilePath::CreateCommonSamplesFolder(char const* sub)
{
    // The two levels are made one after the other. On failure of the first, the path stays at the
    // parent; sub is used as written, without lower-casing.
    if (!UnixCreateCommonFolder("/opt", "VelmarckSCADAServer"))
        return false;
    AppendFileName(sub);
    return MakeDirectory(0755);
}

bool CZVFilePath::CreateUserFolder(char const* name, bool hidden)
{
    if (!SetToHOMEFolder())
        return false;
    // With HOME "/home/u", the name "My Logs" and hidden set, the path is "/home/u/.mylogs".
    m_Path += '/';
    if (hidden)
        m_Path += '.';
    m_Path += CommonFolderName(name);
    return MakeDirectory();
}

bool CZVFilePath::CreateUserLogFileFolder(char const* name)
{
    return CreateUserFolder(name, true);
}

int CZVFilePath::GetFontFolderPathCount()
{
    // Matches SetFontsFolder, which gives the same folder for every index.
    return 1;
}

bool CZVFilePath::SetFontsFolder(int)
{
    m_Path = "/usr/share/fonts";
    return true;
}

bool CZVFilePath::GenerateTemporaryFileName(char const*)
{
    return false;
}

void CZVFilePath::SetToModuleFileName()
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(::getpid()));
    // A full-length result may have been cut: treat it as unreadable rather
    // than return a wrong path.
    char target[4096];
    // readlink writes no closing zero, so the string is built from the returned length.
    ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
        m_Path.clear();
    else
        m_Path.assign(target, static_cast<size_t>(length));
}

bool CZVFilePath::FailWithErrno()
{
    // Call this right after the failing call, before anything else can change errno. The constant
    // false lets callers write "condition || FailWithErrno()".
    SetLastError(errno);
    return false;
}

bool CZVFilePath::MakeDirectory(unsigned mode)
{
    if (!ZVLockedRootFolder::MayWrite(m_Path.c_str()))
        return FailWithErrno();
    if (::mkdir(m_Path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    // The error is kept in a variable because later calls may change errno.
    int error = errno;
    SetLastError(error);
    if (error != EEXIST)
        return false;
    // Something already has this name: success only when it is a folder.
    struct stat st;
    // stat follows links, so a link to a folder counts. The mode of an existing folder is not
    // changed.
    return ::stat(m_Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CZVFilePath::EraseDirectory()
{
    // A refused path never reaches rmdir, and either failure ends in FailWithErrno.
    return (ZVLockedRootFolder::MayWrite(m_Path.c_str()) && ::rmdir(m_Path.c_str()) == 0) || FailWithErrno();
}

bool CZVFilePath::EraseFile()
{
    // On a symbolic link, unlink removes the link and not the file it names.
    return (ZVLockedRootFolder::MayWrite(m_Path.c_str()) && ::unlink(m_Path.c_str()) == 0) || FailWithErrno();
}

bool CZVFilePath::RenameFile(CZVFilePath const& to)
{
    return DurableRename(*this, to) == 0 || FailWithErrno();
}

bool CZVFilePath::KeepAsCorrupt(CZVFilePath& kept)
{
    char stamp[32] = {};
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string const base = m_Path + ".corrupt-" + stamp;
    std::string name = base;
    struct stat st;
    // lstat also sees a link whose target is missing, so such a name counts as taken.
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = base + "-" + std::to_string(n);
    // kept is set before the rename and so holds the intended name even on failure. This object
    // keeps its old path.
    kept = CZVFilePath(name);
    if (!RenameFile(kept))
        return false;
    // The result is ignored: the file is already set aside, so a failed mode change does not make
    // the call fail.
    kept.MakeOwnerOnly();
    return true;
}

bool CZVFilePath::MakeOwnerOnly() const
{
    struct stat st;
    // The mask holds every mode bit except the owner's read and write. 0600 leaves 0 and needs
    // nothing; 0640 leaves 040 and goes on to chmod. A missing file also returns true.
    if (::lstat(m_Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07177) == 0)
        return true;
    return ::chmod(m_Path.c_str(), 0600) == 0;
}

bool CZVFilePath::ReplaceFileWith(CZVFilePath const& from)
{
    // The target must exist. rename() replaces it in one step, so there is no
    // moment without a file under this name, and a failure leaves it intact.
    struct stat st;
    if (::lstat(m_Path.c_str(), &st) != 0)
        return FailWithErrno();
    return DurableRename(from, *this) == 0 || FailWithErrno();
}

bool CZVFilePath::FileExists() const
{
    struct stat st;
    // A folder counts as existing, while a link whose target is missing does not.
    return ::stat(m_Path.c_str(), &st) == 0;
}

bool CZVFilePath::CopyFileTo(CZVFilePath const& to)
{
    if (!ZVLockedRootFolder::MayWrite(to.GetPathCStr()))
        return FailWithErrno();
    // The source is opened first, so a missing source leaves no empty target behind.
    int source = ZVRegularFile::Open(m_Path.c_str(), O_RDONLY);
    if (source < 0)
        return FailWithErrno();
    int target = ::open(to.GetPathCStr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (target < 0) {
        // The error is stored before close, which could change errno.
        FailWithErrno();
        ::close(source);
        return false;
    }
    // Holds the first failure of the copy; 0 means that none happened.
    int error = 0;
    char block[4096];
    for (;;) {
        ssize_t count = ::read(source, block, sizeof block);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (count == 0)
            break;
        if (WriteAll(target, block, static_cast<size_t>(count)) != 0) {
            error = errno;
            break;
        }
    }
    // A failed close of the target may mean lost data too.
    if (::close(target) != 0 && error == 0)
        error = errno;
    ::close(source);
    if (error != 0) {
        // The target was created by this call: do not leave a partial copy
        // that looks complete.
        ::unlink(to.GetPathCStr());
        // Stored from the variable, since unlink may have changed errno.
        SetLastError(error);
        return false;
    }
    return true;
}
