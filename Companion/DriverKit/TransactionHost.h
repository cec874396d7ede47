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
#include <memory>

#include "DriverKitExport.h"

class CZVFilePath;
class PasswordMasterKey;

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

private:
    std::unique_ptr<PasswordMasterKey> m_pPasswordMasterKey;
};
