#pragma once

#include <QIcon>
#include <QString>

class CEnvObj;

namespace nsPlayerOcx
{
    // The cells' status pictures 3 (the recorder failed) and 8 (no picture), drawn and handed
    // to the environment, which owns them; set once per environment.
    void s_S_SetPlayerPictures(CEnvObj *pl_pEnv);
    // What the status picture of an index says.
    QString s_F_s_PictureText(int vl_nIndex);
    // The menu pictures by their resource numbers (202 Audio, 207 Language, 209 Playback, ...).
    QIcon s_F_ic_MenuPicture(int vl_nId);
}
