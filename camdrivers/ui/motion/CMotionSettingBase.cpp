/*
 * Takes ownership of the camera action object and hands it to s_S_DeleteSelf when the editor is
 * destroyed.
 */
#include "camdrivers/ui/motion/CMotionSettingBase.h"

#include "camdrivers/orbx/CMotionActionBase.h"

CMotionSettingBase::CMotionSettingBase(QWidget *pl_pParent, CMotionActionBase *pl_pAction)
    : QWidget(pl_pParent), vm_pAction(pl_pAction)
{
}

CMotionSettingBase::~CMotionSettingBase()
{
    CMotionActionBase::s_S_DeleteSelf(&vm_pAction);
}
