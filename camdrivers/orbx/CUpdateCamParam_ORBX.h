#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CXmlObj;

// Sends the settings that the configuration holds for one ORBX camera to that camera: the
// stream and audio settings or the on-screen text. Each push is one GET of "config.cgi" on a
// client made for the call, and returns once the camera answered or the client gave up.
class CUpdateCamParam_ORBX
{
public:
    static constexpr int vs_nTimeOutMs = 3000;
    static constexpr int vs_nMaxDevIndex = 64;

    CUpdateCamParam_ORBX() = default;
    CUpdateCamParam_ORBX(const CUpdateCamParam_ORBX &) = delete;
    CUpdateCamParam_ORBX &operator=(const CUpdateCamParam_ORBX &) = delete;

    // Stores all values when address and user are non-empty and the device index is 0 to 64;
    // otherwise the object is left as it was. The password is the plain one.
    void m_S_Init(const QString &vl_sAddress, const QString &vl_sUser, const QString &vl_sPassword, int vl_nPort,
                  int vl_nDevIndex, CXmlObj *pl_pDoc);
    // The configuration keys the stream and audio push reads.
    static constexpr const char *vs_aStreamKeys[] = {
        "ProfileMainID",      "ProfileMainFPS",           "ProfileMainRateControl", "ProfileMainBitrate",
        "ProfileMainQuality", "ProfileSecondID",          "ProfileSecondFPS",       "PorfileSecondRateControl",
        "ProfileSecondBitrate", "ProfileSecondQuality",   "EnableAudio",            "EnableTwoWayAudio",
        "OutputGain",         "InputGain"};

    // Stream and audio push; nothing without a main profile (negative "ProfileMainID").
    void m_S_UpdateCam();
    // Only the parameters of the listed keys (of vs_aStreamKeys): a changed rate control also
    // sends its bit rate (and quality), a changed profile number all of that profile; nothing
    // when none is listed.
    void m_S_UpdateCam(const QStringList &vl_lKeys);
    // On-screen text push; nothing without both colours, or when a stored value cannot go
    // into a query.
    void m_S_UpdateCamText();
    // Only the listed keys ("OSDColor", ..., "OSDString"), in the push's order; nothing when
    // none is listed or a listed value cannot go into a query.
    void m_S_UpdateCamText(const QStringList &vl_lKeys);

    // The request paths the pushes send; empty when nothing is to be sent.
    QByteArray m_F_a_StreamPath() const;
    QByteArray m_F_a_StreamPath(const QStringList &vl_lKeys) const;
    QByteArray m_F_a_TextPath() const;
    QByteArray m_F_a_TextPath(const QStringList &vl_lKeys) const;

private:
    QString m_F_s_Node() const;
    long m_F_n_Int(const char *pl_szKey, long vl_nDefault) const;
    QString m_F_s_Text(const char *pl_szKey) const;
    bool m_F_b_Ready() const;
    // The text parameters of the keys that pass vl_fnWanted.
    template <class Fn>
    QByteArray m_F_a_TextPathOf(Fn vl_fnWanted) const;
    template <class Fn>
    QByteArray m_F_a_StreamPathOf(Fn vl_fnWanted) const;
    void m_S_Send(const QByteArray &vl_path) const;

    CXmlObj *vm_pDoc = nullptr;
    QString vm_sAddress;
    QString vm_sUser;
    QString vm_sPassword;
    int vm_nHttpPort = 0;
    int vm_nDevIndex = -1;
};
