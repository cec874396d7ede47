#pragma once

// A standby's merge of the main server's tag tree, where the main renamed or
// moved tags since the last merge. The ids are the main's (from the merge
// before), so a tag the main placed under another name or in another folder
// is found by its id and kept, with its configuration, values, data table
// rows and files, rather than made anew with nothing but its type: a
// take-over before the main's next transfers brought the rest finds every
// such tag whole. What follows a tag's place moves with it in one step
// (MovePlace): its files and those of the tags below it, the data tables'
// paths, the tag-file collections' names and the history index's names.
//
// A merge takes the tags apart in any order (two tags that swap names, a
// folder renamed while a tag moves out of it): a tag that leaves its place
// is first set aside under a place of its own that no tag can have
// ("<set aside N>", '<' and '>' are no characters of tag names), so that no
// place is ever taken twice; those the main placed again move on from
// there, those it does not have any more go at the end of the merge with
// their files (their history goes back under the old name, or aside when a
// tag took it).
#include "ZVTagDatabaseExport.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class CDatabase;
class CDatabaseTag;

class TAG_DATABASE_API StandbyTagPlaces {
public:
    // ids: the tree's tags by their (the main's) ids before the merge.
    StandbyTagPlaces(CDatabase& database, std::map<int, CDatabaseTag*> ids);
    // Drops what is still set aside.
    ~StandbyTagPlaces();
    StandbyTagPlaces(StandbyTagPlaces const&) = delete;
    StandbyTagPlaces& operator=(StandbyTagPlaces const&) = delete;

    // The tag the main placed with this id and type (a folder when isFolder)
    // when this tree holds it elsewhere (or set aside), taken out of its
    // folder; from is where its files and history are now. Null when there
    // is no such tag, or it has been placed in this merge already.
    std::unique_ptr<CDatabaseTag> TakeMoved(int id, std::string const& type, bool isFolder, std::string& from);
    // The tag taken by TakeMoved has its name and folder: what follows its
    // place moves there from `from`.
    void Placed(CDatabaseTag& tag, std::string const& from);
    // The tag stays where it is.
    void Kept(CDatabaseTag const& tag) { m_Placed.insert(&tag); }
    // A tag the merge does not keep at its place (the main has no tag of its
    // name and id there): set aside, with its files, until the merge ends.
    void SetAside(std::unique_ptr<CDatabaseTag> tag);
    // Every tag still set aside goes, its data tables and files erased.
    void DropSetAside();

    // Moves what follows the place of tag and of the tags below it from
    // `from` to `to` (full names): the tag files, the data tables' paths
    // (their rows stay), the tag-file collections' names and the history
    // index's names. The tag's own names are its caller's.
    static void MovePlace(CDatabase& database, CDatabaseTag& tag, std::string const& from, std::string const& to);

private:
    struct SetAsideTag {
        std::unique_ptr<CDatabaseTag> m_Tag;
        std::string m_Place;
        std::string m_FullName; // before the merge
    };
    // Where tag's files are: its set-aside place, or below its folder's.
    std::string PlaceOf(CDatabaseTag const& tag) const;

    CDatabase& m_Database;
    std::map<int, CDatabaseTag*> m_Ids;
    std::map<CDatabaseTag const*, SetAsideTag> m_SetAside;
    std::set<CDatabaseTag const*> m_Placed;
    unsigned m_Count = 0;
};
