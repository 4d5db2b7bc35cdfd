/*
 * Keeps the channel selection per recorder and turns it into running device connections.
 * m_S_SelectViewChannel loads or asks for the selection, and the dialog writes straight into
 * vm_byViewCh and vm_bySecondStream, which m_S_ConnectDevices reads afterwards. The RTSP port and
 * connect type take another way: the dialog leaves them in the environment, and they are copied
 * from there into each device's connect data. The selection is stored as two texts of 64
 * characters, '0' or '1' by device number.
 */
#include "browser/live/CLiveConnect.h"

#include "browser/live/CDlg_SelViewCh.h"
#include "browser/live/CDlg_WaitDlg.h"
#include "base/media/CDewarp.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "outside/Kvl_NVR/CDevice.h"
#include "platform/QxSettings.h"

#include <QDialog>

#include <cstring>
#include <vector>

CLiveConnect::CLiveConnect(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv) {}

QString CLiveConnect::s_F_s_RegKey(const QString &vl_sHost, int vl_nHttpPort)
{
    // Host and port both go into the key, so two recorders behind one host name keep separate
    // selections: host nvr with port 80 ends in nvr_80.
    return QStringLiteral("software\\TOLQVEX\\%1_%2").arg(vl_sHost).arg(vl_nHttpPort);
}

void CLiveConnect::s_S_ParseFlags(const QString &vl_sText, uint8_t pl_flags[vs_nDevices])
{
    for (int i = 0; i < vs_nDevices; ++i)
        pl_flags[i] = i < vl_sText.size() && vl_sText[i] == QLatin1Char('1') ? 1 : 0;
}

QString CLiveConnect::s_F_s_Flags(const uint8_t pl_flags[vs_nDevices])
{
    QString out(vs_nDevices, QLatin1Char('0'));
    for (int i = 0; i < vs_nDevices; ++i)
        if (pl_flags[i])
            out[i] = QLatin1Char('1');
    return out;
}

QString CLiveConnect::s_F_s_ReadText(const QString &vl_sKey, const QString &vl_sName)
{
    std::vector<char16_t> buf(1024, 0);
    // The size passed is in bytes and one character short of the buffer, so the last character
    // stays 0 and fromUtf16 finds an end even if the stored text has none.
    if (QxSettings::Read(vl_sKey, vl_sName, buf.data(), DWORD((buf.size() - 1) * sizeof(char16_t))) != 0)
        return QString();
    return QString::fromUtf16(buf.data());
}

void CLiveConnect::s_S_WriteText(const QString &vl_sKey, const QString &vl_sName, const QString &vl_sText)
{
    // REG_SZ: the text and its terminating zero, wide.
    const std::u16string text = vl_sText.toStdU16String();
    // The length is in bytes and includes the terminator: 64 flags take 65 * 2 = 130 bytes.
    QxSettings::Write(vl_sKey, QxSettings::kTypeText, vl_sName, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)));
}

int CLiveConnect::m_F_n_RunSelViewCh()
{
    CDlg_SelViewCh dlg(vm_pEnv, m_F_p_DialogParent());
    // The dialog gets the member arrays themselves, so after OK the new selection is already in
    // place; Cancel leaves them untouched.
    dlg.vm_pSelect = vm_byViewCh;
    dlg.vm_pLowBitrate = vm_bySecondStream;
    return dlg.exec();
}

int CLiveConnect::m_F_n_RunWaitDlg()
{
    CDlg_WaitDlg dlg(vm_pEnv, m_F_p_DialogParent());
    QString title, text;
    if (vm_pEnv)
    {
        vm_pEnv->m_F_n_LoadString(QStringLiteral("SelViewCH_Title"), title, QString());
        vm_pEnv->m_F_n_LoadString(QStringLiteral("SelViewCH"), text, QString());
    }
    dlg.vm_sTitle = title;
    dlg.vm_sMessage = text;
    dlg.vm_nTimeOut = vm_nWaitMs;
    // Mode 3 offers both buttons and the countdown. OK means the user wants to change the
    // selection; Cancel or letting the time run out keeps the stored one.
    dlg.vm_nMode = 3;
    return dlg.exec();
}

void CLiveConnect::m_S_SelectViewChannel(bool vl_bForce)
{
    if (!vm_pEnv)
        return;
    const QString key = s_F_s_RegKey(vm_pEnv->m_F_s_GetHostName(), vm_nHttpPort);
    // The recorder's RTSP port as its settings give it on this visit; the dialog may set another.
    if (CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML())
    {
        const long port = xml->m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("RtspPort"), 554);
        // This has to come before the dialog, which shows the environment's port. A value outside
        // 1 to 65535, such as 70000, becomes 554.
        vm_pEnv->vm_nRtspPort = port > 0 && port < 65536 ? int(port) : 554;
    }
    bool changed = false;
    if (vl_bForce)
    {
        if (m_F_n_RunSelViewCh() == QDialog::Accepted)
        {
            // All 64 slots are visited, because the dialog has already overwritten the old
            // selection and it no longer tells which devices were connected. The cast skips slots
            // that hold no CDevice.
            for (int i = 0; i < vs_nDevices; ++i)
                if (CDevice *dev = dynamic_cast<CDevice *>(vm_pEnv->m_F_p_GetObjDevice(i)))
                    dev->m_F_n_DisConnect();
            vm_pEnv->m_S_ReleaseMem();
            m_S_ResetDivision();
            // Connecting comes last, since it sets up the shared memory again for the new
            // selection.
            m_S_ConnectDevices();
            changed = true;
        }
    }
    else
    {
        // The stored flags are loaded before any dialog opens, so the dialog starts from them.
        // This branch connects nothing itself.
        const QString view = s_F_s_ReadText(key, QStringLiteral("ViewCH"));
        s_S_ParseFlags(view, vm_byViewCh);
        s_S_ParseFlags(s_F_s_ReadText(key, QStringLiteral("SecondStream")), vm_bySecondStream);
        // An empty text means no selection was stored, so the dialog opens without the wait. A
        // stored selection with no device is 64 zeros, not empty, and takes the other path.
        if (view.isEmpty())
            changed = m_F_n_RunSelViewCh() == QDialog::Accepted;
        else
        {
            m_S_StopTalk();
            if (m_F_n_RunWaitDlg() == QDialog::Accepted)
                changed = m_F_n_RunSelViewCh() == QDialog::Accepted;
        }
    }
    // Only an OK in the selection dialog writes the settings; a cancelled dialog leaves them as
    // they were.
    if (changed)
    {
        s_S_WriteText(key, QStringLiteral("ViewCH"), s_F_s_Flags(vm_byViewCh));
        s_S_WriteText(key, QStringLiteral("SecondStream"), s_F_s_Flags(vm_bySecondStream));
    }
}

void CLiveConnect::m_S_ConnectDevices()
{
    if (!vm_pEnv)
        return;
    // The device blocks outlive a release of the connections; made again where missing.
    vm_pEnv->m_F_n_Init();
    bool wanted[vs_nDevices] = {};
    for (int i = 0; i < vs_nDevices; ++i)
        wanted[i] = vm_byViewCh[i] != 0;
    vm_pEnv->m_F_n_InitShm(wanted);
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const QByteArray user = vm_sUser.toLocal8Bit(), password = vm_sPassword.toLocal8Bit();
    const QByteArray host = vm_pEnv->m_F_s_GetHostName().toLocal8Bit();
    for (int i = 0; i < vs_nDevices; ++i)
    {
        if (!wanted[i])
            continue;
        nsOcx::stDef_Ocx_Info info{};
        // snprintf cuts a text that is too long for its field and still terminates it.
        std::snprintf(info.szUser, sizeof info.szUser, "%s", user.constData());
        std::snprintf(info.szPassword, sizeof info.szPassword, "%s", password.constData());
        std::snprintf(info.szHost, sizeof info.szHost, "%s", host.constData());
        info.nDevice = i;
        info.nHttpPort = vm_nHttpPort;
        info.nRtspPort = vm_pEnv->vm_nRtspPort;
        info.nConnectType = vm_pEnv->vm_nLiveFlag;
        info.bySecondStream = vm_bySecondStream[i] ? 1 : 0;

        const QString ch = QStringLiteral("/root/Device/D%1/C000").arg(i, 3, 10, QLatin1Char('0'));
        if (nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(vm_pEnv->m_F_p_GetShmDevInfo(i)))
        {
            nsOcx::s_S_Store(st->nDevIndex, int32_t(i));
            const bool audio = xml && xml->m_F_n_GetValueInt(ch, QStringLiteral("EnableAudio"), 0) != 0;
            nsOcx::s_S_Store(st->byAudioEnable, uint8_t(audio ? 1 : 0));
        }
        if (auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(vm_pEnv->m_F_p_GetShmDecVideoData(i)))
        {
            QX_SetYV12Header(rec->bmih);
            const QString cap = xml ? xml->m_F_s_GetValue(ch, QStringLiteral("CamCapability")) : QString();
            // The fisheye data is cleared for every viewed device, so settings from an earlier
            // connection do not stay when the camera is not a fisheye.
            std::memset(&rec->stFishEye, 0, sizeof rec->stFishEye);
            // The flag is the 23rd character of the capability text; the length is checked first,
            // so a short or missing text counts as no fisheye.
            if (cap.size() >= 23 && cap[22] == QLatin1Char('1'))
            {
                rec->stFishEye.vm_nMode = 5;
                rec->stFishEye.vm_nSelWnd = 0;
                CDewarp::s_S_CalculateMatrix(&rec->stFishEye, 0, 0, 0, 0);
            }
        }
        auto *dev = new CDevice;
        dev->m_F_n_Init(nsBase::stDef_DevInit_OCX{i});
        dev->m_S_SetEnvobj(vm_pEnv);
        vm_pEnv->m_F_b_SetObjDevice(i, dev);
        // Starting is the last step: the device's shared state is filled and the object is
        // registered under its number before the connection begins. The forced path above finds it
        // again by that number.
        dev->m_F_b_StartConnect(info);
    }
}
