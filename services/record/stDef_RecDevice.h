#pragma once

#include "record/writer/stDef_RecInfo.h"

class CRecFileRW_A;
class CRecFileRW_V;

// The recorder of one device slot: its three writers and the record info they share.
struct stDef_RecDevice
{
    CRecFileRW_V *pMain = nullptr; // stream 0, "V"
    CRecFileRW_V *pSub = nullptr;  // stream 1, "SV"
    CRecFileRW_A *pAudio = nullptr; // audio of stream 0, "A"
    stDef_RecInfo stRecInfo;
};
