/*
 * Holds the run-time tags by full name and by id, the driver instances whose tasks run them, and
 * the parent links between tags. Adding, changing, renaming or deleting a tag notes in m_ChangeSet
 * which tags must look for their parents again; ProcessPostConfigurationChangeSet then attaches
 * parents before the tags that name them. Commands and writes go from a requester through a
 * RequestRelay to the tag's task, and posts that fail are reported on the completion task. Work on
 * tags takes the configuration lock first and a task's mutex second. Tag states and the confirmed
 * generation are saved to and loaded from a data-state file.
 */
#include "DriverInstanceCollection.h"

#include "BaseTag.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataStateFile.h"
#include "DriverInstance.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "DriverType.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TaskQueueReq.h"
#include "ZVObjPropertyType.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

namespace {

// The product version whose data-state version "Data.zvdat" is written at.
constexpr uint16_t StateProductVersion = 378;

// A reference's text made absolute: leading dots climb from the holder, one
// dot naming the holder's siblings; any other text is absolute already.
std::string ReferenceToAbsolute(std::string const& holderFullName, std::string const& reference)
{
    if (reference.empty() || reference[0] != '.')
        return reference;
    // Text made of dots alone has no other character to find; the cap at its length keeps the
    // append below in range.
    size_t const dots = std::min(reference.find_first_not_of('.'), reference.size());
    std::string result = holderFullName;
    // Held by "Ch.Dev.Tag", the text ".Other" has one dot, so ".Tag" is cut off and the result is
    // "Ch.Dev.Other"; "..Other" cuts twice and gives "Ch.Other". Climbing past the top empties the
    // name and ends the loop.
    for (size_t i = 0; i < dots && !result.empty(); ++i) {
        size_t const last = result.rfind('.');
        result.erase(last == std::string::npos ? 0 : last);
    }
    // With nothing left to stand under, the rest of the text becomes a top-level name, without a
    // leading dot.
    if (!result.empty())
        result += '.';
    result.append(reference, dots);
    return result;
}

} // namespace

// The completion task is made stopped and given its log here, before GetCompletionTask can start
// it.
CDriverInstanceCollection::CDriverInstanceCollection(CDriverManager& manager, DriverHostInformation const* host,
                                                     CDataFormatSettings const& formatSettings, int driverLogLevel,
                                                     COutputLog* log)
    : m_Manager(manager), m_pHost(host), m_FormatSettings(formatSettings), m_DriverLogLevel(driverLogLevel), m_pLog(log),
      m_pCompletionTask(std::make_unique<CDriverTask>(m_ConfigurationLock, "Request completions")),
      m_pUrlRequests(MakeTextDocUrlRequests(*this, log))
{
    m_pCompletionTask->SetLog(log);
}

CDriverTask& CDriverInstanceCollection::GetCompletionTask()
{
    // Started with the first failure: a collection whose posts all reach
    // their tasks runs no thread of its own.
    std::call_once(m_CompletionTaskStarted, [this] { m_pCompletionTask->Start(); });
    return *m_pCompletionTask;
}

// The order matters: the tasks stop first, so that no task callback meets a tag being deleted, and
// the instances go last, because deleting a tag still reaches into its task to detach the tag's
// requests.
CDriverInstanceCollection::~CDriverInstanceCollection()
{
    StopAllTasks();
    DeleteAllDriverTags();
    // Channel tasks of the tags just deleted end before their driver tasks.
    m_Reaper.WaitForAll();
    COutputLogNull quiet;
    DeleteDriverInstances(quiet);
}

// The completion task stops after the driver tasks, since requests they leave undone may still be
// reported through it. Do not call this with the configuration lock held: the exit hook of a task
// needs the read lock, and this waits for that task.
void CDriverInstanceCollection::StopAllTasks()
{
    COutputLogNull quiet;
    StopDriverInstances(m_pLog != nullptr ? *m_pLog : quiet);
    m_pCompletionTask->StopAndWait();
    m_Reaper.WaitForAll();
}

// Returns the type's instance, making it on a miss: of the driver type's own class where
// CreateDriverInstance supplies one, else a plain CDriverInstance. The pointer stays owned by
// m_Instances and is valid until DeleteDriverInstances. A null type gives null.
CDriverInstance* CDriverInstanceCollection::FindCreateDriverInstance(CDriverType const* type)
{
    if (type == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_InstancesMutex);
        for (auto const& [owner, instance] : m_Instances)
            if (owner == type)
                return instance.get();
    }
    // The driver's own code runs without the leaf lock held.
    std::unique_ptr<CDriverInstance> made(type->CreateDriverInstance(*this, m_Manager));
    if (made == nullptr)
        made = std::make_unique<CDriverInstance>(*this, *type);
    CDriverInstance* const instance = made.get();
    // The hooks go in before the task can start, or it would run without telling the instance.
    // They may hold the bare pointer because the instance owns the task and waits for its end when
    // destroyed.
    instance->GetTask().SetHooks([instance] { instance->OnTaskStart(); }, [this, instance] { RunTaskExit(*instance); });
    std::lock_guard<std::mutex> lock(m_InstancesMutex);
    m_Instances.emplace_back(type, std::move(made));
    // A type first used after StartTasks gets its running task here; before that, the instance
    // waits for StartTasks.
    if (m_bTasksStarted)
        StartInstanceTask(*instance);
    return instance;
}

// Copies the pointers out under the mutex, so that a caller can call into the instances without
// holding it.
std::vector<CDriverInstance*> CDriverInstanceCollection::GetDriverInstances() const
{
    std::lock_guard<std::mutex> lock(m_InstancesMutex);
    std::vector<CDriverInstance*> instances;
    for (auto const& [type, instance] : m_Instances)
        instances.push_back(instance.get());
    return instances;
}

// Takes ownership of the tag, files it under its name and id, and puts it and the tags that name
// it in the change set. Parents are not attached here; that waits for
// ProcessPostConfigurationChangeSet. Changes the index without locking, so the caller must hold
// the configuration write lock once other threads run.
void CDriverInstanceCollection::AddNewDriverTag(CDriverInstance* instance, CBaseTag* tag,
                                                TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    if (tag == nullptr)
        return;
    // Owned from the first step: if the configuration throws, the new tag is freed and an older
    // tag of the same name is still in place.
    std::unique_ptr<CBaseTag> owned(tag);
    // A tag that brings a task of its own keeps it; the others run on their instance's task.
    if (instance != nullptr && !tag->m_bOwnTask)
        tag->m_pTask = &instance->GetTask();
    tag->ChangeConfiguration(reason, configuration);
    // The older tag has to leave first, because emplace does not replace an entry whose name is
    // taken.
    if (CBaseTag* older = FindDriverTag(tag->GetFullName()))
        DeleteDriverTag(older);
    Entry& entry = m_Tags.emplace(tag->GetFullName(), Entry{std::move(owned), instance, {}, true}).first->second;
    // An id of 0 means the tag has none. It is then reached by name only, as
    // PostTagCommandRequests does for a command with id 0.
    if (uint32_t const id = tag->GetIdentification().m_TagId; id != 0)
        m_TagsById[id] = tag;
    tag->m_pLogInstance = instance;
    ++m_TagsGeneration;
    ReadParentReferences(entry, configuration);
    m_ChangeSet.insert(tag);
    // Tags that named this one before it existed can now find their parent.
    AddReferrersToChangeSet(tag->GetFullName());
}

// Reconfigures a tag in place, keeping its object and its place in the index. A tag the collection
// does not hold is ignored.
void CDriverInstanceCollection::ChangeDriverTagConfiguration(CBaseTag* tag, TagConfigChangeReason reason,
                                                             TagConfiguration const& configuration)
{
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return;
    tag->ChangeConfiguration(reason, configuration);
    // Makes the next change set detach and attach the parents again even where the references
    // still lead to the same tags, since the tag's other settings may have changed.
    found->second.m_bReferencesChanged = true;
    ReadParentReferences(found->second, configuration);
    m_ChangeSet.insert(tag);
}

// Rebuilds the entry's list of parent references from the configuration: the layout for the tag's
// type, at the configuration's own version, gives the offset of each field, and the pointer fields
// flagged as parent references are read. The parents themselves are looked up later, from
// m_Target.
void CDriverInstanceCollection::ReadParentReferences(Entry& entry, TagConfiguration const& configuration)
{
    CBaseTag* const tag = entry.m_pTag.get();
    MetadataTagMemoryLayout const& layout =
        m_Layouts.GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), tag->GetMetadataTagType());
    std::vector<ParentReference> references;
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
        if (field.m_pProperty == nullptr || (field.m_pProperty->GetFlags() & ParentReferenceFlag) == 0 ||
            field.m_ElemType != ET_POINTER)
            continue;
        ParentReference reference;
        reference.m_Property = field.m_Name;
        PointerValue const pointer = configuration.GetPointerAt(field.m_Offset);
        if (field.m_ElementType == ET_WSTRING)
            configuration.LookupWString(pointer, reference.m_Name);
        else
            configuration.LookupString(pointer, reference.m_Name);
        // Both forms are kept: m_Name as configured, from which a rename works out the target
        // again, and m_Target as the absolute name to search for.
        reference.m_Target = ReferenceToAbsolute(tag->GetFullName(), reference.m_Name);
        references.push_back(std::move(reference));
    }
    // The parents taken up so far stay until the change set looks again;
    // a reference that is gone lets go of its parent now.
    for (ParentReference& old : entry.m_References) {
        // Old and new references are matched by property, not by target: a property that now names
        // another tag still carries its old parent, which ProcessPostConfigurationChangeSet then
        // exchanges.
        auto const same = std::find_if(references.begin(), references.end(),
                                       [&](ParentReference const& r) { return r.m_Property == old.m_Property; });
        if (same != references.end())
            same->m_pParent = old.m_pParent;
        else if (old.m_pParent != nullptr)
            DetachReference(tag, old);
    }
    // Has to run while the entry still holds the old list, because the index entries are found by
    // the old targets.
    UnindexReferences(entry);
    entry.m_References = std::move(references);
    IndexReferences(entry);
}

// Files the tag under each name it refers to, whether or not such a tag exists yet. That is how
// AddReferrersToChangeSet finds the waiting tags when the name appears.
void CDriverInstanceCollection::IndexReferences(Entry& entry)
{
    for (ParentReference const& reference : entry.m_References)
        if (!reference.m_Target.empty())
            m_Referrers.emplace(reference.m_Target, entry.m_pTag.get());
}

// Takes out one index entry per reference. A tag that names the same target through two properties
// has two entries there, and the two passes of the loop remove one each. Must see the same targets
// that IndexReferences saw.
void CDriverInstanceCollection::UnindexReferences(Entry& entry)
{
    for (ParentReference const& reference : entry.m_References) {
        if (reference.m_Target.empty())
            continue;
        auto const [first, last] = m_Referrers.equal_range(reference.m_Target);
        for (auto it = first; it != last; ++it) {
            if (it->second == entry.m_pTag.get()) {
                m_Referrers.erase(it);
                break;
            }
        }
    }
}

// Picks the tags that refer to this name by their configuration, attached or not; m_Dependants, by
// contrast, knows only those that are attached.
void CDriverInstanceCollection::AddReferrersToChangeSet(std::string const& fullName)
{
    auto const [first, last] = m_Referrers.equal_range(fullName);
    for (auto it = first; it != last; ++it)
        m_ChangeSet.insert(it->second);
}

// Removes the single m_Dependants pair that this reference stands for; a holder attached twice to
// the same parent keeps the other pair. The reference must have a parent, which the callers check.
// The holder itself is not told here.
void CDriverInstanceCollection::DetachReference(CBaseTag* holder, ParentReference& reference)
{
    auto const range = m_Dependants.equal_range(reference.m_pParent);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == holder) {
            m_Dependants.erase(it);
            break;
        }
    }
    reference.m_pParent = nullptr;
}

// Gives null for an unknown name. The tag stays owned by the index, so the pointer is good only
// while the configuration lock keeps the tag from being deleted.
CBaseTag* CDriverInstanceCollection::FindDriverTag(std::string const& fullName) const
{
    auto const found = m_Tags.find(fullName);
    return found != m_Tags.end() ? found->second.m_pTag.get() : nullptr;
}

// Searches by the tag's name and then compares the object, so a tag that is not held, or whose
// name now belongs to another tag, gives the end iterator. The pointer must lead to a living tag,
// because its name is read.
CDriverInstanceCollection::Index::iterator CDriverInstanceCollection::FindEntry(CBaseTag const* tag)
{
    if (tag == nullptr)
        return m_Tags.end();
    auto const found = m_Tags.find(tag->GetFullName());
    return found != m_Tags.end() && found->second.m_pTag.get() == tag ? found : m_Tags.end();
}

// The search changes nothing, so the const form can share it; the result converts to a const
// iterator.
CDriverInstanceCollection::Index::const_iterator CDriverInstanceCollection::FindEntry(CBaseTag const* tag) const
{
    return const_cast<CDriverInstanceCollection*>(this)->FindEntry(tag);
}

CDriverInstance* CDriverInstanceCollection::GetDriverInstanceOfTag(CBaseTag const* tag) const
{
    auto const found = FindEntry(tag);
    return found != m_Tags.end() ? found->second.m_pInstance : nullptr;
}

// Removes the tag from the indexes first, then lets its dependants go, then empties its task's
// queue of it, and frees it last. Dependants remain in the collection as orphans and enter the
// change set, so they find a new tag of the same name if one is added before the set is processed.
void CDriverInstanceCollection::DeleteDriverTag(CBaseTag* tag)
{
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return;
    UnindexReferences(found->second);
    m_ChangeSet.erase(tag);
    // Keeps the object alive to the end of the method, although its entry is erased in between.
    std::unique_ptr<CBaseTag> owned = std::move(found->second.m_pTag);
    for (ParentReference& reference : found->second.m_References)
        if (reference.m_pParent != nullptr)
            DetachReference(tag, reference);
    m_Tags.erase(found);
    // The id may belong to another tag by now, one added later with the same id; that entry must
    // stay.
    if (auto const byId = m_TagsById.find(tag->GetIdentification().m_TagId);
        byId != m_TagsById.end() && byId->second == tag)
        m_TagsById.erase(byId);
    tag->m_pLogInstance = nullptr;
    ++m_TagsGeneration;

    // The tags that took this one as parent let go of it.
    auto const range = m_Dependants.equal_range(tag);
    // Copied out before the pairs are erased, because the pointers are needed afterwards.
    std::vector<CBaseTag*> dependants;
    for (auto it = range.first; it != range.second; ++it)
        dependants.push_back(it->second);
    m_Dependants.erase(range.first, range.second);
    for (CBaseTag* dependant : dependants) {
        auto const entry = FindEntry(dependant);
        if (entry == m_Tags.end())
            continue;
        // Clears the links directly: DetachReference would look for pairs in m_Dependants that
        // were just erased.
        for (ParentReference& reference : entry->second.m_References)
            if (reference.m_pParent == tag)
                reference.m_pParent = nullptr;
        // The next change set tells it of its parents again.
        entry->second.m_bReferencesChanged = true;
        m_ChangeSet.insert(dependant);
        dependant->m_bOrphan = true;
        dependant->RemoveFromParent(m_bDeletingAllTags ? TagConfigChangeDeleteAll : TagConfigChangeClientEdit);
    }

    // Requests still queued for the tag point at it, so the task must let go of it before the
    // object is freed.
    if (tag->m_pTask != nullptr)
        tag->m_pTask->DetachRequestTarget(tag);
    owned->OnTagDelete();
}

// Takes over a task that its owner no longer wants; WaitForAll in the teardown waits for the tasks
// handed over here.
void CDriverInstanceCollection::ReapTask(std::unique_ptr<CDriverTask> task)
{
    m_Reaper.Reap(std::move(task));
}

// Moves the entry to the new name and keeps the tag object, so pointers to it stay valid. Returns
// false, with nothing changed, when the tag is not held or the name belongs to another tag. Parent
// links stay as they are until the change set is processed.
bool CDriverInstanceCollection::RenameDriverTag(CBaseTag* tag, std::string const& newFullName)
{
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return false;
    auto const taken = m_Tags.find(newFullName);
    // Finding the tag itself under the new name is allowed: the index ignores case, so a change
    // from "pump" to "Pump" arrives here with both iterators equal.
    if (taken != m_Tags.end() && taken != found)
        return false;
    // The tags that named the old name look again (their parent has gone
    // from it), and so do those naming the new one and the tag itself (its
    // relative references now start from the new name).
    std::string const oldFullName = tag->GetFullName();
    // The references are taken out under their old targets; they are filed again below, once the
    // relative ones have been worked out from the new name.
    UnindexReferences(found->second);
    AddReferrersToChangeSet(oldFullName);
    Entry entry = std::move(found->second);
    m_Tags.erase(found);
    // Held under no name while it takes the new one.
    tag->m_pLogInstance = nullptr;
    tag->OnTagRename(newFullName);
    tag->m_pLogInstance = entry.m_pInstance;
    // For a tag moved from "A.T" to "B.T", the reference ".Src" changes its target from "A.Src" to
    // "B.Src"; an absolute reference gives the same target as before.
    for (ParentReference& reference : entry.m_References)
        reference.m_Target = ReferenceToAbsolute(tag->GetFullName(), reference.m_Name);
    Entry& renamed = m_Tags.emplace(newFullName, std::move(entry)).first->second;
    IndexReferences(renamed);
    AddReferrersToChangeSet(newFullName);
    m_ChangeSet.insert(tag);
    // Tells ForEachTagOnItsTask that a list of tags made earlier may no longer be right.
    ++m_TagsGeneration;
    return true;
}

// The tags come in the order of the index, by name without regard to case.
std::vector<CBaseTag*> CDriverInstanceCollection::GetDriverTags() const
{
    std::vector<CBaseTag*> tags;
    tags.reserve(m_Tags.size());
    for (auto const& [name, entry] : m_Tags)
        tags.push_back(entry.m_pTag.get());
    return tags;
}

// Returns the tag itself, if there is one, followed by the tags below it. The name need not belong
// to a tag: its children are found all the same.
std::vector<CBaseTag*> CDriverInstanceCollection::GetDriverTagsAtOrBelow(std::string const& fullName) const
{
    std::vector<CBaseTag*> tags;
    if (auto const found = m_Tags.find(fullName); found != m_Tags.end())
        tags.push_back(found->second.m_pTag.get());
    // The names that begin with the name and a dot lie together in the
    // index's order.
    std::string const prefix = fullName + ".";
    // The dot in the prefix keeps neighbours out: for "Line", "Line.A" matches and "Line2" does
    // not. The first name that does not match ends the walk, so only the matching range is
    // visited.
    for (auto entry = m_Tags.lower_bound(prefix);
         entry != m_Tags.end() && strncasecmp(entry->first.c_str(), prefix.c_str(), prefix.size()) == 0; ++entry)
        tags.push_back(entry->second.m_pTag.get());
    return tags;
}

// Returns a copy, so the caller may act on the tags while the links change. A dependant attached
// to the parent through two references appears twice.
std::vector<CBaseTag*> CDriverInstanceCollection::GetDependantTags(CBaseTag const* parent) const
{
    std::vector<CBaseTag*> dependants;
    auto const [first, last] = m_Dependants.equal_range(parent);
    for (auto it = first; it != last; ++it)
        dependants.push_back(it->second);
    return dependants;
}

// Names each parent once, even when several references of the tag lead to it. References without a
// parent are left out.
std::vector<CBaseTag*> CDriverInstanceCollection::GetParentTags(CBaseTag const* tag) const
{
    std::vector<CBaseTag*> parents;
    auto const found = FindEntry(tag);
    if (found == m_Tags.end())
        return parents;
    for (ParentReference const& reference : found->second.m_References)
        if (reference.m_pParent != nullptr &&
            std::find(parents.begin(), parents.end(), reference.m_pParent) == parents.end())
            parents.push_back(reference.m_pParent);
    return parents;
}

void CDriverInstanceCollection::DeleteAllDriverTags()
{
    // The dependants go too: they let go of their parents without taking it
    // for a fault of their configuration.
    m_bDeletingAllTags = true;
    // Takes the first entry afresh each time, since a deletion invalidates its iterator. The loop
    // relies on each entry's key matching its tag's own name: DeleteDriverTag finds the entry by
    // that name, and without a match nothing would be removed.
    while (!m_Tags.empty())
        DeleteDriverTag(m_Tags.begin()->second.m_pTag.get());
    m_bDeletingAllTags = false;
}

// Settles the parents of the tags collected since the last call: it looks up the wanted parents,
// sorts the tags so that parents come first, exchanges the links that differ, and finally tells
// the tags that the change is complete. The caller must keep the configuration from changing
// meanwhile, because the entries are held by pointer throughout.
void CDriverInstanceCollection::ProcessPostConfigurationChangeSet(TagConfigChangeReason reason)
{
    // Taken out whole: a set that once held every tag (the start) keeps its
    // buckets, and clearing or walking it would cost that size each time.
    std::unordered_set<CBaseTag*> changeSet;
    changeSet.swap(m_ChangeSet);
    std::vector<Entry*> order;
    order.reserve(changeSet.size());
    for (CBaseTag* tag : changeSet) {
        // Tags that are no longer held are dropped; the others are kept as pointers to their index
        // entries, which stay put when other entries are added.
        auto const found = FindEntry(tag);
        if (found != m_Tags.end())
            order.push_back(&found->second);
    }
    // Each reference's tag of the change set as the names stand now.
    std::unordered_map<CBaseTag const*, std::vector<CBaseTag*>> wanted;
    for (Entry* entry : order) {
        std::vector<CBaseTag*>& parents = wanted[entry->m_pTag.get()];
        for (ParentReference const& reference : entry->m_References) {
            // The wanted parents line up with m_References by position. A tag that names itself
            // gets null, so it counts as having no parent.
            CBaseTag* parent = reference.m_Target.empty() ? nullptr : FindDriverTag(reference.m_Target);
            parents.push_back(parent == entry->m_pTag.get() ? nullptr : parent);
        }
    }
    // Parents before the tags that name them: a channel (no parent) before
    // its devices, a device before its blocks, a block before its points. A
    // tag outside the change set keeps the parents it has.
    std::unordered_map<CBaseTag const*, unsigned> depth;
    std::unordered_set<CBaseTag const*> visiting;
    // A tag's depth is one more than that of its deepest parent. With a channel at 0, its device
    // gets 1, a block on the device 2 and a point in the block 3. Results are kept in depth, so a
    // parent shared by many tags is worked out once.
    std::function<unsigned(CBaseTag const*)> depthOf = [&](CBaseTag const* tag) -> unsigned {
        if (auto known = depth.find(tag); known != depth.end())
            return known->second;
        // Without this stop a loop would recurse for ever. If A and B name each other, starting at
        // A goes to B and back to A, which counts as 0 there; B gets 1 and A gets 2.
        if (!visiting.insert(tag).second)
            return 0; // a loop of references
        std::vector<CBaseTag*> parents;
        if (auto const changed = wanted.find(tag); changed != wanted.end()) {
            // For a tag being changed the wanted parents count, not the present ones: the order
            // has to suit the links about to be made.
            parents = changed->second;
        } else if (auto const held = FindEntry(tag); held != m_Tags.end()) {
            for (ParentReference const& reference : held->second.m_References)
                parents.push_back(reference.m_pParent);
        }
        unsigned level = 0;
        for (CBaseTag const* parent : parents)
            if (parent != nullptr)
                level = std::max(level, depthOf(parent) + 1);
        visiting.erase(tag);
        depth[tag] = level;
        return level;
    };
    for (Entry* entry : order)
        depthOf(entry->m_pTag.get());
    // Equal depths in name order, as the index holds them.
    CompareNoCase const byName;
    // The name decides between equal depths, because the walk over the unordered set would
    // otherwise leave their order to chance.
    std::sort(order.begin(), order.end(), [&](Entry const* a, Entry const* b) {
        unsigned const da = depth[a->m_pTag.get()];
        unsigned const db = depth[b->m_pTag.get()];
        if (da != db)
            return da < db;
        return byName(a->m_pTag->GetFullName(), b->m_pTag->GetFullName());
    });

    for (Entry* entry : order) {
        CBaseTag* const tag = entry->m_pTag.get();
        std::vector<CBaseTag*> const& parents = wanted[tag];
        bool removed = false;
        bool changed = false;
        // The first pass only lets go of parents. The tag hears of it in one call after the pass
        // and before any new parent is attached, so it does not hold old and new parents of a
        // reference together.
        for (size_t i = 0; i < entry->m_References.size(); ++i) {
            ParentReference& reference = entry->m_References[i];
            // A link that already leads to the wanted tag is left alone, unless the entry is
            // marked, as after a new configuration or the loss of a parent.
            if (reference.m_pParent == parents[i] && !entry->m_bReferencesChanged)
                continue;
            if (reference.m_pParent != nullptr) {
                DetachReference(tag, reference);
                removed = true;
            }
            changed = true;
        }
        if (removed)
            tag->RemoveFromParent(reason);
        bool orphan = false;
        for (size_t i = 0; i < entry->m_References.size(); ++i) {
            ParentReference& reference = entry->m_References[i];
            // The tag has the last word: when AttachToParent refuses the parent, no link is
            // recorded, and the tag is counted as an orphan below.
            if (changed && reference.m_pParent == nullptr && parents[i] != nullptr &&
                tag->AttachToParent(reference.m_Property, parents[i])) {
                reference.m_pParent = parents[i];
                m_Dependants.emplace(parents[i], tag);
            }
            // Only a reference that names something can make an orphan; a tag whose references are
            // empty is complete without a parent.
            orphan = orphan || (!reference.m_Name.empty() && reference.m_pParent == nullptr);
        }
        tag->m_bOrphan = orphan;
        entry->m_bReferencesChanged = false;
        // Tags whose links stayed the same are not told, even though they were in the change set.
        if (changed) {
            tag->OnParentChange(reason);
            // What the tag settles as its references resolve (a parent's
            // state, a configuration error) goes to the database's copy.
            tag->SyncTagDatabaseFromLocalCache();
        }
    }
    // A second loop, so that by the time the first tag hears of the finished change the links of
    // the whole set are in place.
    for (Entry* entry : order)
        entry->m_pTag->OnPostConfigurationChange();
}

// Lets each instance's task look at the changed configuration now instead of sleeping until its
// next work is due.
void CDriverInstanceCollection::NotifyTasksOfConfigurationChange()
{
    for (CDriverInstance* instance : GetDriverInstances())
        instance->GetTask().WakeUp();
}

// Runs the work on the given task's own thread and returns once it is done; with no task it runs
// on the caller's thread under the read lock alone. The caller must not hold the configuration
// write lock: the task would wait for the read lock while the caller waits for the task.
void CDriverInstanceCollection::RunWithTagLocks(CDriverTask* task, std::function<void()> const& work)
{
    auto const locked = [&] {
        CConfigurationReadLock configuration(m_ConfigurationLock);
        if (task == nullptr) {
            work();
            return;
        }
        // Taken after the configuration lock, as StateLoader does too. Taking the two in the
        // opposite order elsewhere could deadlock.
        std::lock_guard<std::recursive_mutex> taskLock(task->GetTaskMutex());
        work();
    };
    if (task != nullptr)
        task->RunAndWait(locked);
    else
        locked();
}

// Groups the tags by task, then visits one task after the other and waits for each, so the work
// never runs on two tags at once and may write to the caller's variables without a lock of its
// own. Tags without a task form a group that runs on the calling thread.
void CDriverInstanceCollection::ForEachTagOnItsTask(std::function<void(CBaseTag&)> const& work)
{
    std::map<CDriverTask*, std::vector<CBaseTag*>> byTask;
    uint64_t generation = 0;
    {
        CConfigurationReadLock configuration(m_ConfigurationLock);
        // The read lock is released between making the lists and using them; the generation shows
        // later whether tags were added, removed or renamed in that gap.
        generation = m_TagsGeneration;
        for (auto const& [name, entry] : m_Tags)
            byTask[entry.m_pTag->GetTask()].push_back(entry.m_pTag.get());
    }
    for (auto const& [task, tags] : byTask) {
        CDriverTask* const on = task;
        std::vector<CBaseTag*> const& list = tags;
        RunWithTagLocks(on, [&] {
            if (m_TagsGeneration == generation) {
                for (CBaseTag* tag : list)
                    work(*tag);
                return;
            }
            // The tags changed since the list was made: only those still
            // held and still on this task.
            std::unordered_set<CBaseTag const*> live;
            for (auto const& [name, entry] : m_Tags)
                if (entry.m_pTag->GetTask() == on)
                    live.insert(entry.m_pTag.get());
            // The old pointers are only compared with the living ones before use. A tag that was
            // deleted meanwhile is skipped without being touched, and one added meanwhile is not
            // visited.
            for (CBaseTag* tag : list)
                if (live.count(tag) != 0)
                    work(*tag);
        });
    }
}

void CDriverInstanceCollection::InitialiseTagsAfterLoad()
{
    ForEachTagOnItsTask([](CBaseTag& tag) { tag.InitialiseTagsAfterLoadState(); });
}

void CDriverInstanceCollection::SynchroniseDataOfAllTags()
{
    ForEachTagOnItsTask([](CBaseTag& tag) { tag.SyncTagDatabaseFromLocalCache(); });
}

// Both callers hold m_InstancesMutex. The log is opened before the start, so that the task's first
// lines already go to it; for an instance whose log is open, OpenDriverLog does nothing.
void CDriverInstanceCollection::StartInstanceTask(CDriverInstance& instance)
{
    instance.OpenDriverLog(m_DriverLogFolder, m_MaxLogSetSize);
    instance.GetTask().Start();
}

// Runs as the task's exit hook, on the task. Tags are told before their instance, so an instance
// can still serve them while they finish. Tags that run on a task of their own are not told here.
void CDriverInstanceCollection::RunTaskExit(CDriverInstance& instance)
{
    CDriverTask* const task = &instance.GetTask();
    for (auto const& [name, entry] : m_Tags)
        if (entry.m_pTag->m_pTask == task)
            entry.m_pTag->OnTagTaskExit();
    instance.OnTaskExit();
}

// The flag and the log size are set before the first start, because instances made later by
// FindCreateDriverInstance start with the same values.
void CDriverInstanceCollection::StartTasks(int64_t maxLogSetSize, COutputLog&)
{
    std::lock_guard<std::mutex> lock(m_InstancesMutex);
    m_bTasksStarted = true;
    m_MaxLogSetSize = maxLogSetSize;
    for (auto const& [type, instance] : m_Instances)
        StartInstanceTask(*instance);
}

// Clearing the flag keeps instances made from now on from starting. Calling it again is harmless,
// which the teardown needs: StopAllTasks and DeleteDriverInstances both come through here.
void CDriverInstanceCollection::StopDriverInstances(COutputLog&)
{
    std::vector<CDriverInstance*> instances;
    {
        std::lock_guard<std::mutex> lock(m_InstancesMutex);
        m_bTasksStarted = false;
        for (auto const& [type, instance] : m_Instances)
            instances.push_back(instance.get());
    }
    // The stop is requested of every task before the first wait, so the tasks wind down side by
    // side and the total wait is near that of the slowest, not the sum. The mutex is free by then,
    // so a task that needs it on its way out is not blocked.
    for (CDriverInstance* instance : instances)
        instance->GetTask().RequestStop();
    for (CDriverInstance* instance : instances)
        instance->GetTask().WaitForExit();
    // No program runs now to collect what the URL thread still brings.
    StopTextDocUrlRequests();
}

// Stops the tasks, cuts the tags loose from their instances and then destroys the instances. The
// tags stay in the index, without instance or task. Do not call it with the configuration lock
// held: it waits for tasks and takes the write lock itself.
void CDriverInstanceCollection::DeleteDriverInstances(COutputLog& log)
{
    StopDriverInstances(log);
    std::vector<std::pair<CDriverType const*, std::unique_ptr<CDriverInstance>>> instances;
    {
        CConfigurationWriteLock configuration(m_ConfigurationLock);
        for (auto& [name, entry] : m_Tags) {
            entry.m_pInstance = nullptr;
            entry.m_pTag->m_pLogInstance = nullptr;
            // Detached while the task still exists; afterwards neither side holds a pointer to the
            // other.
            if (entry.m_pTag->m_pTask != nullptr)
                entry.m_pTag->m_pTask->DetachRequestTarget(entry.m_pTag.get());
            entry.m_pTag->m_pTask = nullptr;
        }
        ++m_TagsGeneration;
        std::lock_guard<std::mutex> lock(m_InstancesMutex);
        // The instances are moved out under the locks and destroyed after both are released,
        // because destroying one runs driver code and waits for its task.
        instances.swap(m_Instances);
    }
    for (auto& [type, instance] : instances) {
        // The driver type sees its instance while it is still whole; it is destroyed directly
        // afterwards.
        type->OnDeleteDriverInstance(instance.get());
        instance.reset();
    }
}

// Sends the failure from the completion task, so that the requester's callback does not normally
// run inside the post, where the caller holds the configuration read lock. The arguments are
// copied into the closure because the caller's own may be gone by the time it runs.
void CDriverInstanceCollection::ReportFailureLater(CTagRequestCallback* callback, TagRequestCallbackArg const& argument,
                                                   CClientAccessContext const& context, std::string const& fullName,
                                                   uint8_t code, unsigned messageId)
{
    auto report = [callback, argument, context, fullName, code, messageId] {
        TaskQueueReq::ReportFailureAtOnce(callback, argument, context, fullName, code, g_DriverKitModule, messageId);
    };
    // Only the collection's destructor stops the completion task; a post
    // that comes after it still completes, here.
    if (!GetCompletionTask().Post(report))
        report();
}

// Forwards a completion to the callback it stands for, under a lock that
// WithdrawTagRequests takes to cut the callback off; the last open command
// through it (or the withdrawal) ends it.
class CDriverInstanceCollection::RequestRelay final : public CTagRequestCallback {
public:
    RequestRelay(CDriverInstanceCollection& owner, CTagRequestCallback* target)
        : m_Owner(owner), m_pKey(target), m_pTarget(target)
    {
    }

    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override
    {
        // Declared before the delivery lock, so it is destroyed after it: the lock must be
        // released before EndRelayedRequest runs, which may delete the relay together with its
        // mutex. As a destructor it also counts the completion when the callback throws.
        struct End {
            RequestRelay* m_pRelay;
            ~End() { m_pRelay->m_Owner.EndRelayedRequest(m_pRelay); }
        } const end{this};
        std::lock_guard<std::recursive_mutex> delivery(m_Delivery);
        // Once withdrawn, a completion is swallowed here but still counted, so the relay ends when
        // the last one has come in.
        if (m_pTarget != nullptr)
            m_pTarget->OnTagRequestComplete(argument, tagName, code, messages, request);
    }

    CDriverInstanceCollection& m_Owner;
    // Stays the same after a withdrawal has cleared m_pTarget; the map entry is found by it.
    CTagRequestCallback const* const m_pKey;
    // Held while a completion is delivered; recursive so that the callback
    // may withdraw itself from within its completion.
    std::recursive_mutex m_Delivery;
    CTagRequestCallback* m_pTarget;    // null once withdrawn; under m_Delivery
    unsigned m_Open = 0;               // open commands and pins; under the owner's m_RelaysMutex
    bool m_bWithdrawn = false;         // no longer in the owner's map; likewise
};

// Gives the callback's relay, shared by all its open requests, and counts the new ones at once.
// Three writes in a batch add 3, and their three completions bring the count back down. Each post
// must therefore complete exactly as often as it was counted here. A null callback needs no relay
// and gives null.
CTagRequestCallback* CDriverInstanceCollection::BeginRelayedRequest(CTagRequestCallback* callback, unsigned count)
{
    if (callback == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_RelaysMutex);
    RequestRelay*& relay = m_Relays[callback];
    if (relay == nullptr)
        relay = new RequestRelay(*this, callback);
    relay->m_Open += count;
    return relay;
}

// Takes one off the count and deletes the relay at zero. By then it is out of the map, so no new
// post can pick it up, and the delete can happen outside the lock.
void CDriverInstanceCollection::EndRelayedRequest(RequestRelay* relay)
{
    {
        std::lock_guard<std::mutex> lock(m_RelaysMutex);
        if (--relay->m_Open > 0)
            return;
        // After a withdrawal the same callback may have posted again and have a new relay under
        // the same key; erasing by key would then remove the wrong one.
        if (!relay->m_bWithdrawn)
            m_Relays.erase(relay->m_pKey);
    }
    delete relay;
}

// After this returns no completion reaches the callback any more, so its owner may destroy it. A
// delivery in progress on another thread is waited for. Requests already queued still run; only
// their completions are dropped. A callback with nothing open is ignored.
void CDriverInstanceCollection::WithdrawTagRequests(CTagRequestCallback* callback)
{
    RequestRelay* relay = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_RelaysMutex);
        auto found = m_Relays.find(callback);
        if (found == m_Relays.end())
            return;
        relay = found->second;
        m_Relays.erase(found);
        relay->m_bWithdrawn = true;
        ++relay->m_Open;   // pinned: the last completion cannot end it under us
    }
    {
        // The map's mutex is free at this point on purpose: a callback being delivered may post
        // new commands, which takes that mutex, and holding both here could deadlock.
        std::lock_guard<std::recursive_mutex> delivery(relay->m_Delivery);
        relay->m_pTarget = nullptr;
    }
    EndRelayedRequest(relay);
}

void CDriverInstanceCollection::PostTagCommandRequest(CClientAccessContext const& context, std::string const& fullName,
                                                      std::string const& command, unsigned argumentCount,
                                                      CValue const* arguments, CTagRequestCallback* requester,
                                                      TagRequestCallbackArg const& argument)
{
    // Exactly one completion follows every post, and it passes the relay.
    CTagRequestCallback* const callback = BeginRelayedRequest(requester);
    // Held until the request is posted, so the tag cannot be deleted between the search and the
    // post.
    CConfigurationReadLock configuration(m_ConfigurationLock);
    CBaseTag* const tag = FindDriverTag(fullName);
    if (tag == nullptr) {
        ReportFailureLater(callback, argument, context, fullName, TagCompletionTagNotFound, DK_MSG_TAG_NOT_FOUND);
        return;
    }
    CDriverTask* const task = tag->GetTask();
    TaskQueueReqTagCommand* const request = new TaskQueueReqTagCommand(
        context, tag->GetFullName(), command, argumentCount, arguments, callback, argument);
    if (task == nullptr || !task->TryPostRequest(tag, request)) {
        // The closure gets a reference of its own, since the one from the creation is given up at
        // the end of the method, possibly before the closure runs.
        request->AddRef();
        auto fail = [request] {
            request->CompleteWithError(TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
            request->Release();
        };
        if (!GetCompletionTask().Post(fail))
            fail();
    }
    request->Release();
}

void CDriverInstanceCollection::PostTagCommandRequests(CClientAccessContext const& context,
                                                       std::vector<TagCommandRequest> commands,
                                                       CTagRequestCallback* requester)
{
    // One copy of the context for the whole batch.
    if (!commands.empty())
        PostTagCommandRequests(std::make_shared<CClientAccessContext const>(context), std::move(commands), requester);
}

// Posts a batch with one lock of the configuration and one call per task. Commands for the same
// task keep their order; between tasks there is none. Each command completes on its own, so an
// unknown tag or a stopped task fails only the commands it concerns.
void CDriverInstanceCollection::PostTagCommandRequests(std::shared_ptr<CClientAccessContext const> shared,
                                                       std::vector<TagCommandRequest> commands,
                                                       CTagRequestCallback* requester)
{
    if (commands.empty() || shared == nullptr)
        return;
    CClientAccessContext const& context = *shared;
    CTagRequestCallback* const callback = BeginRelayedRequest(requester, static_cast<unsigned>(commands.size()));
    // The requests for each task, in the batch's order; a batch usually
    // reaches one task or a few.
    std::vector<std::pair<CDriverTask*, std::vector<CDriverTask::QueuedRequest>>> perTask;
    std::vector<TaskQueueReqTagCommand*> refused;
    {
        CConfigurationReadLock configuration(m_ConfigurationLock);
        for (TagCommandRequest& command : commands) {
            CBaseTag* tag = nullptr;
            // The id wins when it is given; an id that is not found fails the command without a
            // second try by name.
            if (command.m_TagId != 0) {
                auto const found = m_TagsById.find(command.m_TagId);
                tag = found != m_TagsById.end() ? found->second : nullptr;
            } else {
                tag = FindDriverTag(command.m_FullName);
            }
            if (tag == nullptr) {
                ReportFailureLater(callback, command.m_Argument, context, command.m_FullName, TagCompletionTagNotFound,
                                   DK_MSG_TAG_NOT_FOUND);
                continue;
            }
            auto* const request = new TaskQueueReqTagCommand(shared, tag->GetFullName(), std::move(command.m_Command),
                                                             std::move(command.m_Arguments), callback,
                                                             command.m_Argument);
            CDriverTask* const task = tag->GetTask();
            if (task == nullptr) {
                refused.push_back(request);
                continue;
            }
            // A linear search is enough for the few tasks a batch reaches, and it keeps them in
            // the order in which they first appear.
            auto slot = std::find_if(perTask.begin(), perTask.end(), [task](auto const& p) { return p.first == task; });
            if (slot == perTask.end())
                slot = perTask.insert(perTask.end(), {task, {}});
            slot->second.push_back({tag, request});
        }
        for (auto& [task, requests] : perTask) {
            // A task answers for its whole list at once: either the creator's reference to each
            // request is given up here, or the requests go to refused with that reference, which
            // the closure below releases.
            bool const queued = task->TryPostRequests(requests);
            for (CDriverTask::QueuedRequest const& request : requests) {
                if (queued)
                    request.m_pRequest->Release();
                else
                    refused.push_back(static_cast<TaskQueueReqTagCommand*>(request.m_pRequest));
            }
        }
    }
    if (refused.empty())
        return;
    // Built after the read lock is released, so that even when the completion task refuses it and
    // it runs here, the callbacks do not run under that lock.
    auto fail = [refused] {
        for (TaskQueueReqTagCommand* request : refused) {
            request->CompleteWithError(TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
            request->Release();
        }
    };
    if (!GetCompletionTask().Post(fail))
        fail();
}

// The writes of a batch that go to one task: one request on the task's
// queue that, when the task reaches it, runs each write as the tag's own
// command request, in order. It is its own target; when the task refuses
// it or stops first, its completion fails the writes it has not run.
class CDriverInstanceCollection::TagWriteBatchRequest final : public TaskQueueReq,
                                                              public CDriverTaskRequestTarget {
public:
    // The request carries no tag name, and its own callback is s_Completion, not the requester's:
    // the requester hears of the single writes, through the relay, and not of the batch.
    TagWriteBatchRequest(CDriverInstanceCollection& owner, CDriverTask& task,
                         std::shared_ptr<CClientAccessContext const> const& context,
                         std::vector<std::string> commands, std::vector<TagWriteBatch::Write> writes,
                         CTagRequestCallback* relay)
        : TaskQueueReq(context, std::string(), &s_Completion, TagRequestCallbackArg{nullptr, 0, 0}),
          m_Owner(owner), m_Task(task), m_pContext(context), m_Commands(std::move(commands)), m_pRelay(relay),
          m_Writes(std::move(writes))
    {
    }

    // On the task, under both locks. A write for a tag of another task goes
    // there, with the others for that task, as a batch of its own.
    bool ExecuteTaskRequest(TaskQueueReq&) override
    {
        // Batches for other tasks are filled while the own writes run and posted only afterwards,
        // so each of those tasks gets its writes in one request and in their order.
        std::vector<TagWriteBatchRequest*> elsewhere;
        try {
            RunWrites(elsewhere);
        } catch (...) {
            // The writes handed on fail with the rest of this batch.
            for (TagWriteBatchRequest* batch : elsewhere) {
                // Completing such a batch with an error reaches FailRemaining, which reports each
                // of its writes, as none has run yet.
                batch->CompleteWithError(TagCompletionFailed, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
                batch->Release();
            }
            throw;
        }
        for (TagWriteBatchRequest* batch : elsewhere) {
            if (!batch->m_Task.TryPostRequest(batch, batch))
                batch->CompleteWithError(TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
            batch->Release();
        }
        return true;
    }

private:
    // The position is a member, not a local: it moves on only when a write has been dealt with, so
    // after an exception FailRemaining goes on with the first write that has not.
    void RunWrites(std::vector<TagWriteBatchRequest*>& elsewhere)
    {
        for (; m_Next < m_Writes.size(); ++m_Next) {
            TagWriteBatch::Write& write = m_Writes[m_Next];
            auto const found = m_Owner.m_TagsById.find(write.m_TagId);
            CBaseTag* const tag = found != m_Owner.m_TagsById.end() ? found->second : nullptr;
            if (tag == nullptr) {
                ReportFailureAtOnce(m_pRelay, TagRequestCallbackArg{nullptr, 0, 0}, *m_pContext, std::string(),
                                    TagCompletionTagNotFound, g_DriverKitModule, DK_MSG_TAG_NOT_FOUND);
                continue;
            }
            CDriverTask* const task = tag->GetTask();
            if (task == nullptr) {
                ReportFailureAtOnce(m_pRelay, TagRequestCallbackArg{nullptr, 0, 0}, *m_pContext, tag->GetFullName(),
                                    TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
                continue;
            }
            // The batch was addressed by the task of one tag only, so writes for tags of other
            // tasks turn up here. They are sorted into one batch per task, with a copy of the
            // commands because a write names its command by index.
            if (task != &m_Task) {
                auto slot = std::find_if(elsewhere.begin(), elsewhere.end(),
                                         [task](auto const* batch) { return &batch->m_Task == task; });
                if (slot == elsewhere.end())
                    slot = elsewhere.insert(elsewhere.end(), new TagWriteBatchRequest(m_Owner, *task, m_pContext,
                                                                                      m_Commands, {}, m_pRelay));
                (*slot)->m_Writes.push_back(std::move(write));
                continue;
            }
            std::vector<CValue> arguments;
            arguments.push_back(std::move(write.m_Value));
            // From here the write is an ordinary command with the value as its one argument, and
            // it completes through the relay like any other. The command text is copied because
            // several writes may share it; the index must lie within m_Commands.
            auto* const request =
                new TaskQueueReqTagCommand(m_pContext, tag->GetFullName(), std::string(m_Commands[write.m_Command]),
                                           std::move(arguments), m_pRelay, TagRequestCallbackArg{nullptr, 0, 0});
            CDriverTask::ExecuteRequest({tag, request});
        }
    }

    // Completes the writes not run yet with the batch's failure.
    class Completion final : public CTagRequestCallback {
    public:
        void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                                  COutputLogToRawList const&, TaskQueueReq* request) override
        {
            // On success there is nothing to add: the writes have completed one by one, or have
            // gone to another batch.
            if (code != TagCompletionSuccess && request != nullptr)
                static_cast<TagWriteBatchRequest*>(request)->FailRemaining(code);
        }
    };
    // One object serves the batches of every collection, as it holds no state; the request passed
    // to it says which batch is meant.
    static Completion s_Completion;

    // On the task, or on the completion task when the task refused the
    // batch.
    void FailRemaining(uint8_t code)
    {
        CConfigurationReadLock configuration(m_Owner.m_ConfigurationLock);
        // Moves m_Next along, so that no write is reported twice. Without a relay nobody is
        // waiting, and the writes are only counted off.
        for (; m_Next < m_Writes.size(); ++m_Next) {
            if (m_pRelay == nullptr)
                continue;
            auto const found = m_Owner.m_TagsById.find(m_Writes[m_Next].m_TagId);
            // The tag may have been deleted since the post; the failure is then reported with an
            // empty name.
            std::string const name = found != m_Owner.m_TagsById.end() ? found->second->GetFullName() : std::string();
            CErrorLogToMessageList messages(m_pContext->GetClientLocale());
            if (code == TagCompletionNotRunning)
                messages.LogError(g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING, name.c_str());
            else
                messages.LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, name.c_str(), "the batch failed");
            m_pRelay->OnTagRequestComplete(TagRequestCallbackArg{nullptr, 0, 0}, name, code,
                                           messages.GetOutputLogToRawList(), nullptr);
        }
    }

    CDriverInstanceCollection& m_Owner;
    CDriverTask& m_Task;
    std::shared_ptr<CClientAccessContext const> m_pContext;
    std::vector<std::string> m_Commands;
    CTagRequestCallback* m_pRelay;
    std::vector<TagWriteBatch::Write> m_Writes;
    size_t m_Next = 0;
};

CDriverInstanceCollection::TagWriteBatchRequest::Completion CDriverInstanceCollection::TagWriteBatchRequest::s_Completion;

// Posts the writes as a single request instead of one per write. Writes at the front that have no
// tag or no running task are reported here one by one; the rest go along in the batch, and
// whatever is wrong with them is found when it runs.
void CDriverInstanceCollection::PostTagWrites(std::shared_ptr<CClientAccessContext const> context,
                                              TagWriteBatch batch, CTagRequestCallback* requester)
{
    if (batch.empty() || context == nullptr)
        return;
    CTagRequestCallback* const callback = BeginRelayedRequest(requester, static_cast<unsigned>(batch.m_Writes.size()));
    TagWriteBatchRequest* request = nullptr;
    {
        CConfigurationReadLock configuration(m_ConfigurationLock);
        // The batch goes to the task of its first tag that runs on one; that
        // task hands the writes for tags of other tasks on (a run's writes
        // usually go to one task), so only one tag is looked up here.
        size_t first = 0;
        CDriverTask* task = nullptr;
        // The count moves on once more after the write that gave the task. If writes 0 and 1 fail
        // and write 2 has a task, the loop ends with first at 3, and the erase below drops the
        // first - 1 = 2 writes already reported.
        for (; first < batch.m_Writes.size() && task == nullptr; ++first) {
            auto const found = m_TagsById.find(batch.m_Writes[first].m_TagId);
            CBaseTag* const tag = found != m_TagsById.end() ? found->second : nullptr;
            task = tag != nullptr ? tag->GetTask() : nullptr;
            if (tag == nullptr)
                ReportFailureLater(callback, TagRequestCallbackArg{nullptr, 0, 0}, *context, std::string(),
                                   TagCompletionTagNotFound, DK_MSG_TAG_NOT_FOUND);
            else if (task == nullptr)
                ReportFailureLater(callback, TagRequestCallbackArg{nullptr, 0, 0}, *context, tag->GetFullName(),
                                   TagCompletionNotRunning, DK_MSG_TASK_NOT_RUNNING);
        }
        // The loop has then gone through the whole batch and reported each write, so the relay's
        // count is settled.
        if (task == nullptr)
            return;
        batch.m_Writes.erase(batch.m_Writes.begin(), batch.m_Writes.begin() + static_cast<std::ptrdiff_t>(first - 1));
        request = new TagWriteBatchRequest(*this, *task, context, std::move(batch.m_Commands),
                                           std::move(batch.m_Writes), callback);
        // The request is passed twice because it is its own target: the task calls its
        // ExecuteTaskRequest and not one of a tag.
        if (task->TryPostRequest(request, request)) {
            request->Release();
            return;
        }
    }
    // Reached only after a refusal and outside the read lock. Completing the request fails its
    // writes through FailRemaining, and the release gives up the last reference held here.
    auto fail = [request] {
        request->CompleteWithError(TagCompletionNotRunning, g_DriverKitModule, DK_MSG_TASK_NOT_RUNNING);
        request->Release();
    };
    if (!GetCompletionTask().Post(fail))
        fail();
}

namespace {

// Hands each record of "Data.zvdat" to its tag. The caller holds the read
// lock; each tag is entered under its task's mutex, so none of its task's
// callbacks runs meanwhile. What a tag throws goes back to the reader, which
// logs it against that record and goes on.
class StateLoader : public CDataStateRecordSink {
public:
    StateLoader(CDriverInstanceCollection& collection, COutputLog& log,
                std::function<std::string(std::string const&)> const& nameNow = nullptr)
        : m_Collection(collection), m_Log(log), m_NameNow(nameNow)
    {
    }

    void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t version,
                    CBinaryInput& in) override
    {
        // Records without a tag name belong to the collection itself and are told apart by their
        // type name. They are handled before the name is translated, since nameNow is meant for
        // tags.
        if (fullName.empty() && typeName == AlarmSequenceGenerator::RecordTypeName) {
            m_Collection.GetAlarmSequenceGenerator().LoadGeneratorState(in);
            return;
        }
        if (fullName.empty() && typeName == CDriverInstanceCollection::ConfirmedGenerationRecordType) {
            m_Collection.LoadConfirmedGenerationRecord(in);
            return;
        }
        // The name in the file is the one from the time of the save; nameNow, when given, turns it
        // into the present one. An empty answer skips the record.
        std::string const name = m_NameNow ? m_NameNow(fullName) : fullName;
        CBaseTag* const tag = name.empty() ? nullptr : m_Collection.FindDriverTag(name);
        if (tag == nullptr) {
            m_Log.PrintWarning("Data state of tag '%s' skipped: no such tag", fullName.c_str());
            return;
        }
        std::string const& nowType = tag->GetMetadataTagType().GetTypeName();
        // The bytes can be read only by the type that wrote them, so a tag that has since been
        // given another type starts without its old state.
        if (nowType != typeName) {
            m_Log.PrintWarning("Data state of tag '%s' skipped: saved as type '%s', now of type '%s'",
                               fullName.c_str(), typeName.c_str(), nowType.c_str());
            return;
        }
        if (CDriverTask* const task = tag->GetTask()) {
            std::lock_guard<std::recursive_mutex> taskLock(task->GetTaskMutex());
            tag->LoadTagState(version, in);
        } else {
            tag->LoadTagState(version, in);
        }
    }

private:
    CDriverInstanceCollection& m_Collection;
    COutputLog& m_Log;
    std::function<std::string(std::string const&)> m_NameNow;
};

} // namespace

// First copies the state of each tag into memory, on the tag's own task, and only then writes the
// file, so no task is held up by the disk. Tags of different tasks are therefore caught at
// slightly different moments. Returns whether the file was committed; failure, when given,
// receives the writer's text.
bool CDriverInstanceCollection::SaveStateToFile(CZVFilePath const& path, COutputLog& log, std::string* failure)
{
    struct Snapshot {
        std::string m_Name;
        std::string m_Type;
        std::vector<unsigned char> m_Bytes;
    };
    uint16_t const version = DataStateFile::TranslateProductVersionToDataStateVersion(StateProductVersion);
    std::vector<Snapshot> snapshots;
    // A tag that throws is logged and left out, and the others are still saved. Filling the list
    // needs no lock, because ForEachTagOnItsTask waits for one task before it goes to the next.
    ForEachTagOnItsTask([&](CBaseTag& tag) {
        Snapshot snapshot{tag.GetFullName(), tag.GetMetadataTagType().GetTypeName(), {}};
        try {
            DataStateFile::VectorOutput out(snapshot.m_Bytes);
            tag.SaveTagState(version, out);
        } catch (std::exception const& e) {
            log.PrintError("Data state of tag '%s' not saved: %s", snapshot.m_Name.c_str(), e.what());
            return;
        } catch (...) {
            log.PrintError("Data state of tag '%s' not saved", snapshot.m_Name.c_str());
            return;
        }
        snapshots.push_back(std::move(snapshot));
    });

    CDataStateFileWriter writer;
    // The count includes the collection's two own records written first, for the alarm sequence
    // and the confirmed generation: 10 tags make 12 records.
    bool saved = writer.Begin(path, version, static_cast<uint32_t>(snapshots.size() + 2), log);
    if (saved) {
        writer.WriteRecord("", AlarmSequenceGenerator::RecordTypeName,
                           [&](CBinaryOutput& out) { m_AlarmSequenceGenerator.SaveGeneratorState(out); });
        writer.WriteRecord("", ConfirmedGenerationRecordType,
                           [&](CBinaryOutput& out) { SaveConfirmedGenerationRecord(out); });
        for (Snapshot const& snapshot : snapshots)
            if (!writer.WriteRecord(snapshot.m_Name, snapshot.m_Type, snapshot.m_Bytes.data(),
                                    static_cast<uint32_t>(snapshot.m_Bytes.size())))
                break;
        saved = writer.Commit(log);
    }
    if (failure != nullptr)
        *failure = writer.GetFailure();
    return saved;
}

// Holds the read lock for the whole load, as StateLoader looks tags up without locking. Tags must
// exist already: records do not create them.
bool CDriverInstanceCollection::LoadStateFromFile(CZVFilePath const& path, COutputLog& log,
                                                  std::function<std::string(std::string const&)> const& nameNow)
{
    CConfigurationReadLock configuration(m_ConfigurationLock);
    StateLoader loader(*this, log, nameNow);
    return CDataStateFileReader::Load(path, loader, log);
}

bool CDriverInstanceCollection::LoadStateFromBytes(unsigned char const* data, size_t size, COutputLog& log)
{
    CConfigurationReadLock configuration(m_ConfigurationLock);
    StateLoader loader(*this, log);
    return CDataStateFileReader::LoadFromBytes(data, size, loader, log);
}

// Lines above the configured level are dropped: with a level of 2, lines of level 1 and 2 are
// printed and those of level 3 are not.
void CDriverInstanceCollection::PrintTagLog(int level, std::string const& line)
{
    if (m_pLog != nullptr && level <= m_DriverLogLevel)
        m_pLog->PrintString(line);
}

// Checks that the index, the instances and the parent links agree, logs each fault it finds and
// goes on, so one call shows them all. It changes nothing and does not take the configuration
// lock, so the caller must keep the tags from changing.
bool CDriverInstanceCollection::ValidateCollection(COutputLog& log) const
{
    bool valid = true;
    // Pointers are tested against this set before anything is read through them, so a link to a
    // deleted tag is reported by its address and never followed.
    std::unordered_set<CBaseTag const*> held;
    for (auto const& [name, entry] : m_Tags)
        held.insert(entry.m_pTag.get());
    std::unordered_set<CDriverInstance const*> instances;
    {
        std::lock_guard<std::mutex> lock(m_InstancesMutex);
        for (auto const& [type, instance] : m_Instances)
            instances.insert(instance.get());
    }
    for (auto const& [name, entry] : m_Tags) {
        CBaseTag const* const tag = entry.m_pTag.get();
        if (tag == nullptr) {
            log.PrintError("Driver tag '%s' has no tag object", name.c_str());
            valid = false;
            continue;
        }
        // Compared without case, in the same way as the index orders its names; a difference in
        // case alone is no fault.
        if (strcasecmp(tag->GetFullName().c_str(), name.c_str()) != 0) {
            log.PrintError("Driver tag '%s' is indexed as '%s'", tag->GetFullName().c_str(), name.c_str());
            valid = false;
        }
        if (instances.count(entry.m_pInstance) == 0) {
            log.PrintError("Driver tag '%s' runs on an instance %p the collection does not hold", name.c_str(),
                           static_cast<void const*>(entry.m_pInstance));
            valid = false;
        }
        for (ParentReference const& reference : entry.m_References) {
            if (reference.m_pParent != nullptr && held.count(reference.m_pParent) == 0) {
                log.PrintError("Driver tag '%s': parent %p of '%s' is not held by the collection", name.c_str(),
                               static_cast<void const*>(reference.m_pParent), reference.m_Property.c_str());
                valid = false;
            }
        }
    }
    for (auto const& [parent, dependant] : m_Dependants) {
        if (held.count(parent) == 0 || held.count(dependant) == 0) {
            log.PrintError("Dependant tag %p of parent %p is not held by the collection",
                           static_cast<void const*>(dependant), static_cast<void const*>(parent));
            valid = false;
        }
    }
    return valid;
}

// Writes the generation first and the common point second. LoadConfirmedGenerationRecord depends
// on this order and on the common point being last, since it takes an early end to mean that there
// is none.
void CDriverInstanceCollection::SaveConfirmedGenerationRecord(CBinaryOutput& out) const
{
    out.WriteInt64(static_cast<long long>(m_ConfirmedGeneration.load()));
    out.WriteInt64(static_cast<long long>(m_CommonPoint.load()));
}

void CDriverInstanceCollection::LoadConfirmedGenerationRecord(CBinaryInput& in)
{
    uint64_t const generation = static_cast<uint64_t>(in.ReadInt64());
    // Older files end after the generation: all their work counts as done
    // since the two parted.
    uint64_t const commonPoint = in.IsEOF() ? 0 : static_cast<uint64_t>(in.ReadInt64());
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    // The store's are as new as the last change confirmed; a values file
    // holds them as they were at its save.
    if (m_bGenerationFromStore)
        return;
    m_ConfirmedGeneration = generation;
    m_CommonPoint = commonPoint;
}

// Counts and stores under one lock, so that two changes confirmed at the same time reach the store
// in the order of their numbers.
void CDriverInstanceCollection::AdvanceConfirmedGeneration()
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    ++m_ConfirmedGeneration;
    StoreGeneration();
}

// Changes the number in memory only; StoreGenerationAsSaved writes it out when the caller is
// ready, together with a common point set in the same way.
void CDriverInstanceCollection::SetConfirmedGeneration(uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    m_ConfirmedGeneration = generation;
}

void CDriverInstanceCollection::SetCommonPoint(uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    m_CommonPoint = generation;
}

void CDriverInstanceCollection::StoreGenerationAsSaved()
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    StoreGeneration();
}

void CDriverInstanceCollection::SetGenerationStore(GenerationStore store)
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    m_GenerationStore = std::move(store);
}

// Takes over numbers read from the store and marks them as such, after which a data-state file
// loaded later can no longer replace them. They are not written back.
void CDriverInstanceCollection::SetGenerationFromStore(uint64_t generation, uint64_t commonPoint)
{
    std::lock_guard<std::mutex> lock(m_GenerationLock);
    m_ConfirmedGeneration = generation;
    m_CommonPoint = commonPoint;
    m_bGenerationFromStore = true;
}

// The caller holds m_GenerationLock, which is not recursive. The store function is called under it
// and so must not call back into the methods that take it. Without a store nothing happens.
void CDriverInstanceCollection::StoreGeneration()
{
    if (m_GenerationStore)
        m_GenerationStore(m_ConfirmedGeneration.load(), m_CommonPoint.load());
}
