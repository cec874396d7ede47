#pragma once

// The rename journal "Server.zvdbc.renames" beside the configuration file:
// a small append-only record of the tag files a rename or a move took to a
// new full name, so that the files and the saved configuration agree at the
// next start whatever failed or crashed in between.
//
// A rename or a move records itself (what the client asked) and its moves
// (old full name, new full name) and syncs the journal before it moves any
// file; the tree changes in memory only and the periodic save writes the
// configuration later. Each save of
// the configuration records, before the new file takes its place, which
// file it wrote (its size and last bytes, which hold its check value) and
// the last move it holds. At a start the configuration file found is looked
// up among those records: the moves it does not hold yet (recorded after the
// save that wrote it) are undone, newest first, so the tags' files are where
// the configuration loaded names them; the started database then makes
// those renames and moves again, in their order, as a client's (references
// and files follow as they did). A move refused after it was recorded
// (a file that could not be moved) is moved back at once and its record
// cancelled.
//
// One line per record, each ending with a check value of its own, so that a
// line cut short by a crash or a full disk is never believed:
//
//   O <tab> seq <tab> N|M <tab> full name <tab> new name|folder <tab> check
//   R <tab> seq <tab> old full name <tab> new full name <tab> check
//   X <tab> seq <tab> check                       (the moves of seq refused)
//   C <tab> seq <tab> size <tab> last bytes (hex) <tab> check   (a save)
//
// Names are written with "%", tab and line breaks as "%XX". The journal is
// there only while moves wait for a save: the first moves start it with the
// saved file they count from, and a save that holds them all removes it.
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BinaryOutputBuffer;
class COutputLog;
class TagFilesFolder;

class TAG_DATABASE_API RenameJournal {
public:
    using Moves = std::vector<std::pair<std::string, std::string>>;

    // Which configuration file a save wrote: its size and its last bytes.
    struct FileIdentity {
        uint64_t m_Size = 0;
        std::string m_Tail; // hex
        bool operator==(FileIdentity const& other) const = default;
    };

    // The journal's name beside the configuration file.
    static constexpr char const* FileName = "Server.zvdbc.renames";

    RenameJournal() = default;
    // The journal's path and that of the configuration file it belongs to.
    void SetPaths(std::string path, std::string configPath);
    std::string const& GetPath() const { return m_Path; }

    // A client's rename (kind 'N', parameter the new name) or move (kind
    // 'M', parameter the destination folder's full name) of a tag.
    struct Operation {
        char m_Kind = 'N';
        std::string m_FullName;
        std::string m_Parameter;
        uint64_t m_Seq = 0; // its number once recorded
    };

    // Records the operation and its moves, synced; seq is then their number.
    // An operation that already has a number (made again at a start) records
    // its moves under that number. False (reason set, nothing recorded) when
    // the journal cannot be written.
    bool RecordMoves(Operation const& operation, Moves const& moves, uint64_t& seq, std::string& reason);
    // Records that the moves of seq were refused (their files moved back).
    bool CancelMoves(uint64_t seq, std::string& reason);
    // The number of the last moves recorded (0 before any).
    uint64_t GetLastSeq() const;
    // Records, synced, that the configuration file of that identity holds
    // every move up to seq; the caller puts the file in place only after.
    // Without a journal there is nothing to record.
    bool RecordSave(uint64_t seq, FileIdentity const& file, std::string& reason);
    // After the file of the save is in place: the journal goes, or keeps
    // that save's record and the moves after it (failures are harmless:
    // the longer journal says the same).
    void Compact(uint64_t seq, FileIdentity const& file);

    // Forgets every move (the whole tree and its files were replaced).
    void Discard();

    // At a start, before the configuration file at configPath loads: the
    // moves recorded after the save that wrote it are undone in the tag-files
    // folder, newest first; each is logged. The journal then starts afresh
    // from that file. A configuration file the journal does not know (put
    // there by hand) leaves the files where they are and becomes the
    // journal's start; with no journal or no configuration file nothing
    // changes.
    // The operations undone are returned, oldest first, for the started
    // database to make again (as a client's, so that references and files
    // follow as they did); the journal keeps them until a save holds them.
    // undone is told of each move undone (from its new full name back to
    // its old one), for what else follows a tag's name.
    std::vector<Operation> Reconcile(std::string const& configPath, TagFilesFolder const& files, COutputLog& log,
                                     std::function<void(std::string const& from, std::string const& to)> const& undone);

    static FileIdentity IdentityOf(BinaryOutputBuffer const& content);
    static bool IdentityOfFile(std::string const& path, FileIdentity& identity);

private:
    struct Record {
        char m_Kind = 0; // 'O', 'R', 'X' or 'C'
        uint64_t m_Seq = 0;
        std::string m_Old, m_New; // O: the full name and the parameter
        char m_Operation = 0;     // O: 'N' or 'M'
        FileIdentity m_File;
    };
    static std::string OperationLine(Record const& record);

    // Replaces the journal with the lines (a temporary file, synced, renamed
    // over it); false when it could not.
    bool Rewrite(std::string const& lines);
    // Removes the journal (and syncs its folder).
    void Remove();
    // Appends the lines, synced; on failure the file is cut back.
    bool Append(std::string const& lines, std::string& reason);
    // Every whole record of the file (lines that fail their check skipped).
    std::vector<Record> ReadRecords() const;
    void NoteSeqFrom(std::vector<Record> const& records);

    std::string m_Path;
    std::string m_ConfigPath;
    mutable std::mutex m_Lock;
    uint64_t m_LastSeq = 0;
    bool m_SeqKnown = false;
};
