#pragma once

// Where tags keep their files on disk: the folder "TagFiles" inside the
// folder given (the server's working folder), one sub-folder per folder of
// the tag tree, one file per tag file:
//
//   TagFiles/Plant/Area 1/Pump~.zvgrp     tag "Plant.Area 1.Pump", file "zvgrp"
//
// Tag names reach the file system only through this mapping. Each component
// of the full name, and the file's name, is written in a reversible,
// file-name-safe form: letters, digits, space and -_()[]{}+,;=@!#$&' stay as
// they are; every other byte (".", "/", "\", ":", "~", "%", control
// characters, every byte of a non-ASCII character) becomes "%XX" in
// upper-case hex, and an empty component is "%". A file's stem ends with "~"
// (so the temporary "...~Temp.ext" of an atomic write is never another tag's
// file), and a component longer than 200 bytes in this form continues in a
// sub-folder whose name ends with "~". Names the tree tells apart (it
// compares without regard to case) therefore never share a path, also on a
// file system that ignores case; no path leaves the folder.
//
// Folders on the way are opened one by one without following symbolic
// links, so a link placed inside the folder cannot lead a tag's file out of
// it. The folder and each folder a file is written into are guarded as the
// server's other folders are (ZVLockedRootFolder): one moved, deleted or
// replaced while the server runs is not written into.
#include "DriverKitExport.h"
#include "ZVFilePath.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class COutputLog;

class DRIVERKIT_API TagFilesFolder {
public:
    // The name of the folder inside the given one.
    static constexpr char const* FolderName = "TagFiles";
    // Longest piece of an encoded component; longer ones continue below.
    static constexpr unsigned MaxPieceBytes = 200;
    // Longest file name (the extension) in its encoded form.
    static constexpr unsigned MaxFileNameBytes = 32;

    explicit TagFilesFolder(CZVFilePath const& folder);
    // The files counted as unstored stay with the object they counted in.
    TagFilesFolder(TagFilesFolder const& other) : m_Root(other.m_Root) {}
    // (The folders guarded stay guarded: the guard is the process's.)
    TagFilesFolder& operator=(TagFilesFolder const& other)
    {
        m_Root = other.m_Root;
        return *this;
    }

    // The folder holding the tag files.
    CZVFilePath const& GetRootFolder() const { return m_Root; }

    // The path of the tag's file `file` (its extension, "zvgrp"). With
    // createFolders the folders on the way are created (for a file about to
    // be written). False when the file name is too long, when a folder on the
    // way is a symbolic link or not a folder, or when a folder cannot be
    // created; why (when given) then says which folder or file and why.
    bool GetTagFilePath(std::string const& fullName, std::string const& file, bool createFolders,
                        CZVFilePath& path, std::string* why = nullptr) const;
    // The reverse: the full name and file of a path this folder gives. False
    // for any other path.
    bool GetTagFileFromPath(CZVFilePath const& path, std::string& fullName, std::string& file) const;

    // Replaces the tag's file with the bytes atomically (temporary file,
    // flushed, renamed over the file, folder flushed). False after logging.
    bool WriteTagFile(std::string const& fullName, std::string const& file, void const* bytes, size_t length,
                      COutputLog& log) const;
    // Where the tag's file is or would be, whatever is there, for messages.
    CZVFilePath NameTagFilePath(std::string const& fullName, std::string const& file) const;
    // The file's bytes; false (nothing logged) when the tag has no such file
    // or it cannot be read; error (when given) is then the error number,
    // ENOENT for no file.
    bool ReadTagFile(std::string const& fullName, std::string const& file, std::vector<unsigned char>& bytes,
                     int* error = nullptr) const;
    // Removes the file (true also when there was none).
    bool RemoveTagFile(std::string const& fullName, std::string const& file, COutputLog& log) const;
    // Moves the tag's files and the files of every tag below it to the new
    // full name (a rename or a move to another folder). False (logged) when
    // something could not be moved, or when the new name already has a
    // folder of children.
    bool RenameTagFiles(std::string const& oldFullName, std::string const& newFullName, COutputLog& log) const;
    // The same into another folder on the same file system (the files of a
    // deleted tag set aside, and back): the tag's files and those below it
    // go to newFullName there.
    bool MoveTagFilesTo(std::string const& oldFullName, TagFilesFolder const& target, std::string const& newFullName,
                        COutputLog& log) const;
    // Every tag file, as full name and file; temporaries and anything else
    // are left out.
    void ListTagFiles(std::vector<std::pair<std::string, std::string>>& files) const;

    // Moves every tag file of the other folder into this one, replacing files
    // of the same tag and name; the other folder is left without tag files.
    // False (logged) when a file could not be moved.
    bool TransferFilesFrom(TagFilesFolder const& other, COutputLog& log);
    // Removes every tag file, the temporaries of interrupted writes and the
    // folders left empty. Anything else stays, and so does the folder that
    // holds it; symbolic links are neither followed nor removed. False
    // (logged) when something could not be removed.
    bool CleanTagFiles(COutputLog& log);

    // The tags' files whose last write into this folder failed (each
    // TagFile counts itself in and out): a save looks for them only while
    // there are some.
    void CountUnstoredFile(bool more) const { m_UnstoredFiles += more ? 1 : -1; }
    long CountUnstoredFiles() const { return m_UnstoredFiles.load(); }

    // The file-name-safe form of one name component, and back (false for a
    // text that is not exactly such a form).
    static std::string EncodeComponent(std::string const& component);
    static bool DecodeComponent(std::string const& encoded, std::string& component);
    // The same for a file's name, which is no component of a tag name and
    // so may hold "." ("a.b"; written "a%2Eb" like every dot).
    static bool DecodeFileName(std::string const& encoded, std::string& file);

private:
    enum ChainResult { ChainOpened, ChainMissing, ChainRefused };

    // The folders of a tag's node below the root: each component's pieces,
    // the last one its own folder (that of its children).
    static std::vector<std::string> NodeSegments(std::string const& fullName);
    // The path below the root: folders, then the file name.
    bool RelativeSegments(std::string const& fullName, std::string const& file,
                          std::vector<std::string>& segments) const;
    // Opens the root and the first count segments without following links
    // (creating them when asked); on ChainOpened fd is the last folder's
    // descriptor, which the caller closes.
    // madeRoot, madeLast: whether the root, the last folder was made by this
    // call. On ChainRefused, refused (when given) names the folder and why.
    ChainResult OpenChain(std::vector<std::string> const& segments, size_t count, bool create, int& fd,
                          bool* madeLast = nullptr, bool* madeRoot = nullptr, std::string* refused = nullptr) const;
    // Guards the root and the folder of the file at segments (madeRoot,
    // madeLast: just made by the caller, and so guarded as they are now
    // whatever was guarded at their paths before) against being replaced
    // while the server runs.
    void GuardFolderOf(std::vector<std::string> const& segments, bool madeRoot, bool madeLast) const;

    // Guards the folder of a file read (as the start loads the tags' files),
    // once per folder: a folder replaced while the server runs is then named
    // also when no file was written into it before.
    void GuardFolderRead(std::vector<std::string> const& segments) const;
    // A folder on the way to a file that was not a folder (a link, say):
    // for a write the guard is asked about it, and names it when it is one
    // it guards. Returns what the refusal says of it: the folder and why
    // (errno, as the step on it failed, is kept).
    std::string NoteFolderRefused(std::vector<std::string> const& segments, size_t count, bool write) const;

    CZVFilePath m_Root;
    mutable std::atomic<long> m_UnstoredFiles {0};
    mutable std::mutex m_GuardedReadLock;
    mutable std::set<std::string> m_GuardedRead;
};
