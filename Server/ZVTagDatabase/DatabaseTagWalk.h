#pragma once

// A walk of the tags below a folder that run: template folders and
// everything in them are passed over.
#include "DatabaseTagFolder.h"

#include <memory>

// visit(tag) for each tag of the tree below folder outside templates, a
// folder before its children, in child order. The children of each folder
// are taken before its first visit, so a visit may change the folder.
template <typename Visit> void ForEachTagOutsideTemplates(CDatabaseTagFolder const& folder, Visit&& visit)
{
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    folder.GetChildren(count, children);
    std::unique_ptr<CDatabaseTag*[]> const owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        CDatabaseTag* const tag = children[i];
        if (tag->IsTemplateTag())
            continue;
        visit(tag);
        if (tag->IsFolder())
            ForEachTagOutsideTemplates(*static_cast<CDatabaseTagFolder*>(tag), visit);
    }
}
