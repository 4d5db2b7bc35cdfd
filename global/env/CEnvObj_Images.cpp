// The environment's pictures: a library of their own (with Qt Gui), for the programs that draw
// them.
#include "global/env/CEnvObj.h"

#include "global/env/CPreDef_QX.h"

#include <QImage>

void CEnvObj::m_S_PrepareImages()
{
    std::lock_guard lock(vm_csLazy);
    for (int i = 0; i < vs_nStatusImages; ++i)
    {
        if (vm_pStatusImage[i])
            continue;
        auto *img = new (std::nothrow) QImage;
        const QString name = CPreDef_QX::s_sConnectStatImgFileName[i].toString();
        if (img && !name.isEmpty())
            img->load(vm_sApFolder + QStringLiteral("skin/") + name);
        vm_pStatusImage[i] = img;
    }
    if (!vm_pBlackImage)
    {
        vm_pBlackImage = new (std::nothrow) QImage;
        if (vm_pBlackImage)
            vm_pBlackImage->load(vm_sApFolder + QStringLiteral("skin_player/Black.png"));
    }
}
