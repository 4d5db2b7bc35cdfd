#pragma once

#include <QRect>
#include <QWidget>

class CMotionActionBase;

// The motion-window editor as its host sees it: placed with m_S_SetArea, made with m_S_Start,
// drawn into through m_F_p_GetVideoWnd, its ticks stored with m_S_SaveCheckState, ended with
// m_S_DeleteThis. The editor owns its camera action object.
class CMotionSettingBase : public QWidget
{
    Q_OBJECT
public:
    // Destroys the editor (at once, or as soon as a running camera request returns).
    virtual void m_S_DeleteThis() = 0;
    virtual int m_S_ReloadLanguage() = 0;
    virtual void m_S_Start() = 0;
    virtual void m_S_SaveCheckState() = 0;
    virtual void m_S_GetVideoRect(QRect &vl_rc) const = 0;
    virtual void m_S_SetArea(const QRect &vl_rc) = 0;
    virtual QWidget *m_F_p_GetVideoWnd() const = 0;
    virtual void m_S_FollowMove() = 0;

    CMotionActionBase *m_F_p_Action() const { return vm_pAction; }

protected:
    // Takes the action object.
    CMotionSettingBase(QWidget *pl_pParent, CMotionActionBase *pl_pAction);
    ~CMotionSettingBase() override;

    CMotionActionBase *vm_pAction = nullptr;
};
