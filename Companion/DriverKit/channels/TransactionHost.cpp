/*
 * Supplies a host's default behaviour: completed transactions are deleted, logging is off and no
 * time zone is given; the password master key is its one piece of state.
 */
#include "TransactionHost.h"

#include "ChannelTrans.h"
#include "PasswordMasterKey.h"

TransactionHost::TransactionHost() : m_pPasswordMasterKey(std::make_unique<PasswordMasterKey>()) {}

TransactionHost::~TransactionHost() = default;

unsigned TransactionHost::InitialisePasswordMasterKey(CZVFilePath const& folder)
{
    return m_pPasswordMasterKey->InitialiseKeyInFolder(folder);
}

PasswordMasterKey const* TransactionHost::GetPasswordMasterKey() const
{
    // Null until the key has a cipher, so callers must test the result.
    return m_pPasswordMasterKey->GetCipher() != nullptr ? m_pPasswordMasterKey.get() : nullptr;
}

void TransactionHost::DeliverCompletedTransaction(CChannelTrans* transaction)
{
    // Ownership ends here; the pointer is dead afterwards.
    delete transaction;
}

bool TransactionHost::IsDriverLogLevelVerbose(int) const
{
    return false;
}

void TransactionHost::TransactionPrintLogVA(TagIdentification const&, int, char const*, va_list) {}

CZVTimeZone const* TransactionHost::GetDriverTimeZone() const
{
    return nullptr;
}
