/*
 * Defines the virtual destructor out of line, in one translation unit.
 */
#include "SqlColumn.h"

SqlColumn::~SqlColumn() = default;
