#pragma once

#include <QString>

class QImage;

class CEnvObj;

namespace nsLiveOcx
{
    // The cells' connection-state pictures 0..7 (state 8 has none), drawn and handed to the
    // environment, which owns them.
    void s_S_SetStatusPictures(CEnvObj *pl_pEnv);
    // A new picture of a state (the caller owns it); null for state 2 and unknown states.
    QImage *s_F_p_NewStatusPicture(int vl_nState);
    // What the picture of a state says.
    QString s_F_s_StatusText(int vl_nState);
}
