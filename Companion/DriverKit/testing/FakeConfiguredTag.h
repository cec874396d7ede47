#pragma once

// A configured tag object as a type's data-source text sees it: of a given
// type, and every reference it holds names the one tag given (or none).
//
//     CFakeConfiguredTag channel(MetadataOmronChannelSerial());
//     CFakeConfiguredTag device(MetadataOmronDeviceFINS(), &channel);
//     TagFunctionConfiguration tag{&MetadataOmronDeviceFINS(), 0, &device, &configuration};
//     type.GetDataSource()->PrintDataSource(tag, out);
#include "ZVObject.h"

class CFakeConfiguredTag : public CZVObject {
public:
    explicit CFakeConfiguredTag(CZVObjectType const& type, CZVObject const* referenced = nullptr)
        : CZVObject(&type), m_pType(&type), m_pReferenced(referenced)
    {
    }
    CZVObjectType const* GetZVObjectType() const override { return m_pType; }
    CZVObject const* LookupReference(CValue const&) const override { return m_pReferenced; }

private:
    CZVObjectType const* m_pType;
    CZVObject const* m_pReferenced;
};
