#include "ZVFolderWalk.h"
#include "ZVRegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ZVLockedRootFolder.h"

namespace ZVFolderWalk {

Fd::~Fd()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

Fd OpenFolderAt(int parent, char const* name)
{
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Fd OpenParentBelow(std::string const& base, std::string const& path, std::string& name)
{
    std::string root = base;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') {
        errno = EINVAL;
        return Fd();
    }
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The base may be a link the operator made, but not one put in place of
    // the folder the server started with.
    if (folder.IsOpen() && !ZVLockedRootFolder::IsFolderAsGuarded(root, folder.Get()))
        return Fd();
    size_t start = root.size() + 1;
    for (size_t slash = path.find('/', start); folder.IsOpen() && slash != std::string::npos;
         slash = path.find('/', start)) {
        std::string const step = path.substr(start, slash - start);
        start = slash + 1;
        // "a//b" and "a/./b" name the same folder; ".." would leave it.
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            errno = EINVAL;
            return Fd();
        }
        folder = OpenFolderAt(folder.Get(), step.c_str());
    }
    name = path.substr(start);
    if (folder.IsOpen() && (name.empty() || name == "." || name == "..")) {
        errno = EINVAL;
        return Fd();
    }
    return folder;
}

bool UnlinkBelow(std::string const& base, std::string const& path)
{
    if (!ZVLockedRootFolder::MayWrite(path.c_str()))
        return false;
    std::string name;
    Fd const folder = OpenParentBelow(base, path, name);
    return folder.IsOpen() && ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
}

bool RenameBelow(std::string const& base, std::string const& from, std::string const& to)
{
    if (!ZVLockedRootFolder::MayWrite(from.c_str()) || !ZVLockedRootFolder::MayWrite(to.c_str()))
        return false;
    std::string fromName;
    std::string toName;
    Fd const fromFolder = OpenParentBelow(base, from, fromName);
    if (!fromFolder.IsOpen())
        return false;
    Fd const toFolder = OpenParentBelow(base, to, toName);
    if (!toFolder.IsOpen())
        return false;
    Fd const file(ZVRegularFile::OpenAt(fromFolder.Get(), fromName.c_str(), O_RDONLY | O_NOFOLLOW));
    if (!file.IsOpen() || ::fsync(file.Get()) != 0)
        return false;
    if (::renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()) != 0)
        return false;
    return ::fsync(toFolder.Get()) == 0 && ::fsync(fromFolder.Get()) == 0;
}

}  // namespace ZVFolderWalk
