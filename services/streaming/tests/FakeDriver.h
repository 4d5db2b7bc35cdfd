#pragma once

// A scripted camera driver for the service tests: its stream statuses come from a script
// that the test changes between passes, its calls can be made slow, and it records what its
// host asks of it.

#include "camdrivers/CDevice.h"
#include "global/device/CDevice_Base.h"

#include <array>
#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct FakeScript
{
    static constexpr int kType = 2;        // the type the factory serves
    static constexpr int kTypeBadInit = 7; // a driver whose initialisation fails

    // The status each stream reports while it is started: [device][channel x 2 + stream].
    std::array<std::array<std::atomic<uint32_t>, 128>, 64> status{};
    // Calls on channels below slowChannels take delayMs.
    std::atomic<int> delayMs{0};
    std::atomic<int> slowChannels{0};

    struct Event
    {
        std::string what; // "made", "init", "start", "stop", "comm-start", "comm-stop", "release"
        int dev = -1;
        int ch = -1;
        int stream = -1;
        uint64_t time = 0;   // the time a stream call carried
        int64_t steadyMs = 0; // when it happened
        nsBase::stDef_DevInit init{};
    };
    std::mutex mtx;
    std::vector<Event> events;
    bool recordStreamCalls = false; // start and stop calls are many; kept only when asked

    static int64_t Now()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Add(Event e)
    {
        e.steadyMs = Now();
        std::lock_guard<std::mutex> lock(mtx);
        events.push_back(std::move(e));
    }
    std::vector<Event> Take()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return std::exchange(events, {});
    }
    std::vector<Event> Peek()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return events;
    }
    void Set(int dev, int ch, int stream, uint32_t st) { status[size_t(dev)][size_t(ch * 2 + stream)] = st; }
};

class FakeDriver : public CDevice
{
public:
    FakeDriver(std::shared_ptr<FakeScript> script, int type) : m_script(std::move(script)), m_type(type)
    {
        m_script->Add({"made"});
    }

    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override
    {
        m_dev = vl_stInit.nDevIndex;
        FakeScript::Event e{"init", m_dev};
        e.init = vl_stInit;
        m_script->Add(e);
        return m_type == FakeScript::kTypeBadInit ? 0 : 1;
    }
    bool m_F_b_StreamStart(int ch, nsBase::stDef_StreamStart st, int) override
    {
        Slow(ch);
        if (m_script->recordStreamCalls)
            m_script->Add({"start", m_dev, ch, st.nStream, st.nCurTime});
        m_S_SetConnectStatus(unsigned(ch), unsigned(st.nStream),
                             m_script->status[size_t(m_dev)][size_t(ch * 2 + st.nStream)].load());
        return true;
    }
    bool m_F_b_StreamStop(int ch, nsBase::stDef_StreamStop st) override
    {
        Slow(ch);
        if (m_script->recordStreamCalls)
            m_script->Add({"stop", m_dev, ch, st.nStream, st.nCurTime});
        m_S_SetConnectStatus(unsigned(ch), unsigned(st.nStream), vs_nStatusStopped);
        return true;
    }
    void m_S_CommStart() override { m_script->Add({"comm-start", m_dev}); }
    void m_S_CommStop() override { m_script->Add({"comm-stop", m_dev}); }

    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    int m_F_n_DetectDev(int) override { return 1; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CreateNewStream(unsigned, unsigned) override {}
    void m_S_CreateNewStream_For_Setting(unsigned, unsigned) override {}
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned, nsBase::stDef_StreamStart) override {}
    void *m_F_p_GetMotionSettingBase(void *) override { return nullptr; }
    void m_S_SetParentWnd(void *) override {}

    // The factory a host takes: type 2 and the failing type make fakes, others nothing.
    static std::function<CDevice *(int)> Factory(const std::shared_ptr<FakeScript> &script)
    {
        return [script](int type) -> CDevice * {
            if (type != FakeScript::kType && type != FakeScript::kTypeBadInit)
                return nullptr;
            return new FakeDriver(script, type);
        };
    }

protected:
    ~FakeDriver() override = default;
    void m_S_DeleteSelf() override
    {
        m_script->Add({"release", m_dev});
        delete this;
    }

private:
    void Slow(int ch) const
    {
        const int ms = m_script->delayMs.load();
        if (ms > 0 && ch < m_script->slowChannels.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    std::shared_ptr<FakeScript> m_script;
    int m_type;
    int m_dev = -1;
};
