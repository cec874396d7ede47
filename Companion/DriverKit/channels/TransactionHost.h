#pragma once

// What the drivers' transactions reach of the tag manager they run under:
// the installation's password master key, with which a driver decrypts the
// password values of its configuration at the moment it needs them, and
// which the server hands to configuration clients that may change
// configuration.
//
// The key is loaded once, before the tasks run, and only read afterwards;
// PasswordMasterKey makes its cipher contexts per call, so tasks and links
// may use it at the same time.
#include <cstdarg>
#include <memory>

#include "DriverKitExport.h"

class CChannelTrans;
class CZVFilePath;
class CZVTimeZone;
class PasswordMasterKey;
struct TagIdentification;

class DRIVERKIT_API TransactionHost {
public:
    TransactionHost();
    virtual ~TransactionHost();
    TransactionHost(TransactionHost const&) = delete;
    TransactionHost& operator=(TransactionHost const&) = delete;

    // Loads the key file of the folder, or makes a new key and writes it
    // there (PasswordMasterKey::InitialiseKeyInFolder). Returns its
    // InitialiseResult bits.
    unsigned InitialisePasswordMasterKey(CZVFilePath const& folder);
    // The key; null while there is no usable one (never loaded or made).
    PasswordMasterKey const* GetPasswordMasterKey() const;

    // --- Channel transactions: their completion, the driver log and the
    // driver's settings. The instance collection answers for its tags.
    // Takes a finished transaction: the tag it names gets
    // OnTransactionComplete exactly once, on the tag's task, and the
    // transaction is deleted afterwards. A tag that is gone (or was made
    // again) gets nothing. Base: deletes it.
    virtual void DeliverCompletedTransaction(CChannelTrans* transaction);
    // True when lines of this level reach the driver log. Base: false.
    virtual bool IsDriverLogLevelVerbose(int level) const;
    // A log line of a transaction, prefixed with its tag's name. Base: drops it.
    virtual void TransactionPrintLogVA(TagIdentification const& tag, int level, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // The time zone the driver shows local times in (null: UTC). Base: null.
    virtual CZVTimeZone const* GetDriverTimeZone() const;

private:
    std::unique_ptr<PasswordMasterKey> m_pPasswordMasterKey;
};
