/*
 * Builds config.cgi update paths from a device's settings in the XML document and sends them to
 * the camera. Stream with audio and on-screen text each have a full form and one limited to a list
 * of keys; both hand a test for wanted keys to a shared template. The keys only choose what is
 * sent, while the values are read from the document on each call. m_S_Init has to accept its
 * arguments first, since otherwise the paths stay empty and an empty path is not sent.
 */
#include "camdrivers/orbx/CUpdateCamParam_ORBX.h"

#include "camdrivers/orbx/COrbxQuery.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"

void CUpdateCamParam_ORBX::m_S_Init(const QString &vl_sAddress, const QString &vl_sUser, const QString &vl_sPassword,
                                    int vl_nPort, int vl_nDevIndex, CXmlObj *pl_pDoc)
{
    // Refused arguments leave the object as it was, including values from an earlier successful
    // call.
    if (vl_sAddress.isEmpty() || vl_sUser.isEmpty() || vl_nDevIndex < 0 || vl_nDevIndex > vs_nMaxDevIndex)
        return;
    vm_sAddress = vl_sAddress;
    vm_sUser = vl_sUser;
    vm_sPassword = vl_sPassword;
    vm_nHttpPort = vl_nPort;
    vm_nDevIndex = vl_nDevIndex;
    vm_pDoc = pl_pDoc;
}

bool CUpdateCamParam_ORBX::m_F_b_Ready() const
{
    // m_F_n_Int and m_F_s_Text use vm_pDoc without a test, so the path methods have to ask this
    // first.
    return vm_pDoc && vm_nDevIndex >= 0 && vm_nDevIndex <= vs_nMaxDevIndex;
}

QString CUpdateCamParam_ORBX::m_F_s_Node() const
{
    // Device 7 gives "/root/Device/D007/C000"; the channel is fixed at 0.
    return QString::asprintf("/root/Device/D%03d/C%03d", vm_nDevIndex, 0);
}

long CUpdateCamParam_ORBX::m_F_n_Int(const char *pl_szKey, long vl_nDefault) const
{
    return vm_pDoc->m_F_n_GetValueInt(m_F_s_Node(), QString::fromLatin1(pl_szKey), vl_nDefault);
}

QString CUpdateCamParam_ORBX::m_F_s_Text(const char *pl_szKey) const
{
    QString v;
    vm_pDoc->m_F_n_GetValue(m_F_s_Node(), QString::fromLatin1(pl_szKey), v, QString());
    return v;
}

// Collects the wanted parameters for the main stream, the second stream and audio. vl_fnWanted
// gets a document key and tells whether its value is to be sent.
template <class Fn>
QByteArray CUpdateCamParam_ORBX::m_F_a_StreamPathOf(Fn vl_fnWanted) const
{
    if (!m_F_b_Ready())
        return QByteArray();
    const long main = m_F_n_Int("ProfileMainID", 0);
    // A negative main ID stops the whole path, audio included; 0 is a valid stream number.
    if (main < 0)
        return QByteArray();
    QByteArray path;
    auto profile = [&](long id, const char *pid, const char *fps, const char *rate, const char *bitrate,
                       const char *quality) {
        // The ID is part of every parameter name, so a wanted ID brings all values of the profile
        // with it. A wanted rate control key brings the mode and the values that belong to that
        // mode.
        const bool all = vl_fnWanted(pid);
        const bool mode = all || vl_fnWanted(rate);
        if (all || vl_fnWanted(fps))
            path += COrbxQuery::s_F_a_Format("&Image.I0.Stream%ld.FPS=%ld", id, m_F_n_Int(fps, 0));
        // Non-zero selects constant bitrate, where the quality key adds nothing. With ID 1,
        // bitrate 2000 and only the bitrate key wanted, the result is
        // "&Image.I0.RateControl1.TargetBitrate=2000".
        if (m_F_n_Int(rate, 0) != 0)
        {
            if (mode)
                path += COrbxQuery::s_F_a_Format("&Image.I0.RateControl%ld.Mode=cbr", id);
            if (mode || vl_fnWanted(bitrate))
                path += COrbxQuery::s_F_a_Format("&Image.I0.RateControl%ld.TargetBitrate=%ld", id,
                                                 m_F_n_Int(bitrate, 0));
        }
        else
        {
            if (mode)
                path += COrbxQuery::s_F_a_Format("&Image.I0.RateControl%ld.Mode=EVBR", id);
            if (mode || vl_fnWanted(quality))
                path += COrbxQuery::s_F_a_Format("&Image.I0.Appearance%ld.Compression=%ld", id,
                                                 m_F_n_Int(quality, 75));
            // The same bitrate setting acts as the upper limit in this mode and as the target in
            // the other.
            if (mode || vl_fnWanted(bitrate))
                path += COrbxQuery::s_F_a_Format("&Image.I0.RateControl%ld.MaxTargetBitrate=%ld", id,
                                                 m_F_n_Int(bitrate, 0));
        }
    };
    profile(main, "ProfileMainID", "ProfileMainFPS", "ProfileMainRateControl", "ProfileMainBitrate",
            "ProfileMainQuality");
    const long second = m_F_n_Int("ProfileSecondID", 0);
    // A second ID that is missing reads as 0 and so is never above the main ID. An equal ID is
    // left out too, as it would set the same stream twice in one request.
    if (second > main)
        profile(second, "ProfileSecondID", "ProfileSecondFPS", "PorfileSecondRateControl", "ProfileSecondBitrate",
                "ProfileSecondQuality");
    // Any one of the four keys brings the whole audio group, as long as audio is enabled in the
    // document.
    if (m_F_n_Int("EnableAudio", 0) != 0 && (vl_fnWanted("EnableAudio") || vl_fnWanted("EnableTwoWayAudio") ||
                                             vl_fnWanted("OutputGain") || vl_fnWanted("InputGain")))
    {
        path += "&Audio.A0.Enabled=yes";
        if (m_F_n_Int("EnableTwoWayAudio", 0) != 0)
            path += "&Audio.DuplexMode=full";
        path += COrbxQuery::s_F_a_Format("&AudioSource.A0.OutputGain=%ld", m_F_n_Int("OutputGain", 0));
        path += COrbxQuery::s_F_a_Format("&AudioSource.A0.InputGain=%ld", m_F_n_Int("InputGain", 0));
    }
    // With nothing wanted the result is empty, so a bare update action without parameters is not
    // sent.
    return path.isEmpty() ? QByteArray() : "config.cgi?action=update" + path;
}

QByteArray CUpdateCamParam_ORBX::m_F_a_StreamPath() const
{
    return m_F_a_StreamPathOf([](const char *) { return true; });
}

QByteArray CUpdateCamParam_ORBX::m_F_a_StreamPath(const QStringList &vl_lKeys) const
{
    if (vl_lKeys.isEmpty())
        return QByteArray();
    // The comparison is exact, including case, so the caller's keys must be spelled as they are
    // here.
    return m_F_a_StreamPathOf([&](const char *key) { return vl_lKeys.contains(QLatin1String(key)); });
}

template <class Fn>
QByteArray CUpdateCamParam_ORBX::m_F_a_TextPathOf(Fn vl_fnWanted) const
{
    // Each row pairs the query parameter with the document key that supplies its value; the same
    // key is matched against the wanted ones.
    static const char *const keys[][2] = {
        {"&Image.I0.Text.Color=", "OSDColor"},
        {"&Image.I0.Text.BGColor=", "OSDBGColor"},
        {"&Image.I0.Text.Transparent=", "OSDTransparent"},
        {"&Image.I0.Text.Size=", "OSDSize"},
        {"&Image.I0.Text.Position=", "OSDPosition"},
        {"&Image.I0.Text.DateEnabled=", "OSDDateEnabled"},
        {"&Image.I0.Text.DateFormat=", "OSDDateFormat"},
        {"&Image.I0.Text.ClockEnabled=", "OSDClockEnabled"},
        {"&Image.I0.Text.TimeFormat=", "OSDTimeFormat"},
        {"&Image.I0.Text.TextEnabled=", "OSDTextEnabled"},
    };
    QByteArray path;
    for (const auto &k : keys)
    {
        if (!vl_fnWanted(k[1]))
            continue;
        QByteArray value;
        if (!COrbxQuery::s_F_b_QueryValue(m_F_s_Text(k[1]).toLocal8Bit(), value))
        {
            CSFunc::s_S_Debug("CUpdateCamParam_ORBX: device %d: \"%s\" holds a character a query cannot carry; "
                              "on-screen text not sent",
                              vm_nDevIndex, k[1]);
            // One refused value drops the whole path, so the camera does not get part of the text
            // settings.
            return QByteArray();
        }
        path += k[0];
        path += value;
    }
    if (vl_fnWanted("OSDString"))
    {
        // The text page stores the string already encoded; anything else would change the query.
        const QByteArray text = m_F_s_Text("OSDString").toLocal8Bit();
        // The string is checked but not encoded here: a second encoding would turn "%41" into
        // "%2541". An empty string passes and is sent as an empty value.
        if (!COrbxQuery::s_F_b_IsEncoded(text))
        {
            CSFunc::s_S_Debug("CUpdateCamParam_ORBX: device %d: \"OSDString\" is not in its encoded form; "
                              "on-screen text not sent",
                              vm_nDevIndex);
            return QByteArray();
        }
        path += "&Image.I0.Text.String=" + text;
        path += "&Image.I0.Text.UTF8String=" + text;
    }
    return path.isEmpty() ? QByteArray() : "config.cgi?action=update" + path;
}

QByteArray CUpdateCamParam_ORBX::m_F_a_TextPath() const
{
    if (!m_F_b_Ready())
        return QByteArray();
    // The full form sends nothing unless both colours are set; the form with keys has no such
    // condition.
    if (m_F_s_Text("OSDColor").isEmpty() || m_F_s_Text("OSDBGColor").isEmpty())
        return QByteArray();
    return m_F_a_TextPathOf([](const char *) { return true; });
}

QByteArray CUpdateCamParam_ORBX::m_F_a_TextPath(const QStringList &vl_lKeys) const
{
    if (!m_F_b_Ready() || vl_lKeys.isEmpty())
        return QByteArray();
    return m_F_a_TextPathOf([&](const char *key) { return vl_lKeys.contains(QLatin1String(key)); });
}

void CUpdateCamParam_ORBX::m_S_Send(const QByteArray &vl_path) const
{
    if (vl_path.isEmpty())
        return;
    // The call waits for the answer for up to vs_nTimeOutMs, and its result is dropped, so callers
    // of the update methods do not learn of a failure.
    COrbxQuery::s_F_b_Send(vm_sAddress, vm_sUser, vm_sPassword, vm_nHttpPort, vl_path, vs_nTimeOutMs);
}

void CUpdateCamParam_ORBX::m_S_UpdateCam()
{
    m_S_Send(m_F_a_StreamPath());
}

void CUpdateCamParam_ORBX::m_S_UpdateCam(const QStringList &vl_lKeys)
{
    m_S_Send(m_F_a_StreamPath(vl_lKeys));
}

void CUpdateCamParam_ORBX::m_S_UpdateCamText()
{
    m_S_Send(m_F_a_TextPath());
}

void CUpdateCamParam_ORBX::m_S_UpdateCamText(const QStringList &vl_lKeys)
{
    m_S_Send(m_F_a_TextPath(vl_lKeys));
}
