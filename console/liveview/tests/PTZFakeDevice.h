#pragma once

// A camera driver that records the PTZ commands it is given and answers tour and preset
// questions with a set text; its first command can be held until the test releases it.

#include "testkit/CTestDevice.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace PTZFake
{
    struct Call
    {
        int nCode;
        uint64_t nValue;
        int64_t nExtra;
        bool bFishEye;
        int nProfile;
        int nWindow;
        bool operator==(const Call &) const = default;
    };

    class Device : public CTestDevice
    {
    public:
        void m_S_ExecCommand(int c, uint64_t v, int64_t e, bool f, int p, int w) override
        {
            std::unique_lock<std::mutex> lock(m_mtx);
            m_calls.push_back({c, v, e, f, p, w});
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_bHold; });
        }
        int m_F_n_GetCamInfo(int kind, uint64_t, int64_t text) override
        {
            m_nLastKind = kind;
            auto *out = reinterpret_cast<QString *>(static_cast<intptr_t>(text));
            if (out)
                *out = m_sAnswer;
            return m_nAnswer;
        }
        std::vector<Call> Calls()
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            return m_calls;
        }
        // Waits until at least n calls came (bounded).
        bool AwaitCalls(size_t n, int ms)
        {
            std::unique_lock<std::mutex> lock(m_mtx);
            return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= n; });
        }
        void Hold(bool on)
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_bHold = on;
            m_cv.notify_all();
        }

        QString m_sAnswer;
        int m_nAnswer = 1;
        int m_nLastKind = -1;

    private:
        std::mutex m_mtx;
        std::condition_variable m_cv;
        std::vector<Call> m_calls;
        bool m_bHold = false;
    };
}
