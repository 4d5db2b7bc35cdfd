#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

class CEnvObj;

// The figures the status worker reads from the recorder's status push, shared with the
// timers of the main window's thread through atomics (a reading may mix two pushes; the
// next tick corrects it).
namespace nsLiveOcx
{
    struct stDef_LiveStatus
    {
        static constexpr int vs_nModules = 100;
        static constexpr int vs_nModuleIO = 16;

        std::atomic<float> fFree{0.0f};    // GB
        std::atomic<float> fReserve{0.0f}; // free above the reserve, GB
        std::atomic<float> fTotal{0.0f};   // GB
        std::atomic<uint8_t> bySchedule{0};
        std::atomic<uint8_t> byAlarm{0};
        std::atomic<int> nBitrate{0}; // Kbps
        std::atomic<int> nModuleDI[vs_nModules][vs_nModuleIO] = {};
        std::atomic<int> nModuleDO[vs_nModules][vs_nModuleIO] = {};
    };

    class CLiveStatus
    {
    public:
        // One answer of the push: each key's last occurrence wins; missing keys leave their
        // figures. The camera input, output and record bytes go to the environment's device
        // blocks (devices without a block are skipped).
        static void s_S_Parse(const QByteArray &vl_text, stDef_LiveStatus &vl_st, CEnvObj *pl_pEnv);

        // The free-space text of timer 1003: false when nothing is to be sent.
        static bool s_F_b_FreeSpaceText(const QString &vl_sLabel, float vl_fFree, float vl_fReserve, float vl_fTotal,
                                        QString &vl_sText, QString &vl_sColour);
    };
}
