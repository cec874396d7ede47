#pragma once

// The plant of the main/standby transfer benchmarks: 100,000 tags in folders
// of 50 analog and digital tags, some with values of their own, and the
// whole in-process session that carries it to a standby: the hierarchy, then
// configuration and data batches until none is left, each applied by the
// standby and its reply fed back to the main.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "Database.h"
#include "DatabaseTagVisitors.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "OutputLog.h"
#include "Value.h"

namespace standby_transfer_plant {

constexpr int kTags = 100000;
constexpr int kPerFolder = 50;
constexpr unsigned short kLinkVersion = 69;

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills a blank database with the plant; drivers must know the internal
// tag types.
inline void BuildPlant(CDatabase& main, CDriverManager& drivers)
{
    MetadataTagType const* analog = drivers.FindCreatableTagType("InternalAnalog");
    MetadataTagType const* digital = drivers.FindCreatableTagType("InternalDigital");
    for (int made = 0, f = 0; made < kTags; ++f) {
        auto folder = std::make_unique<CDatabaseTagFolder>(&main, nullptr);
        folder->SetName("Area" + std::to_string(f));
        folder->PopulateDynamicFieldList(&g_Folder);
        CDatabaseTagFolder* area = folder.get();
        main.InsertTag(folder.release());
        for (int i = 0; i < kPerFolder; ++i, ++made) {
            MetadataTagType const* type = i % 2 == 0 ? analog : digital;
            auto tag = std::make_unique<CDatabaseTagDriver>(type, &main, nullptr);
            tag->SetName("Tag" + std::to_string(i));
            tag->SetObjectType(type);
            if (i % 2 == 0)
                tag->SetConfigurationProperty("Units", CValue(std::string("m3/h")));
            area->InsertTag(tag.release());
        }
    }
    main.UpdateParentFolder(std::string());
    COutputLogNull log;
    CErrorLog errors(&log);
    DatabaseTagOperationCreateTagConfigurationAndData build(&main, errors);
    main.ForEachDriverTag(build, false);
}

struct SessionFigures {
    int batches = 0;
    double bytes = 0;
    double holdMax = 0;
    double holdTotal = 0;

    // Times one standby operation on the body; its reply comes back in reply.
    template <typename Apply> void Batch(BinaryOutputBuffer const& body, Apply&& apply)
    {
        ++batches;
        bytes += body.GetTotalDataSize();
        CBinaryInputFromBinaryOutputBuffer in(body);
        auto const start = std::chrono::steady_clock::now();
        apply(in);
        double const hold = SecondsSince(start);
        holdMax = std::max(holdMax, hold);
        holdTotal += hold;
    }
};

// The whole session in one process, the standby applying each batch as
// soon as the main wrote it.
inline void RunSession(CDatabase& main, CDatabase& standby, SessionFigures& figures)
{
    main.MarkConfigurationForTransfer();
    BinaryOutputBuffer hierarchy(BinaryStringLength7Bit);
    main.SaveDatabaseHierarchyForMerge(kLinkVersion, hierarchy);
    bool merged = false;
    figures.Batch(hierarchy, [&](CBinaryInput& in) { merged = standby.MergeDatabaseHierarchy(kLinkVersion, in); });
    main.SaveDatabaseHierarchyForMergeCompleted(merged);
    for (bool config : {true, false}) {
        int cursor = CDatabase::kStandbyFirstCursor;
        for (;;) {
            BinaryOutputBuffer body(BinaryStringLength7Bit);
            bool const wrote = config ? main.SaveConfigurationChanges(kLinkVersion, cursor, body)
                                      : main.SaveDataChanges(kLinkVersion, cursor, body);
            if (!wrote)
                break;
            BinaryOutputBuffer reply(BinaryStringLength7Bit);
            figures.Batch(body, [&](CBinaryInput& in) {
                if (config)
                    standby.LoadConfigurationChanges(kLinkVersion, in, reply);
                else
                    standby.LoadDataChanges(kLinkVersion, in, reply);
            });
            CBinaryInputFromBinaryOutputBuffer replyIn(reply);
            if (config)
                main.SaveConfigurationChangesCompleted(kLinkVersion, replyIn);
            else
                main.SaveDataChangesCompleted(kLinkVersion, replyIn);
        }
    }
}

}  // namespace standby_transfer_plant
