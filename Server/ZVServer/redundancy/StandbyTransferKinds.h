#pragma once

// The kinds of stored state a main server keeps its standby in step with,
// as one list that the state manager walks in order on every transfer: the
// tag hierarchy, the tags' configuration (with their stored files), their
// values, the event log, the history and the user-defined data tables.
//
// Every kind has the same operations, so that no kind can miss one:
// - ResetForNewSession: a new standby session, or a transfer that broke
//   off: everything of the kind goes to the standby whole.
// - BeginTransfer / BuildNextRequest: the kind's changes in this transfer,
//   request by request, until it has nothing more for it.
// - ProcessReply: the standby's answer to one request. A piece the standby
//   could not apply is sent whole again within the same transfer
//   (ReplySendAgain), so that the transfer completes only once the standby
//   holds every kind; ReplyFailed breaks the transfer off, and the session
//   starts again with everything whole.
// - RequestRefused: the standby refused the request as a whole.
//
// The kinds run on the state manager's thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "ZVServerExport.h"

class BinaryOutputBuffer;
class CBinaryInput;
class CDatabase;
class COutputLog;

class SERVER_API StandbyTransferKind {
public:
    enum ReplyOutcome { ReplyApplied, ReplySendAgain, ReplyFailed };

    virtual ~StandbyTransferKind() = default;
    // The update type of the kind's requests.
    virtual uint8_t GetUpdateType() const = 0;
    // What the kind's requests carry, for log lines ("hierarchy").
    virtual char const* GetName() const = 0;
    virtual void ResetForNewSession(CDatabase& database) = 0;
    virtual void BeginTransfer(CDatabase& database) = 0;
    // The kind's next request of this transfer into out; false when it has
    // nothing more to send in this transfer.
    virtual bool BuildNextRequest(CDatabase& database, uint16_t version, BinaryOutputBuffer& out) = 0;
    virtual ReplyOutcome ProcessReply(CDatabase& database, uint16_t version, CBinaryInput& reply, COutputLog* log) = 0;
    virtual void RequestRefused(CDatabase&) {}
};

using StandbyTransferKindList = std::vector<std::unique_ptr<StandbyTransferKind>>;

// Every kind, in the order a transfer sends them: the hierarchy first (the
// standby places the tags before it takes their configuration), the data
// tables last (their tags are configured by then).
SERVER_API StandbyTransferKindList MakeStandbyTransferKinds();
