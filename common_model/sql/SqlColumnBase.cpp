/*
 * Gives the virtual destructor its single definition outside the class.
 */
#include "SqlColumnBase.h"

SqlColumnBase::~SqlColumnBase() = default;
