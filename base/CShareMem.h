#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QxShm
{
    class Mapping;
    class Signal;
}

// A named block of shared memory of this instance (see platform/QxShm.h for naming,
// size check and how a block left by an ended program is told from a live one).
// Copies share one mapping; it is released when the last copy closes or is destroyed.
class CShareMem
{
public:
    CShareMem();
    ~CShareMem();
    CShareMem(const CShareMem &) = default;
    CShareMem &operator=(const CShareMem &) = default;

    // 1 on success, 0 on failure (the object is then closed).
    int m_F_n_OpenShareMem(const QString &vl_sName, int vl_nSize, bool vl_bCreate);
    // 1 when an open block was closed, 0 when nothing was open. The recorded size stays.
    int m_S_CloseSM();
    int m_F_n_IsOpen() const;
    void m_S_ZeroMem();
    int m_F_n_GetMemSize() const { return vm_nSize; }
    QString m_F_s_GetShmName() const { return vm_sName; }

    // The block's "something new" signal (platform/QxShmSignal.h), opened at its first use
    // and shared by copies; null while the block is closed or when it cannot be made (then
    // not tried again until the block is opened anew). A writer notifies after each change
    // it publishes; readers wait on it instead of looking again and again.
    QxShm::Signal *m_F_p_Signal();
    void m_S_Notify();

protected:
    void *m_F_p_View() const { return vm_pView; }

private:
    std::shared_ptr<QxShm::Mapping> vm_hMap; // null when closed
    std::shared_ptr<QxShm::Signal> vm_pSignal;
    bool vm_bSignalTried = false;
    QString vm_sName;
    void *vm_pView = nullptr;
    int32_t vm_nSize = 0;
};
