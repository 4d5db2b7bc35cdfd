#pragma once

#include "platform/WinTypes.h"

#include <memory>

// A decoded-picture buffer of a browser control, in the layout of the shared decoded
// block: header of 680 bytes (BITMAPINFOHEADER at 632), YV12 picture from 672.
class CDecVideo_OCX
{
public:
    static constexpr int vs_nHeadSize = 680;
    static constexpr int vs_nInfoOffset = 632;
    static constexpr int vs_nPictureOffset = 672;
    static constexpr int vs_nMainPicture = 19567968;
    static constexpr int vs_nSubPicture = 2457600;

    CDecVideo_OCX() = default;
    virtual ~CDecVideo_OCX() = default;
    CDecVideo_OCX(const CDecVideo_OCX &) = delete;
    CDecVideo_OCX &operator=(const CDecVideo_OCX &) = delete;

    // 0 for a negative index, an existing buffer or no memory; else 1.
    int m_F_n_Init(int vl_nIndex, int vl_nStream);
    // Zeroes the buffer and writes the picture header again.
    void m_S_ResetBuf();
    void m_S_ZeroMem();
    void m_S_CloseMem();
    int m_F_n_IsOpen() const { return vm_pBuf ? 1 : 0; }
    BYTE *m_F_p_GetData() const { return vm_pData; }
    int m_F_n_GetPictureSize() const { return vm_nPictureSize; }
    BITMAPINFOHEADER *m_F_p_GetBitmapInfo() const;

private:
    void m_S_WriteHeader();

    BYTE *vm_pData = nullptr;
    std::unique_ptr<BYTE[]> vm_pBuf;
    int vm_nPictureSize = 0;
};
