#pragma once

#include "eventengine/CActionItem_Base.h"

#include <memory>

class CPlayWaveFile;

// Type 4: while the alarm lasts, the sound file of the action ("Path", read at each alarm)
// plays in a loop on the default wave output. A file that cannot be played leaves the
// action raised but silent.
class CActionItem_Buzz : public CActionItem_Base
{
public:
    CActionItem_Buzz(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv);
    ~CActionItem_Buzz() override;

    bool m_F_b_Init(int vl_nActionIndex) override;
    // False when already raised.
    bool m_F_b_Alarm() override;
    // False when not raised.
    bool m_F_b_CancelAlarm() override;

    // The player's error text of the last alarm (empty when the sound plays).
    QString m_F_s_GetLoadError() const { return vm_sError; }
    bool m_F_b_IsPlaying() const;

protected:
    // Loads and plays the file at vl_sKey's "Path"; the older class names its own node.
    bool m_F_b_AlarmFrom(const QString &vl_sKey);

private:
    std::unique_ptr<CPlayWaveFile> vm_pPlayer;
    QString vm_sError;
};
