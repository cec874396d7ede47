#pragma once

// The tag database as the live-data records see it: names resolved to
// property locations and the values read there. Made over a database for
// the time its caller holds the configuration read lock; it takes no lock.
// The database keeps one for its run-time tags, which call it only from
// their task callbacks (under the read lock) or while the database changes
// them.
#include "ZVTagDatabaseExport.h"

#include "ClientTagPropertyHost.h"
#include "TagDirectlyLocatedVariables.h"

class CDatabase;
class CDatabaseTag;
class CTagRequestCallback;

class TAG_DATABASE_API DatabaseTagPropertyHost final : public ClientTagPropertyHost,
                                                       public TagReferenceWriteBatcher {
public:
    // Writes report their end to writeCompletion; with none, nobody waits
    // for them and a refusal stays in the data point's own log.
    explicit DatabaseTagPropertyHost(CDatabase& database, CTagRequestCallback* writeCompletion = nullptr)
        : m_Database(database), m_pWriteCompletion(writeCompletion)
    {
    }

    // The location, its directly located address (Null for a tag function)
    // and type; false when the name resolves to nothing. The time and the
    // quality of a tag's value ("<tag>.Timestamp", and "<tag>.Quality" where
    // the tag has no property of that name) point into its data block's
    // header: DATE_AND_TIME and UINT, read only; the quality's location is
    // undefined, as no property holds it.
    bool FindClientTagPropertyLocation(std::string const& name, ClientTagPropertyLocation* location,
                                       PointerValue* pointer, DirectlyLocatedType* type) const override;
    // The tag is the pointer's 32-bit part / 4; its low two bits 1 name the
    // tag's configuration block, anything else its data block; out = a
    // reference into that block at the 16-bit part. False when there is no
    // such tag. Both blocks are read only through the reference.
    bool DeReferenceDirectlyLocatedAddress(PointerValue const* pointer, CMemoryRef& out) const override;
    // An undefined location reads status 33; a location in a template folder
    // the zero value of its type with quality 192; any other the tag's value.
    void GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location,
                                             DirectlyLocatedType const& type,
                                             CValueQualityStatus& out) const override;
    // Only a data field is writable (884); its tag must exist (885). The
    // value goes to the tag's run-time data point as its write command, so
    // the data point's own checks (the Write right in the tag's zone among
    // them) decide; false when the type has no write command.
    bool WriteValueToClientTagPropertyLocation(CClientAccessContext const& who,
                                               ClientTagPropertyLocation const* location, CValue const& value,
                                               CErrorLog& log) const override;
    // The database's tag generation.
    uint64_t GetTagGeneration() const override;
    // The block DeReferenceDirectlyLocatedAddress reaches, the tag's write
    // command and id.
    bool ResolveBlock(PointerValue const& address, ResolvedBlock& out) const override;
    // The same checks as WriteValueToClientTagPropertyLocation; the write is
    // added to batch, for the tag by its id.
    bool PrepareWrite(ClientTagPropertyLocation const* location, CValue const& value, TagWriteBatch& batch,
                      CErrorLog& log) const override;
    // One batch for the tag manager, each write completing as a single one
    // (to completion when given, else as the host's own writes complete).
    void PostWrites(std::shared_ptr<CClientAccessContext const> const& who, TagWriteBatch batch,
                    CTagRequestCallback* completion) const override;
    void LogTagGone(uint32_t tagId, CErrorLog& log) const override;

private:
    // The tag a write through the location reaches and its write command;
    // null after logging 884 or 885.
    CDatabaseTag const* WritableTag(ClientTagPropertyLocation const* location, CErrorLog& log) const;

    // The header locations above; false for any other name.
    bool FindValueHeaderLocation(std::string const& name, ClientTagPropertyLocation* location, PointerValue* pointer,
                                 DirectlyLocatedType* type) const;

    CDatabase& m_Database;
    CTagRequestCallback* m_pWriteCompletion;
};
