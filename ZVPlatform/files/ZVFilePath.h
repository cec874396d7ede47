#pragma once

// A file or folder path (UTF-8, "/" separators) with the error number of its
// last failed operation. Edits names and extensions on the string alone, finds
// the product's standard folders and performs whole-file operations.
//
// Terms: the name position is the index just after the last "/" (0 when there
// is none); the extension position is the index of the last "." of the last
// component (none when the last component has no "."), so a name that begins
// with "." has an extension. No normalisation takes place except in
// GetCanonicalPath.
#include <string>

#include "ZVError.h"
#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVFilePath : public CZVError {
public:
    CZVFilePath();
    CZVFilePath(std::string const& path);
    CZVFilePath(char const* path);
    CZVFilePath(char const* path, unsigned int length);
    CZVFilePath(CZVFilePath const& other);
    CZVFilePath& operator=(CZVFilePath const& other);

    // --- string access
    void SetFromString(std::string const& path);
    void SetFromString(char const* path, unsigned int length);
    std::string const& GetPath() const { return m_Path; }
    char const* GetPathCStr() const { return m_Path.c_str(); }
    void Clear() { m_Path.clear(); }
    void Reserve(unsigned int size) { m_Path.reserve(size); }
    bool IsEmpty() const { return m_Path.empty(); }
    // Non-empty and starting with "/".
    bool IsAbsolute() const;

    // --- names and extensions (string only)
    // False without an extension; else compares the extension case-sensitively
    // with ext, including the "." when ext starts with one.
    bool IsFileOfType(char const* ext) const;
    // Removes "." and the extension if present, then appends "." and ext.
    void ChangeExtension(char const* ext);
    // Appends "." and ext only when there is no extension.
    void SetExtensionIfNotSpecified(char const* ext);
    // No extension: appends "." and ext. The same extension in another case:
    // replaced by ext. Any other extension: "." and ext appended after it.
    void MakeSureFileHasExtension(char const* ext);
    // The text after the "." of the extension, or empty.
    void GetExtension(std::string& ext) const;
    // From the name position up to the extension (or the end).
    void GetName(std::string& name) const;
    // From the name position to the end.
    void GetNameAndExtension(std::string& name) const;
    // Everything before the last "/" when the name position is above 0 (empty
    // for a path directly under the root); else empty.
    void GetDirectory(std::string& folder) const;
    void GetDirectory(CZVFilePath& folder) const;
    // Replaces everything from the name position with text.
    void ChangeNameAndExtension(std::string const& text);
    // An empty path becomes name; else "/" (unless the path ends with one)
    // and name are appended.
    void AppendFileName(std::string const& name);
    // Inserts text before the extension, or appends it when there is none.
    void AppendName(std::string const& text);
    // The extension position (index of the "."), or -1.
    int FindExtension() const;
    // The name position.
    int FindName() const;

    // --- relative and canonical forms
    // Appends to result this path relative to the folder base ("../" for each
    // folder of base below the common part). When the paths share nothing
    // (their first separators differ), result becomes the whole path.
    void GetRelativePathTo(std::string const& base, std::string& result) const;
    // Appends the components of this path to out, resolving "." and "..".
    void GetCanonicalPath(CZVFilePath& out) const;

    // --- folders of the product
    // The value of HOME; false and an empty path when it is not set.
    bool SetToHOMEFolder();
    // base + "/" + name without white space and lower-cased; created.
    bool UnixCreateCommonFolder(char const* base, char const* name);
    // /usr/share/velmarck-scada, created when missing.
    bool SetDefaultConfigurationFolder();
    // /opt/velmarckscadaserver, then sub below it; both created.
    bool CreateCommonSamplesFolder(char const* sub);
    // HOME + "/" + ("." when hidden) + name without white space, lower-cased;
    // created. False when HOME is not set.
    bool CreateUserFolder(char const* name, bool hidden);
    // CreateUserFolder(name, true).
    bool CreateUserLogFileFolder(char const* name);
    static int GetFontFolderPathCount();
    // "/usr/share/fonts" whatever the index; true.
    bool SetFontsFolder(int index);
    // Not available on this platform: false, the path is unchanged.
    bool GenerateTemporaryFileName(char const* prefix);
    // The executable of this process (/proc/<pid>/exe); empty when unreadable.
    void SetToModuleFileName();

    // --- operations on the file system. Each failure stores errno and
    // returns false.
    // mkdir with mode 0700 (the owner's alone, whatever the umask lets
    // through) or the mode given; an existing folder counts as success (the
    // error number is still set to EEXIST).
    bool MakeDirectory(unsigned mode = 0700);
    // rmdir (the folder must be empty).
    bool EraseDirectory();
    // unlink.
    bool EraseFile();
    // Renames this path to `to`. A regular file's contents are flushed to disk
    // before the rename and the folder entry after it, so after a crash the
    // file is found complete under one of the two names.
    bool RenameFile(CZVFilePath const& to);
    // Atomically replaces this file (which must exist) with `from`: flushes
    // `from` to disk, renames it over this path and flushes the folder. At any
    // moment the target holds either its old or its new contents. A missing
    // target or source fails and leaves both as they were.
    bool ReplaceFileWith(CZVFilePath const& from);
    // Sets a file that did not load aside, before anything is saved under its
    // name: renames it (as RenameFile) to "<path>.corrupt-<UTC time>", with
    // "-2", "-3", ... after it when that name is taken; kept is that path.
    // False when the rename fails (the file stays where it is). The copy
    // kept is made the owner's alone (mode 0600).
    bool KeepAsCorrupt(CZVFilePath& kept);
    // A regular file (not a link) that group or others may use is made mode
    // 0600; true when it is so afterwards or is no regular file.
    bool MakeOwnerOnly() const;
    // stat succeeds (no error number is stored).
    bool FileExists() const;
    // Copies this file into a new file `to` (created exclusively, mode 0666 as
    // masked by umask): an existing target fails and is left untouched.
    bool CopyFileTo(CZVFilePath const& to);

private:
    // Stores errno into the error number and returns false.
    bool FailWithErrno();

    std::string m_Path;
};
