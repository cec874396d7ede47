/*
 * Anchors the interface's virtual destructor in a single translation unit.
 */
#include "DNP3HeaderParserOutput.h"

DNP3HeaderParserOutput::~DNP3HeaderParserOutput() = default;
