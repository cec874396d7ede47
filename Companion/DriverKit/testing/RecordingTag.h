#pragma once

// A run-time tag for tests of the tag's owners: it records every call the
// owners make on it, in order, as text ("ChangeConfiguration 5",
// "ChangeTagFile zvgrp", "OnTagRename A.B", "OnTagDelete", ...), into a list
// that outlives the tag.
#include "BaseTag.h"

#include <memory>
#include <string>
#include <vector>

class CRecordingTag : public CBaseTag {
public:
    using Calls = std::vector<std::string>;

    CRecordingTag(TagCreationContext& context, std::shared_ptr<Calls> calls);

    MetadataTagType const& GetMetadataTagType() const override { return m_Type; }
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool ChangeTagFile(char const* extension) override;
    void OnTagRename(std::string const& newFullName) override;
    void OnTagDelete() override;

    std::shared_ptr<Calls> const& GetCalls() const { return m_pCalls; }

private:
    MetadataTagType const& m_Type;
    std::shared_ptr<Calls> m_pCalls;
};
