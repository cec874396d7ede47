#pragma once

// What a channel transaction reaches beyond its channel: the tag it was made
// for, the driver log and the driver's settings. The instance collection is
// the host of every transaction made by its tags.
#include "DriverKitExport.h"

#include <cstdarg>

class CChannelTrans;
class CZVTimeZone;
struct TagIdentification;

class DRIVERKIT_API TransactionHost {
public:
    // Takes a finished transaction: the tag it names gets OnTransactionComplete
    // exactly once, on the tag's task (at once when the caller is that task,
    // else posted there), and the transaction is deleted afterwards. A tag
    // that is gone (or was created again) gets nothing.
    virtual void DeliverCompletedTransaction(CChannelTrans* transaction) = 0;
    // True when lines of this level reach the driver log.
    virtual bool IsDriverLogLevelVerbose(int level) const = 0;
    // A log line of a transaction, prefixed with its tag's name.
    virtual void TransactionPrintLogVA(TagIdentification const& tag, int level, char const* format, va_list args)
        __attribute__((format(printf, 4, 0))) = 0;
    // The time zone the driver shows local times in (null: UTC).
    virtual CZVTimeZone const* GetDriverTimeZone() const = 0;

protected:
    TransactionHost() = default;
    TransactionHost(TransactionHost const&) = default;
    TransactionHost& operator=(TransactionHost const&) = default;
    ~TransactionHost() = default;
};
