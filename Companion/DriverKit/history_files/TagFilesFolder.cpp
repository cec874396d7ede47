/*
 * Keeps the files attached to tags below one root folder, giving each pair of dotted tag name and
 * file name a single path and turning such a path back into the pair. Names are first escaped into
 * a canonical form and cut into path segments; the disk operations then open the folders one by
 * one through descriptors, without following links, before they touch a file. Reading, writing,
 * moving and listing all rest on that one mapping, so encoder and decoder must change together.
 * Folders used for writing or reading are also registered with ZVLockedRootFolder, whose MayWrite
 * is asked before folders are made or files are removed.
 */
#include "TagFilesFolder.h"

#include "BinaryOutputFile.h"
#include "OutputLog.h"
#include "ZVFolderWalk.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

constexpr char Hex[] = "0123456789ABCDEF";
constexpr char ContinuationMark = '~';
constexpr char const* TemporarySuffix = "~Temp";

// Neither '~', '.' nor '%' is in this set. They are the continuation mark, the separator between
// stem and file, and the escape sign, so an encoded name can hold them only in those roles. Adding
// a character here changes the path of each stored name that contains it.
bool IsLiteral(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of the set, so without the first test a zero byte
    // would count as literal.
    return c != 0 && std::strchr(" -_()[]{}+,;=@!#$&'", c) != nullptr;
}

// Lowercase digits give -1 on purpose: the encoder writes uppercase, and accepting "%2f" beside
// "%2F" would give one name two spellings.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits an encoded component into pieces of at most MaxPieceBytes bytes,
// never inside a "%XX".
std::vector<std::string> Pieces(std::string const& encoded)
{
    // Starts with one empty piece, so the result is never empty and callers may use back() without
    // a check.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < encoded.size();) {
        // An escape counts as one token of three bytes. With two bytes left in the current piece,
        // "%2F" therefore opens a new piece, and each piece can be decoded on its own, which Walk
        // relies on when it checks single folder names.
        size_t const token = encoded[i] == '%' && encoded.size() - i >= 3 ? 3 : 1;
        if (pieces.back().size() + token > TagFilesFolder::MaxPieceBytes)
            pieces.emplace_back();
        pieces.back().append(encoded, i, token);
        i += token;
    }
    return pieces;
}

using ZVFolderWalk::Fd;
using ZVFolderWalk::OpenFolderAt;

// A file name this folder gives: "<stem>~.<file>" with canonical forms.
bool SplitFileName(std::string const& name, std::string& stem, std::string& file, bool& temporary)
{
    // Exactly one dot is allowed. Dots inside the stored file name are escaped, so "a.txt" of tag
    // Tank is "Tank~.a%2Etxt", and a second plain dot marks a name that was not made here.
    size_t const dot = name.find('.');
    if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos)
        return false;
    std::string encodedStem = name.substr(0, dot);
    temporary = false;
    size_t const suffix = std::strlen(TemporarySuffix);
    // The comparison is strictly greater, so a bare "~Temp" without a stem is not taken for a
    // temporary. "Tank~Temp.a%2Etxt" gives the stem "Tank" and sets temporary.
    if (encodedStem.size() > suffix && encodedStem.compare(encodedStem.size() - suffix, suffix, TemporarySuffix) == 0) {
        encodedStem.resize(encodedStem.size() - suffix);
        temporary = true;
    } else if (!encodedStem.empty() && encodedStem.back() == ContinuationMark) {
        encodedStem.pop_back();
    } else {
        return false;
    }
    return TagFilesFolder::DecodeComponent(encodedStem, stem) &&
           TagFilesFolder::DecodeFileName(name.substr(dot + 1), file);
}

// Visits the tag-file tree below the open folder. For each tag file (or
// temporary) `onFile(folderFd, name, relative segments)`; afterwards each
// sub-folder that is a component or a continuation is removed when
// removeEmptyFolders and it is empty. Returns false when a step failed.
bool Walk(int folder, std::vector<std::string>& segments,
          std::function<bool(int, std::string const&, std::vector<std::string> const&, bool)> const& onFile,
          bool removeEmptyFolders, COutputLog& log)
{
    // closedir also closes the descriptor given to fdopendir, so the listing uses a duplicate and
    // the caller's descriptor stays open for the calls below. Both share one read position, which
    // is why callers pass a freshly opened folder.
    int const listFd = ::dup(folder);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    // All names are collected before any is handled, because onFile and the folder removal change
    // the directory that would otherwise still be being read.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string const name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    for (std::string const& name : names) {
        struct stat st;
        // Links are looked at themselves, not at their targets. A link is then neither a folder
        // nor a regular file, so it is skipped and the walk cannot leave the tree.
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            std::string component;
            std::string piece = name;
            bool const continued = !piece.empty() && piece.back() == ContinuationMark;
            if (continued)
                piece.pop_back();
            // The decoded text is not used; this only tests that the folder name has the canonical
            // form. Other folders are neither entered nor removed.
            if (!TagFilesFolder::DecodeComponent(piece, component))
                continue;
            Fd child = OpenFolderAt(folder, name.c_str());
            if (!child.IsOpen())
                continue;
            // Segments hold the names as they are on disk, still encoded and with any '~', so
            // callbacks can use them directly as path parts.
            segments.push_back(name);
            // The recursive call stands before "&& ok" so that an earlier failure does not keep
            // the remaining folders from being visited. The callback for files below is ordered
            // the same way.
            ok = Walk(child.Get(), segments, onFile, removeEmptyFolders, log) && ok;
            segments.pop_back();
            // Removal comes after the recursion, when the files inside may be gone. A folder that
            // still holds something gives ENOTEMPTY or EEXIST, which is the normal case of a
            // folder to keep and not an error. The top folder given by the caller is not removed.
            if (removeEmptyFolders && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY &&
                errno != EEXIST) {
                log.PrintError("Tag files: cannot remove the folder '%s': %s", name.c_str(), std::strerror(errno));
                ok = false;
            }
        } else if (S_ISREG(st.st_mode)) {
            std::string stem;
            std::string file;
            bool temporary = false;
            if (SplitFileName(name, stem, file, temporary))
                ok = onFile(folder, name, segments, temporary) && ok;
        }
    }
    return ok;
}

} // namespace

TagFilesFolder::TagFilesFolder(CZVFilePath const& folder) : m_Root(folder)
{
    m_Root.AppendFileName(FolderName);
}

// Escapes each byte that is not literal as '%' and two uppercase hex digits: "a/b" becomes
// "a%2Fb", since '/' is 0x2F. The result holds no slash, dot or '~', so it can stand as part of a
// path segment.
std::string TagFilesFolder::EncodeComponent(std::string const& component)
{
    // An empty component needs a name that can exist on disk. A lone '%' cannot be confused with
    // an escape, which has three characters.
    if (component.empty())
        return "%";
    std::string out;
    out.reserve(component.size());
    for (char ch : component) {
        // Where char is signed, a byte such as 0xE9 would be negative and the shift below would
        // give a negative index into Hex.
        auto const c = static_cast<unsigned char>(ch);
        if (IsLiteral(c)) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

namespace {

// Reverses EncodeComponent and refuses whatever that function would not have written. On failure
// the output may hold the part decoded so far, so it counts only after true.
bool Decode(std::string const& encoded, bool allowDot, std::string& component)
{
    component.clear();
    if (encoded == "%")
        return true;
    if (encoded.empty())
        return false;
    for (size_t i = 0; i < encoded.size(); ++i) {
        auto const c = static_cast<unsigned char>(encoded[i]);
        if (IsLiteral(c)) {
            component += encoded[i];
            continue;
        }
        // An escape needs three characters counted from the '%', so "%2" at the end of the text is
        // refused before the digits are read.
        if (c != '%' || encoded.size() - i < 3)
            return false;
        int const high = HexValue(encoded[i + 1]);
        int const low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%2F" gives 2 * 16 + 15 = 47, the slash. "%41" would give 'A', a literal, and is refused
        // by the next test.
        auto const byte = static_cast<unsigned char>(high * 16 + low);
        // Only the one form of each name: a byte that stays literal is never
        // escaped, and a component never holds the separator.
        if (IsLiteral(byte) || (byte == '.' && !allowDot))
            return false;
        component += static_cast<char>(byte);
        i += 2;
    }
    return true;
}

} // namespace

bool TagFilesFolder::DecodeComponent(std::string const& encoded, std::string& component)
{
    return Decode(encoded, false, component);
}

// Differs from DecodeComponent only in accepting "%2E": a dot is ordinary in a file name, but
// inside a tag component it would split the name in two.
bool TagFilesFolder::DecodeFileName(std::string const& encoded, std::string& file)
{
    return Decode(encoded, true, file);
}

// Turns "Plant.Tank" into "Plant", "Tank". A component too long for one piece becomes several
// segments, each but the last ending in '~', which tells a cut component from a complete one. The
// result has at least one segment, since an empty name gives "%".
std::vector<std::string> TagFilesFolder::NodeSegments(std::string const& fullName)
{
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t const dot = fullName.find('.', start);
        std::string const component = fullName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::vector<std::string> pieces = Pieces(EncodeComponent(component));
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            segments.push_back(pieces[i] + ContinuationMark);
        segments.push_back(pieces.back());
        if (dot == std::string::npos)
            return segments;
        start = dot + 1;
    }
}

// Puts the file name on the last segment, so file "a.txt" of "Plant.Tank" is at
// "Plant/Tank~.a%2Etxt", beside the folder "Plant/Tank" that holds the tags below Tank. On false
// the output is left untouched, which NameTagFilePath depends on.
bool TagFilesFolder::RelativeSegments(std::string const& fullName, std::string const& file,
                                      std::vector<std::string>& segments) const
{
    // The limit applies to the encoded length, where one escaped byte counts as three. An empty
    // file name is refused, although it would encode to "%".
    std::string const encodedFile = EncodeComponent(file);
    if (file.empty() || encodedFile.size() > MaxFileNameBytes)
        return false;
    segments = NodeSegments(fullName);
    segments.back() += ContinuationMark;
    segments.back() += '.';
    segments.back() += encodedFile;
    return true;
}

// Opens the root and then the first count segments, each relative to the descriptor of the one
// before, so that no path is resolved again from the top. On ChainOpened the caller owns fd and
// must close it; with the other results fd is -1. ChainMissing means a folder was absent,
// ChainRefused that one could not be made or opened for another reason.
TagFilesFolder::ChainResult TagFilesFolder::OpenChain(std::vector<std::string> const& segments, size_t count,
                                                      bool create, int& fd, bool* madeLast, bool* madeRoot,
                                                      std::string* refused) const
{
    fd = -1;
    bool made = false;
    // The depth is the number of segments in the path to blame: 0 for the root, i + 1 for segment
    // i. It must run right after the failed call, because NoteFolderRefused reads errno first.
    auto refuse = [&](size_t depth) {
        std::string const why = NoteFolderRefused(segments, depth, create);
        if (refused != nullptr)
            *refused = why;
        return ChainRefused;
    };
    if (create) {
        if (!ZVLockedRootFolder::MayWrite(m_Root.GetPathCStr()))
            return refuse(0);
        made = ::mkdir(m_Root.GetPathCStr(), 0700) == 0;
        // A folder that already exists is fine and leaves made false, so made tells the guard
        // whether the folder is new.
        if (!made && errno != EEXIST)
            return refuse(0);
    }
    if (madeRoot != nullptr)
        *madeRoot = made;
    Fd folder(::open(m_Root.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) {
        if (errno == ENOENT)
            return ChainMissing;
        return refuse(0);
    }
    for (size_t i = 0; i < count; ++i) {
        char const* name = segments[i].c_str();
        // Overwritten at each level, so after the loop it describes the last folder. With a count
        // of 0 it still describes the root, which is then the last folder itself.
        made = create && ::mkdirat(folder.Get(), name, 0700) == 0;
        if (create && !made && errno != EEXIST)
            return refuse(i + 1);
        Fd next = OpenFolderAt(folder.Get(), name);
        if (!next.IsOpen()) {
            if (errno == ENOENT)
                return ChainMissing;
            // A link or a file where a folder belongs.
            return refuse(i + 1);
        }
        folder = std::move(next);
    }
    if (madeLast != nullptr)
        *madeLast = made;
    fd = folder.Release();
    return ChainOpened;
}

void TagFilesFolder::GuardFolderOf(std::vector<std::string> const& segments, bool madeRoot, bool madeLast) const
{
    // The folder holding the tag files and the tag's own folder are written
    // only while their paths lead to the folders found (or made) here. A
    // folder made now replaces one guarded at its path before: the scratch
    // folders a paste or a restore reads into are made anew each time.
    CZVFilePath folder = m_Root;
    (void)ZVLockedRootFolder::GuardFolder(folder.GetPath(), madeRoot);
    // With a single segment the file lies directly in the root, which is guarded already.
    if (segments.size() < 2)
        return;
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        folder.AppendFileName(segments[i]);
    (void)ZVLockedRootFolder::GuardFolder(folder.GetPath(), madeLast);
}

void TagFilesFolder::GuardFolderRead(std::vector<std::string> const& segments) const
{
    CZVFilePath folder = m_Root;
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        folder.AppendFileName(segments[i]);
    {
        // The set remembers which folders were registered, so repeated reads from one folder
        // register it once per object. The lock covers only the set and is released before the
        // guard is called.
        std::lock_guard<std::mutex> const lock(m_GuardedReadLock);
        if (!m_GuardedRead.insert(folder.GetPath()).second)
            return;
    }
    (void)ZVLockedRootFolder::GuardFolder(m_Root.GetPath());
    if (segments.size() >= 2)
        (void)ZVLockedRootFolder::GuardFolder(folder.GetPath());
}

// Builds the reason for a refusal from errno as the failed call left it. That value is saved
// first, because the lstat and readlink calls here may change it, and put back at the end for
// callers that print it.
std::string TagFilesFolder::NoteFolderRefused(std::vector<std::string> const& segments, size_t count,
                                              bool write) const
{
    int const error = errno;
    CZVFilePath folder = m_Root;
    for (size_t i = 0; i < count; ++i)
        folder.AppendFileName(segments[i]);
    std::string const& path = folder.GetPath();
    std::string why;
    struct stat st {};
    // The link test comes before the errno tests: opening a link with O_NOFOLLOW fails with a code
    // that alone does not tell a link from other causes.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        ssize_t const n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink returns a length and writes no terminator, so the buffer is cut to that length,
        // or to nothing on failure.
        target.resize(n > 0 ? static_cast<size_t>(n) : 0);
        why = "the folder '" + path + "' is a symbolic link (to '" + target +
              "'): tag files are never written through a link";
    } else if (error == ESTALE) {
        why = "the folder '" + path + "' was replaced while the server runs";
    } else if (error == ENOTDIR || (error != ENOENT && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
        why = "'" + path + "' is not a folder";
    } else {
        why = "the folder '" + path + "' cannot be made or opened: " + ZVRegularFile::ErrorText(error);
    }
    // The guard names a folder it guards as replaced (standard error, and
    // the stop's failed saves).
    if (write)
        (void)ZVLockedRootFolder::MayWrite(path.c_str());
    errno = error;
    return why;
}

// Checks the place on disk and then gives the path. With createFolders the folders are made and
// guarded; without it a missing folder is accepted and the path where the file would be is
// returned, so true does not mean that the file exists. The path is set only on success.
bool TagFilesFolder::GetTagFilePath(std::string const& fullName, std::string const& file, bool createFolders,
                                    CZVFilePath& path, std::string* why) const
{
    std::vector<std::string> segments;
    if (!RelativeSegments(fullName, file, segments)) {
        if (why != nullptr)
            *why = "its name cannot be a file's path";
        return false;
    }
    int fd = -1;
    bool made = false;
    bool madeRoot = false;
    switch (OpenChain(segments, segments.size() - 1, createFolders, fd, &made, &madeRoot, why)) {
    case ChainRefused:
        return false;
    case ChainMissing:
        if (createFolders) {
            if (why != nullptr)
                *why = "a folder on the way to it went as it was made";
            return false;
        }
        break;
    case ChainOpened: {
        // Takes over the descriptor from OpenChain, so it is closed on each way out of this case.
        Fd folder(fd);
        if (createFolders)
            GuardFolderOf(segments, madeRoot, made);
        struct stat st;
        // A file that does not exist yet makes fstatat fail and passes; only an existing entry
        // that is not a regular file is refused.
        if (::fstatat(folder.Get(), segments.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            if (why != nullptr)
                *why = "something that is not a regular file is in the place of '" +
                       NameTagFilePath(fullName, file).GetPath() + "'";
            return false;
        }
        break;
    }
    }
    path = m_Root;
    for (std::string const& segment : segments)
        path.AppendFileName(segment);
    return true;
}

// Gives a path without looking at the disk, as for messages. When the pair has no valid path,
// segments stays empty and the plain file name is put below the root instead.
CZVFilePath TagFilesFolder::NameTagFilePath(std::string const& fullName, std::string const& file) const
{
    std::vector<std::string> segments;
    CZVFilePath path = m_Root;
    if (!RelativeSegments(fullName, file, segments))
        path.AppendFileName(file);
    for (std::string const& segment : segments)
        path.AppendFileName(segment);
    return path;
}

// The inverse of RelativeSegments for a path below this root. Temporaries are refused, and the
// outputs may be partly filled when it returns false.
bool TagFilesFolder::GetTagFileFromPath(CZVFilePath const& path, std::string& fullName, std::string& file) const
{
    std::string const& root = m_Root.GetPath();
    std::string const& text = path.GetPath();
    // The slash test keeps a sibling whose name merely begins like the root, such as "/r/Tags2"
    // beside "/r/Tags", from passing as a path inside it.
    if (text.size() <= root.size() + 1 || text.compare(0, root.size(), root) != 0 || text[root.size()] != '/')
        return false;
    std::vector<std::string> segments;
    size_t start = root.size() + 1;
    for (;;) {
        size_t const slash = text.find('/', start);
        segments.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string name;
    std::string pending;
    fullName.clear();
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        std::string const& segment = segments[i];
        if (segment.empty())
            return false;
        // Pieces are joined before decoding: folder "Long~" followed by "Name" gives the one
        // component "LongName".
        if (segment.back() == ContinuationMark) {
            pending += segment.substr(0, segment.size() - 1);
            continue;
        }
        pending += segment;
        if (!DecodeComponent(pending, name))
            return false;
        fullName += name;
        fullName += '.';
        pending.clear();
    }
    std::string stem;
    bool temporary = false;
    // A component may be cut right up to the file itself, so what is pending goes in front of the
    // last segment: "Long~/Tail~.f" is read as "LongTail~.f".
    if (!SplitFileName(pending + segments.back(), stem, file, temporary) || temporary)
        return false;
    fullName += stem;
    // Only the one path of each name: pieces must be as long as the
    // writer makes them.
    std::vector<std::string> expected;
    // Encodes the result again and compares. "Ta~/nk~.f" decodes to Tank, but the writer makes
    // "Tank~.f", so the path is refused.
    if (!RelativeSegments(fullName, file, expected) || expected != segments)
        return false;
    return true;
}

// Moves the tag files of another root into this one by renaming, which works only within one file
// system and replaces a file of the same name in the target. Folders left empty in the source are
// removed, while its root stays.
bool TagFilesFolder::TransferFilesFrom(TagFilesFolder const& other, COutputLog& log)
{
    Fd source(::open(other.m_Root.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.IsOpen())
        return true; // nothing to take over
    if (!ZVLockedRootFolder::MayWrite(m_Root.GetPathCStr()) ||
        (::mkdir(m_Root.GetPathCStr(), 0700) != 0 && errno != EEXIST)) {
        log.PrintError("Tag files: cannot create '%s': %s", m_Root.GetPathCStr(), std::strerror(errno));
        return false;
    }
    Fd target(::open(m_Root.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.IsOpen()) {
        log.PrintError("Tag files: cannot open '%s': %s", m_Root.GetPathCStr(), std::strerror(errno));
        return false;
    }
    std::vector<std::string> segments;
    auto move = [&](int folder, std::string const& name, std::vector<std::string> const& relative, bool temporary) {
        // Temporaries are not finished files, so they are deleted in the source rather than
        // carried over.
        if (temporary)
            return ::unlinkat(folder, name.c_str(), 0) == 0;
        // Opens a second descriptor for the target root, because at is replaced on the way down
        // while target must stay open for the next file.
        Fd at = OpenFolderAt(target.Get(), ".");
        for (std::string const& segment : relative) {
            if (::mkdirat(at.Get(), segment.c_str(), 0700) != 0 && errno != EEXIST)
                break;
            at = OpenFolderAt(at.Get(), segment.c_str());
            if (!at.IsOpen())
                break;
        }
        if (!at.IsOpen() || ::renameat(folder, name.c_str(), at.Get(), name.c_str()) != 0) {
            log.PrintError("Tag files: cannot move '%s': %s", name.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    };
    return Walk(source.Get(), segments, move, true, log);
}

// Removes the tag files and temporaries, then the folders that became empty. Entries whose names
// are not in this folder's form stay, and so do the folders that hold them. A root that does not
// exist counts as already clean.
bool TagFilesFolder::CleanTagFiles(COutputLog& log)
{
    if (!ZVLockedRootFolder::MayWrite(m_Root.GetPathCStr())) {
        log.PrintError("Tag files: cannot clean '%s': %s", m_Root.GetPathCStr(), std::strerror(errno));
        return false;
    }
    Fd root(::open(m_Root.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.IsOpen())
        return errno == ENOENT;
    std::vector<std::string> segments;
    auto remove = [&](int folder, std::string const& name, std::vector<std::string> const&, bool) {
        if (::unlinkat(folder, name.c_str(), 0) == 0)
            return true;
        log.PrintError("Tag files: cannot remove '%s': %s", name.c_str(), std::strerror(errno));
        return false;
    };
    return Walk(root.Get(), segments, remove, true, log);
}

bool TagFilesFolder::WriteTagFile(std::string const& fullName, std::string const& file, void const* bytes,
                                  size_t length, COutputLog& log) const
{
    CZVFilePath path;
    std::string why;
    if (!GetTagFilePath(fullName, file, true, path, &why)) {
        log.PrintError("Tag files: no place for file '%s' of tag '%s': %s", file.c_str(), fullName.c_str(),
                       why.c_str());
        return false;
    }
    // The write call takes an unsigned count, so a longer length would be cut by the cast below.
    if (length > UINT32_MAX) {
        log.PrintError("Tag files: file '%s' of tag '%s' is too large", file.c_str(), fullName.c_str());
        return false;
    }
    CBinaryOutputFile out(BinaryStringLength7Bit);
    if (!out.OpenTransacted(path) || !out.Write(bytes, static_cast<unsigned>(length))) {
        char text[256];
        out.GetLastErrorString(text, sizeof text);
        log.PrintError("Tag files: cannot write '%s': %s", path.GetPathCStr(), text);
        return false;
    }
    // The commit is reached only after the open and the write succeeded; a failed write returns
    // before it.
    return out.CloseAndCommitTransactedFile(&log);
}

bool TagFilesFolder::ReadTagFile(std::string const& fullName, std::string const& file,
                                 std::vector<unsigned char>& bytes, int* error) const
{
    bytes.clear();
    int ignored = 0;
    int& code = error != nullptr ? *error : ignored;
    // The default for the returns before the file itself is opened. It is not reset on success, so
    // the caller may use the error only after false.
    code = ENOENT;
    std::vector<std::string> segments;
    if (!RelativeSegments(fullName, file, segments))
        return false;
    int folderFd = -1;
    if (OpenChain(segments, segments.size() - 1, false, folderFd) != ChainOpened)
        return false;
    Fd const folder(folderFd);
    // A folder, a FIFO, a device or a link in the file's place is a file
    // that is there and cannot be read (a link is never followed, a FIFO
    // never waited on), not a missing one.
    Fd fd(ZVRegularFile::OpenAt(folder.Get(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW));
    if (!fd.IsOpen()) {
        code = errno;
        return false;
    }
    unsigned char block[65536];
    for (;;) {
        // A read of 0 marks the end of the file and is the only way to succeed. An interrupted
        // read is repeated, and another error returns with the bytes read so far still in the
        // output.
        ssize_t const n = ::read(fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = errno;
            return false;
        }
        if (n == 0) {
            GuardFolderRead(segments);
            return true;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
}

bool TagFilesFolder::RemoveTagFile(std::string const& fullName, std::string const& file, COutputLog& log) const
{
    CZVFilePath path;
    if (!GetTagFilePath(fullName, file, false, path))
        return true;
    // A file that is already gone counts as removed, so removing it twice succeeds.
    if (!ZVLockedRootFolder::MayWrite(path.GetPathCStr()) ||
        (::unlink(path.GetPathCStr()) != 0 && errno != ENOENT)) {
        log.PrintError("Tag files: cannot remove '%s': %s", path.GetPathCStr(), std::strerror(errno));
        return false;
    }
    return true;
}

bool TagFilesFolder::RenameTagFiles(std::string const& oldFullName, std::string const& newFullName,
                                    COutputLog& log) const
{
    return MoveTagFilesTo(oldFullName, *this, newFullName, log);
}

bool TagFilesFolder::MoveTagFilesTo(std::string const& oldFullName, TagFilesFolder const& targetFolder,
                                    std::string const& newFullName, COutputLog& log) const
{
    std::vector<std::string> const from = NodeSegments(oldFullName);
    std::vector<std::string> const to = NodeSegments(newFullName);
    if (from == to && targetFolder.m_Root.GetPath() == m_Root.GetPath())
        return true;
    int fd = -1;
    ChainResult const opened = OpenChain(from, from.size() - 1, false, fd);
    if (opened == ChainMissing)
        return true; // no files
    if (opened == ChainRefused) {
        log.PrintError("Tag files of '%s' cannot be reached", oldFullName.c_str());
        return false;
    }
    // Owns the descriptor before fd is used again, since the next OpenChain first sets fd to -1.
    Fd source(fd);
    std::string why;
    if (targetFolder.OpenChain(to, to.size() - 1, true, fd, nullptr, nullptr, &why) != ChainOpened) {
        log.PrintError("Tag files: no place for the files of '%s': %s", newFullName.c_str(), why.c_str());
        return false;
    }
    Fd target(fd);
    bool ok = true;
    // The folder of the tags below it, moved in one step.
    struct stat st;
    // A tag without tags below it has no such folder, which is no error. An existing target folder
    // is replaced only if it is empty; otherwise the rename fails.
    if (::fstatat(source.Get(), from.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::renameat(source.Get(), from.back().c_str(), target.Get(), to.back().c_str()) != 0) {
        log.PrintError("Tag files: cannot move the files below '%s' to '%s': %s", oldFullName.c_str(),
                       newFullName.c_str(), std::strerror(errno));
        ok = false;
    }
    // The tag's own files: "<last piece>~.<file>".
    std::string const prefix = from.back() + ContinuationMark + ".";
    int const listFd = ::dup(source.Get());
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    std::vector<std::string> names;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
    } else {
        // Names are collected first, because source and target may be the same folder and renaming
        // during the listing would change it. The dot in the prefix keeps out "Tank2~.x" as well
        // as the temporary "Tank~Temp.x".
        while (dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (std::string const& name : names) {
        std::string stem;
        std::string file;
        bool temporary = false;
        if (::fstatat(source.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !SplitFileName(name, stem, file, temporary) || temporary)
            continue;
        std::string const newName = to.back() + ContinuationMark + "." + EncodeComponent(file);
        if (::renameat(source.Get(), name.c_str(), target.Get(), newName.c_str()) != 0) {
            log.PrintError("Tag files: cannot move file '%s' of '%s': %s", file.c_str(), oldFullName.c_str(),
                           std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

// Lists the pairs of tag name and file name found on disk. A root that cannot be opened gives an
// empty list.
void TagFilesFolder::ListTagFiles(std::vector<std::pair<std::string, std::string>>& files) const
{
    files.clear();
    Fd root(::open(m_Root.GetPathCStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.IsOpen())
        return;
    std::vector<std::string> segments;
    COutputLogNull quiet;
    auto list = [&](int, std::string const& name, std::vector<std::string> const& relative, bool temporary) {
        if (temporary)
            return true;
        CZVFilePath path = m_Root;
        for (std::string const& segment : relative)
            path.AppendFileName(segment);
        path.AppendFileName(name);
        std::string fullName;
        std::string file;
        // Walk checks each folder name only by itself. This call joins the pieces and tests the
        // whole path, so files at a path the writer would not make are left out of the list.
        if (GetTagFileFromPath(path, fullName, file))
            files.emplace_back(std::move(fullName), std::move(file));
        return true;
    };
    Walk(root.Get(), segments, list, false, quiet);
}
