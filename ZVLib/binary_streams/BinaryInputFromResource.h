#pragma once

// A binary input over a data file compiled into a library's resources.
#include "BinaryInputFromReadOnlyData.h"

class CZVModule;

class ZVLIB_API CBinaryInputFromResource : public BinaryInputFromReadOnlyData {
public:
    explicit CBinaryInputFromResource(BinaryStringLength mode);

    // Looks the data file up for the default locale; false when the module has
    // none (the stream then stays as it was). The data lives in the module.
    bool OpenResourceDataFile(CZVModule const& module, unsigned id);
};
