#pragma once

#include "base/CMemManage.h"

#include <QString>

class CLangXML;

// One shown channel of the all-pictures dialog, with its snapshot picture.
struct CSnapshotObj
{
    int vm_nCh = 0;
    QString vm_sTitle;
    QString vm_sText2;
    CMemManage vm_pic;
    CLangXML *vm_pLang = nullptr;
};
