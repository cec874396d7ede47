/*
 * Joins an error log to a source list that must outlive it.
 */
#include "SqlSemanticContext.h"

CSqlSemanticContext::CSqlSemanticContext(CSqlDataSourceList const& sources, COutputLog* log)
    : CErrorLog(log), m_Sources(sources)
{
}

CSqlSemanticContext::~CSqlSemanticContext() = default;
