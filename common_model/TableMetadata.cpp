/*
 * Defines the record's special members out of line; a new record has empty strings, forbids
 * updates, inserts and deletes, and is not hidden.
 */
#include "TableMetadata.h"

#include <utility>

TableMetadata::TableMetadata() : m_bUpdateAllowed(false), m_bInsertAndDeleteAllowed(false), m_bHidden(false)
{
}

TableMetadata::TableMetadata(TableMetadata const& other) = default;
TableMetadata::TableMetadata(TableMetadata&& other) noexcept = default;
TableMetadata& TableMetadata::operator=(TableMetadata const& other) = default;
TableMetadata& TableMetadata::operator=(TableMetadata&& other) noexcept = default;
TableMetadata::~TableMetadata() = default;
