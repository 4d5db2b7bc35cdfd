#pragma once

#include "camdrivers/orbx/CMotionActionBase.h"

#include <QByteArray>

// Motion windows of an ORBX camera through "config.cgi" (group "Motion", windows M0 to M9,
// coordinates 0 to 10000 on both axes) and their state from "eventdetectiondata.cgi".
class CMotionAction_ORBX : public CMotionActionBase
{
public:
    static constexpr int vs_nTimeOutMs = 5000;
    static constexpr int vs_nLevelTimeOutMs = 1000;
    static constexpr int vs_nDefaultSensitivity = 90;
    static constexpr int vs_nDefaultObjectSize = 8;

    CMotionAction_ORBX();

    void m_S_DeleteSelf(CMotionActionBase **pl_ppHolder) override;
    void m_S_ListWnd(const stDef_CamConnection &vl_stConn) override;
    void m_S_AddWnd(const stDef_CamConnection &vl_stConn) override;
    void m_S_UpdateWnd(stDef_MotionWnd &vl_stWnd) override;
    void m_S_RemoveWnd(int vl_nWnd) override;
    int m_F_n_GetMotionLevel(CMemManage *pl_objFlags, int &vl_nPause) override;

    // The windows of one list answer.
    static std::vector<stDef_MotionWnd> s_F_list_ParseList(const QByteArray &vl_answer);
    // Sets flag g for every window g of the event part whose level is non-zero and reaches
    // its threshold.
    static void s_S_ParseLevels(const char *pl_szPart, size_t vl_nLen, unsigned char *pl_flags);
    // Applies the limits to the record and gives the update path.
    static QByteArray s_F_a_UpdatePath(stDef_MotionWnd &vl_stWnd);
    static int s_F_n_ToArea(long long vl_nCam, int vl_nSize);
    static int s_F_n_ToCam(long long vl_nPixel, int vl_nSize);

protected:
    ~CMotionAction_ORBX() override;

private:
    // One request on the request client, awaited so that a following list sees its effect.
    bool m_F_b_Request(const stDef_CamConnection &vl_stConn, const QByteArray &vl_path);
};
