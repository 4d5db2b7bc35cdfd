#pragma once

#include "base/media/CWaveOut.h"
#include "browser/live/CLiveWaveIn.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class CDevice;
class CEnvObj;

// The live control's sound switch and talk: the PC's microphone captured in ten 2000-byte
// buffers and sent to the focused camera through its device connection. The main window
// calls it from its audio menu (1038, 1039), its focus message (6000), its setting-page
// command (1026) and the channel selection's wait path.
class CLiveTalk : public QObject
{
    Q_OBJECT
public:
    static constexpr int vs_nBuffers = 10;
    static constexpr int vs_nBufferBytes = 2000;
    static constexpr int vs_nCloseWaitMs = 500;

    // The focused cell: its device index, -1 when there is none or its view flag is clear.
    using FocusFn = std::function<int()>;

    // Sets the environment's sound switch to 1 (sound on).
    CLiveTalk(CEnvObj *pl_pEnv, FocusFn vl_fnFocus, QObject *pl_pParent = nullptr);
    ~CLiveTalk() override;

    // 1038: 1 becomes 0, 0 becomes 1, any other value stays.
    void m_S_ToggleSound();
    // 1039.
    void m_S_ToggleTalk();
    // A filled capture buffer (the capture thread hands it over on this object's thread).
    void m_S_OnCaptureData(WAVEHDR *pl_pHdr);
    // Focus change, setting page, the stored selection offered again.
    void m_S_StopTalk();
    // Stops and resets the capture now; the device closes and the buffers are freed
    // vs_nCloseWaitMs later (the capture stays "open" until then).
    void m_S_StopCapture();

    int m_F_n_TalkDevice() const { return vm_nTalkDevice; }
    bool m_F_b_CaptureOpen() const { return vm_bCaptureOpen; }
    int m_F_n_Buffers() const { return int(vm_buffers.size()); }
    // Buffers handed over and queued again (tests and diagnostics).
    uint64_t m_F_n_Passed() const { return vm_nPassed; }

private:
    CDevice *m_F_p_Object(int vl_nDevice) const;
    void m_S_FinishClose();

    CEnvObj *vm_pEnv = nullptr;
    FocusFn vm_fnFocus;
    CLiveWaveIn vm_waveIn{this};
    int vm_nTalkDevice = -1;
    bool vm_bCaptureOpen = false;
    struct Buffer
    {
        WAVEHDR hdr;
        std::vector<char> data;
    };
    std::vector<std::unique_ptr<Buffer>> vm_buffers;
    QTimer vm_closeTimer;
    uint64_t vm_nPassed = 0;
};
