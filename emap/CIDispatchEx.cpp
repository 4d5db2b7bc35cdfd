/*
 * Takes the calls map pages make by name, checks the values they pass, and forwards them as
 * signals or as calls on the viewer. The management and position slots emit a signal that carries
 * a call id from 0 to 6, with zeros in the fields a call has no value for. The viewer slots look
 * up the viewer at the time of the call and do nothing when there is none. Tree item handles come
 * from the page in four parts and are joined by s_F_b_Item before they are passed on.
 */
#include "emap/CIDispatchEx.h"

#include "emap/CDlg_EMap.h"
#include "emap/CKvl_EMapApp.h"

#include <cmath>

// The index of a name is its id. The slots below emit these ids as plain numbers, so moving an
// entry would make s_F_n_GetID disagree with the signals.
const char *const CIDispatchEx::vs_szNames[12] = {
    "CDlgEMapManagement_m_S_InitGoogleMap", "CDlgEMapManagement_m_S_ChangeFocus",
    "CDlgEMapManagement_m_S_SetCameraData", "CDlgEMapManagement_m_S_Error",
    "CDlgGoogleMap_m_S_SetGoogleMapData",   "CDlgGoogleMap_m_S_InitGoogleMap",
    "CDlgGoogleMap_m_S_Error",              "CDlgEMap_m_S_InitGoogleMap",
    "CDlgEMap_m_S_ChangeFocus",             "CDlgEMap_m_S_CameraView",
    "CDlgEMap_m_S_CameraAlarmInfo",         "CDlgEMap_m_S_Error",
};

CIDispatchEx::CIDispatchEx(QObject *pl_pParent) : QObject(pl_pParent)
{
    setObjectName(QStringLiteral("external"));
}

int CIDispatchEx::s_F_n_GetID(const QString &vl_sName)
{
    for (int i = 0; i < 12; ++i)
        if (vl_sName == QLatin1String(vs_szNames[i]))
            return i;
    return -1;
}

bool CIDispatchEx::s_F_b_Integer(const QJsonValue &vl_v)
{
    if (!vl_v.isDouble())
        return false;
    const double f = vl_v.toDouble();
    // Negative whole numbers pass, so callers that can't take them test the sign themselves. Below
    // 2 to the power of 53 a double holds whole numbers exactly: 12.0 passes, 12.5 fails against
    // its floor.
    return std::isfinite(f) && f == std::floor(f) && std::fabs(f) < 9007199254740992.0;
}

// Joins the parts with the highest first: 1, 2, 3, 4 give 0x0001000200030004, and a part of 65537
// counts as 1.
bool CIDispatchEx::s_F_b_Item(const QJsonValue &vl_p3, const QJsonValue &vl_p2, const QJsonValue &vl_p1,
                              const QJsonValue &vl_p0, quint64 &vl_nItem)
{
    const QJsonValue *parts[4] = {&vl_p3, &vl_p2, &vl_p1, &vl_p0};
    quint64 n = 0;
    for (const QJsonValue *p : parts)
    {
        if (!s_F_b_Integer(*p) || p->toDouble() < 0)
            return false;
        // Each part is taken modulo 65536.
        n = (n << 16) | (quint64(p->toDouble()) & 0xFFFF);
    }
    // Written after the four parts have passed, so a failed call leaves the caller's value as it
    // was.
    vl_nItem = n;
    return true;
}

void CIDispatchEx::CDlgEMapManagement_m_S_InitGoogleMap()
{
    emit m_sig_Management(0, 0, 0, 0, 0);
}

void CIDispatchEx::CDlgEMapManagement_m_S_ChangeFocus(const QJsonValue &p3, const QJsonValue &p2,
                                                      const QJsonValue &p1, const QJsonValue &p0)
{
    quint64 n = 0;
    if (s_F_b_Item(p3, p2, p1, p0, n))
        emit m_sig_Management(1, 0, 0, 0, n);
}

void CIDispatchEx::CDlgEMapManagement_m_S_SetCameraData(const QJsonValue &lat, const QJsonValue &lng,
                                                        const QJsonValue &zoom, const QJsonValue &p3,
                                                        const QJsonValue &p2, const QJsonValue &p1,
                                                        const QJsonValue &p0)
{
    quint64 n = 0;
    // Latitude and longitude may have fractions, but zoom must be whole because it is sent as an
    // int: a zoom of 14.5 drops the call.
    if (s_F_b_Number(lat) && s_F_b_Number(lng) && s_F_b_Integer(zoom) && s_F_b_Item(p3, p2, p1, p0, n))
        emit m_sig_Management(2, lat.toDouble(), lng.toDouble(), int(zoom.toDouble()), n);
}

void CIDispatchEx::CDlgEMapManagement_m_S_Error()
{
    emit m_sig_Management(3, 0, 0, 0, 0);
}

void CIDispatchEx::CDlgGoogleMap_m_S_SetGoogleMapData(const QJsonValue &lat, const QJsonValue &lng,
                                                      const QJsonValue &zoom)
{
    if (s_F_b_Number(lat) && s_F_b_Number(lng) && s_F_b_Integer(zoom))
        emit m_sig_Position(4, lat.toDouble(), lng.toDouble(), int(zoom.toDouble()));
}

QString CIDispatchEx::CDlgGoogleMap_m_S_InitGoogleMap()
{
    // A directly connected receiver runs inside this emit, so a text it sets there is already the
    // one returned below.
    emit m_sig_Position(5, 0, 0, 0);
    return vm_sPositionInit;
}

void CIDispatchEx::CDlgGoogleMap_m_S_Error()
{
    emit m_sig_Position(6, 0, 0, 0);
}

void CIDispatchEx::CDlgEMap_m_S_InitGoogleMap()
{
    if (CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer())
        p->m_S_InitGoogleMap();
}

void CIDispatchEx::CDlgEMap_m_S_ChangeFocus(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                            const QJsonValue &p0)
{
    quint64 n = 0;
    CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    if (p && s_F_b_Item(p3, p2, p1, p0, n))
        p->m_S_ChangeFocus(n);
}

void CIDispatchEx::CDlgEMap_m_S_CameraView(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                           const QJsonValue &p0)
{
    quint64 n = 0;
    CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    if (p && s_F_b_Item(p3, p2, p1, p0, n))
        p->m_S_CameraView(n);
}

QString CIDispatchEx::CDlgEMap_m_S_CameraAlarmInfo(const QJsonValue &p3, const QJsonValue &p2,
                                                   const QJsonValue &p1, const QJsonValue &p0)
{
    quint64 n = 0;
    CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer();
    if (p && s_F_b_Item(p3, p2, p1, p0, n))
        return p->m_S_CameraAlarmInfo(n);
    // No viewer or a malformed handle gives the page an empty string.
    return QString();
}

void CIDispatchEx::CDlgEMap_m_S_Error()
{
    if (CDlg_EMap *p = CKvl_EMapApp::s_F_p_App()->m_F_p_Viewer())
        p->m_S_Error();
}
