#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

// The external object of every map page, published to the page's script over the web
// channel. Its twelve methods are the names the pages call; each checks its argument count
// and types and ignores a malformed call. Ids 0 to 6 belong to the management and position
// dialogs, which register themselves as hosts; ids 7 to 11 reach the viewer.
class CIDispatchEx : public QObject
{
    Q_OBJECT
public:
    // The page-facing names in id order.
    static const char *const vs_szNames[12];
    // Id of a name (exact, case-sensitive); -1 when it is not one of the twelve.
    static int s_F_n_GetID(const QString &vl_sName);
    // The tree item handle from the four 16-bit parts as the page passes them (numbers that
    // are whole and not negative); false when one is not.
    static bool s_F_b_Item(const QJsonValue &vl_p3, const QJsonValue &vl_p2, const QJsonValue &vl_p1,
                           const QJsonValue &vl_p0, quint64 &vl_nItem);
    static bool s_F_b_Number(const QJsonValue &vl_v) { return vl_v.isDouble(); }
    static bool s_F_b_Integer(const QJsonValue &vl_v);

    explicit CIDispatchEx(QObject *pl_pParent = nullptr);

public slots:
    void CDlgEMapManagement_m_S_InitGoogleMap();
    void CDlgEMapManagement_m_S_ChangeFocus(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                            const QJsonValue &p0);
    void CDlgEMapManagement_m_S_SetCameraData(const QJsonValue &lat, const QJsonValue &lng, const QJsonValue &zoom,
                                              const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                              const QJsonValue &p0);
    void CDlgEMapManagement_m_S_Error();
    void CDlgGoogleMap_m_S_SetGoogleMapData(const QJsonValue &lat, const QJsonValue &lng, const QJsonValue &zoom);
    QString CDlgGoogleMap_m_S_InitGoogleMap();
    void CDlgGoogleMap_m_S_Error();
    void CDlgEMap_m_S_InitGoogleMap();
    void CDlgEMap_m_S_ChangeFocus(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                  const QJsonValue &p0);
    void CDlgEMap_m_S_CameraView(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                 const QJsonValue &p0);
    QString CDlgEMap_m_S_CameraAlarmInfo(const QJsonValue &p3, const QJsonValue &p2, const QJsonValue &p1,
                                         const QJsonValue &p0);
    void CDlgEMap_m_S_Error();

signals:
    // Calls of ids 0 to 6 for the dialog that shows the calling page (numbers as checked).
    void m_sig_Management(int vl_nID, double vl_fLat, double vl_fLng, int vl_nZoom, quint64 vl_nItem);
    void m_sig_Position(int vl_nID, double vl_fLat, double vl_fLng, int vl_nZoom);

public:
    // The position dialog's answer to id 5, set by that dialog while it shows its page.
    QString vm_sPositionInit;
};
