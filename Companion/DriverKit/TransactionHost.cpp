/*
 * Creates the password master key object with the host, initialises it from a folder on request,
 * and returns null for it until it has a cipher.
 */
#include "TransactionHost.h"

#include "PasswordMasterKey.h"

TransactionHost::TransactionHost() : m_pPasswordMasterKey(std::make_unique<PasswordMasterKey>()) {}

TransactionHost::~TransactionHost() = default;

unsigned TransactionHost::InitialisePasswordMasterKey(CZVFilePath const& folder)
{
    return m_pPasswordMasterKey->InitialiseKeyInFolder(folder);
}

PasswordMasterKey const* TransactionHost::GetPasswordMasterKey() const
{
    return m_pPasswordMasterKey->GetCipher() != nullptr ? m_pPasswordMasterKey.get() : nullptr;
}
