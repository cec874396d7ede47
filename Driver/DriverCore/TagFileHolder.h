#pragma once

// A run-time tag of this library that keeps its tag file collection (from its
// creation context), so that logic can read the tag's files as source: the
// source-code locator reaches a tag's files through it.
#include "DriverCoreExport.h"

class TagFileCollection;

class DRIVER_CORE_API CTagFileHolder {
public:
    // Null when the tag database gave the tag no collection.
    virtual TagFileCollection* GetTagFileCollection() const = 0;

protected:
    CTagFileHolder() = default;
    CTagFileHolder(CTagFileHolder const&) = default;
    CTagFileHolder& operator=(CTagFileHolder const&) = default;
    ~CTagFileHolder() = default;
};
