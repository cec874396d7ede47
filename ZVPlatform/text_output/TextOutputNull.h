#pragma once

// A text output for code that must write somewhere: everything is discarded,
// every write succeeds and the location still advances.
#include "TextOutput.h"
#include "ZVPlatformExport.h"

class ZVPLATFORM_API CTextOutputNull : public CTextOutput {
public:
    CTextOutputNull();
    ~CTextOutputNull() override;

    bool WriteCodePoint(int cp) override;
};
