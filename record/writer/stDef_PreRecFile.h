#pragma once

#include "record/stDef_RecordFile.h"

#include <QString>

#include <cstdint>

// A pair recorded ahead of a possible event, waiting for the decision: registered when an
// event's pre-record window reaches into it, else moved into the disk's "del" folder.
struct stDef_PreRecFile
{
    QString sRecordPath;                 // record folder and name, no extension
    QString sDelPath;                    // del folder and name, no extension
    nsRecord::stDef_FileHeader stHeader; // first time set by the first frame, last time at close
    uint32_t nFileSize = 0;              // .img length at close
    uint64_t nEventTime = 0;             // event that reached the pair while open; 0 none
    bool bCut = false;                   // index entry 0 already moved to the pre-event start
};
