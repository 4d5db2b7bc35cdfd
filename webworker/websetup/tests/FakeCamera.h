#pragma once

// A scripted camera driver for the set-up tests: detection results, the fields a detection
// writes, advanced-page texts and a LAN search, with a record of what was asked of it.
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeScript
{
    int nDetect = 1;                 // result of every detection
    QString sModel = "FC-100";       // written as Model by detections of kind 0 and 2
    int nInitResult = 1;             // result of the stream-host initialisation
    QString sAdvBase = "<base a=\"1\"/>", sAdvPicture = "<pic b=\"2\"/>";
    // Search: per kind, the records a search reports, then its end (unless it hangs).
    std::vector<stDef_SearchCamInfo> vFound[2];
    bool bHang[2] = {false, false};
    int nReportDelayMs = 20; // kind k reports every (1 + 4k) times this

    std::mutex mx;
    std::vector<std::string> vCalls; // "init <setting> <index>", "detect <kind> <setting>", "setbase <dev> <text>" ...
    std::atomic<int> nLive{0};       // drivers not released
    std::atomic<int> nThreads{0};    // search threads running

    void Note(const std::string &s)
    {
        std::lock_guard lock(mx);
        vCalls.push_back(s);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mx);
        return vCalls;
    }
};

class FakeCamera : public CDevice
{
public:
    FakeCamera(FakeScript *s, int type) : m_s(s), m_type(type) { ++m_s->nLive; }
    ~FakeCamera() override
    {
        if (m_thread.joinable())
            m_thread.join();
        --m_s->nLive;
    }
    void m_S_DeleteSelf() override { delete this; }

    int m_F_n_Init(nsBase::stDef_DevInit v) override
    {
        m_s->Note("hostinit " + std::to_string(v.nDevIndex));
        return m_s->nInitResult;
    }
    bool m_F_b_Init(nsBase::stDef_DevInit_For_Setting v) override
    {
        m_s->Note("init " + std::to_string(v.nSetting) + " " + std::to_string(v.nDevIndex));
        return CDevice::m_F_b_Init(v);
    }
    int m_F_n_DetectDev(int kind) override
    {
        m_s->Note("detect " + std::to_string(kind) + " " + std::to_string(m_F_n_GetSetting()));
        if (m_s->nDetect > 0 && (kind == 0 || kind == 2) && m_F_p_GetSystemXml())
            m_F_p_GetSystemXml()->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d", m_F_n_GetSetting()),
                                                 QStringLiteral("Model"), m_s->sModel);
        return m_s->nDetect;
    }
    QString m_F_s_GetCamAdvBaseParam() override { return m_s->sAdvBase; }
    QString m_F_s_GetCamAdvPictureParam() override { return m_s->sAdvPicture; }
    void m_F_s_SetCamAdvBaseParam(const QString &t) override
    {
        m_s->Note("setbase " + std::to_string(m_F_n_GetSetting()) + " " + t.toStdString());
    }
    void m_S_SetCamAdvPictureParam(const QString &t) override
    {
        m_s->Note("setpicture " + std::to_string(m_F_n_GetSetting()) + " " + t.toStdString());
    }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *info) override
    {
        if (m_type > 1 || !info || !info->pCallback)
            return false;
        const nsBase::stDef_SearchInfo copy = *info;
        ++m_s->nThreads;
        m_thread = std::thread([this, copy] {
            for (stDef_SearchCamInfo c : m_s->vFound[m_type])
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(m_s->nReportDelayMs * (1 + 4 * m_type)));
                copy.pCallback(m_type, copy.pUser, &c);
            }
            if (m_s->bHang[m_type])
                std::this_thread::sleep_for(std::chrono::seconds(copy.nSearchTime + 1));
            else
            {
                stDef_SearchCamInfo last;
                copy.pCallback(m_type, copy.pUser, &last);
            }
            --m_s->nThreads;
        });
        return true;
    }

    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}
    void m_S_CreateNewStream(unsigned, unsigned) override {}
    void m_S_CreateNewStream_For_Setting(unsigned, unsigned) override {}
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned, nsBase::stDef_StreamStart) override {}
    void *m_F_p_GetMotionSettingBase(void *) override { return nullptr; }
    void m_S_SetParentWnd(void *) override {}

private:
    FakeScript *m_s;
    int m_type;
    std::thread m_thread;
};
