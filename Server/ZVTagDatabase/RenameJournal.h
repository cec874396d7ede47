#pragma once

// The journal of tree changes "Server.zvdbc.renames" beside the
// configuration file: a small append-only record of every change of the tag
// tree (a rename, a move, a delete, an add, a paste, a template link) and of
// what it did to tag files, so that the files and the saved configuration
// agree at the next start whatever failed or crashed in between.
//
// A change records itself (what the client asked) before any of its files
// change: a rename or a move with its moves (old full name, new full name),
// a delete with the tags whose files it takes to the journal's own folder
// "Server.zvdbc.renames.files/<seq>" (so that undoing it is a move back),
// and a change that makes tags records their names once they are made. The
// tree changes in memory only and the periodic save writes the
// configuration later. Each save of the configuration records, before the
// new file takes its place, which file it wrote (its size and last bytes,
// which hold its check value) and the last change it holds; each save of
// the values' file records the same of that file. At a start the
// configuration file found is looked up among those records: the file steps
// of the changes it does not hold yet (recorded after the save that wrote
// it) are undone, newest first (moves moved back, deleted files back from
// the journal's folder, the files of tags made set aside there), so the
// tags' files are where the configuration loaded names them; the values
// saved under names those changes gave are found under the names the
// configuration gives; the started database then makes those changes
// again, in their order, as a client's (references and files follow as
// they did). A change refused after it was recorded (a file that could not
// be moved) has its files moved back at once and its record cancelled.
//
// One line per record, each ending with a check value of its own, so that a
// line cut short by a crash or a full disk is never believed:
//
//   O <tab> seq <tab> kind <tab> full name <tab> parameter <tab> check
//   R <tab> seq <tab> old full name <tab> new full name <tab> check
//   T <tab> seq <tab> full name <tab> check    (its files to the journal's folder)
//   W <tab> seq <tab> full name <tab> check    (a tag made, with its files)
//   X <tab> seq <tab> check                    (the change seq refused)
//   C <tab> seq <tab> size <tab> last bytes (hex) <tab> check   (a save)
//   V <tab> seq <tab> size <tab> last bytes (hex) <tab> check   (the values saved)
//
// Names are written with "%", tab and line breaks as "%XX". The journal is
// there only while changes wait for a save: the first change starts it with
// the saved file it counts from, and a save that holds them all removes it
// and its folder.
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
    // The values' file whose saves are recorded.
    void SetValuesPath(std::string path) { m_ValuesPath = std::move(path); }
    std::string const& GetPath() const { return m_Path; }

    // A client's change of the tree: a rename (kind 'N', parameter the new
    // name), a move ('M', parameter the destination folder's full name), a
    // delete ('D'), an added tag ('A', the folder and the type), folder
    // ('F', or 'G' for a template folder: the parent and the name asked
    // for) or linked folder ('L', the parent and the template), a paste
    // ('P', the folder; parameter the text's version, a line break and the
    // text), a folder made or no longer a template ('S' or 'U') and a folder
    // linked to a template ('K', parameter the template) or unlinked ('Z').
    struct Operation {
        char m_Kind = 'N';
        std::string m_FullName;
        std::string m_Parameter;
        uint64_t m_Seq = 0; // its number once recorded
    };

    // What a change does to tag files: 'R' moves the files of m_Name to
    // m_To, 'T' takes the files of m_Name to the journal's folder, 'W' notes
    // that the tag m_Name was made (its files with it).
    struct FileStep {
        char m_Kind = 'R';
        std::string m_Name;
        std::string m_To;
    };

    // Records the operation and its file steps, synced; seq is then their
    // number. An operation that already has a number (made again at a
    // start) records its steps under that number. False (reason set,
    // nothing recorded) when the journal cannot be written.
    bool RecordChange(Operation const& operation, std::vector<FileStep> const& steps, uint64_t& seq,
                      std::string& reason);
    bool RecordMoves(Operation const& operation, Moves const& moves, uint64_t& seq, std::string& reason);
    // Records more steps of the change seq (the tags it made).
    bool RecordSteps(uint64_t seq, std::vector<FileStep> const& steps, std::string& reason);
    // Records that the change seq was refused (its files moved back).
    bool CancelMoves(uint64_t seq, std::string& reason);
    // The tag files a delete of seq took aside (made when create).
    TagFilesFolder TrashOf(uint64_t seq) const;
    bool MakeTrashFolder(uint64_t seq, std::string& reason) const;
    // The files of the tags change seq made, as they were when a start set
    // them aside (the newest content: written after the change made them),
    // until ForgetMade once the change is made again and they are back.
    TagFilesFolder MadeOf(uint64_t seq) const;
    void ForgetMade(uint64_t seq) const;
    // Records, synced, that the values' file at path holds the names of
    // every change recorded so far (nothing without a journal).
    void RecordValuesSave(std::string const& path);
    // At a start, after Reconcile: the name a value saved under name in the
    // values' file found has in the configuration loaded; empty for a tag
    // made after that configuration's save.
    std::string NameBeforeChanges(std::string const& name) const;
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

    // Forgets every change (the whole tree and its files were replaced).
    void Discard();

    // At a start, before the configuration file at configPath loads: the
    // file steps of the changes recorded after the save that wrote it are
    // undone in the tag-files folder, newest first (moves moved back, a
    // delete's files back from the journal's folder, the files of tags made
    // set aside into it); each is logged. The journal then starts afresh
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
        char m_Kind = 0; // 'O', 'R', 'T', 'W', 'X', 'C' or 'V'
        uint64_t m_Seq = 0;
        std::string m_Old, m_New; // O: the full name and the parameter; T, W: m_Old
        char m_Operation = 0;     // O: 'N' or 'M'
        FileIdentity m_File;
    };
    static std::string OperationLine(Record const& record);
    static std::string StepLine(uint64_t seq, FileStep const& step);
    static std::string RecordLine(Record const& record);
    std::string TrashRoot() const { return m_Path + ".files"; }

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
    std::string m_ValuesPath;
    // The steps between the loaded configuration and the values' file
    // found at the start, newest first.
    std::vector<FileStep> m_ValueSteps;
    mutable std::mutex m_Lock;
    uint64_t m_LastSeq = 0;
    bool m_SeqKnown = false;
};
