/*
 * Opens, clears and closes one named shared memory block and signals changes to it, with the
 * mapping and the signal held through shared pointers.
 */
#include "base/CShareMem.h"

#include "platform/QxShm.h"
#include "platform/QxShmSignal.h"

#include <cstring>

CShareMem::CShareMem() = default;

CShareMem::~CShareMem() = default;

int CShareMem::m_F_n_OpenShareMem(const QString &vl_sName, int vl_nSize, bool vl_bCreate)
{
    // Also drops the old signal and its tried flag, so the new block gets a signal under its own
    // name.
    m_S_CloseSM();
    if (vl_nSize <= 0)
        return 0;
    std::shared_ptr<QxShm::Mapping> map = QxShm::Mapping::Open(vl_sName.toStdString(), size_t(vl_nSize), vl_bCreate);
    if (!map)
        return 0;
    vm_pView = map->View();
    vm_hMap = std::move(map);
    vm_sName = vl_sName;
    vm_nSize = vl_nSize;
    return 1;
}

int CShareMem::m_S_CloseSM()
{
    if (!vm_hMap || !vm_pView)
        return 0;
    vm_hMap.reset();
    vm_pSignal.reset();
    vm_bSignalTried = false;
    vm_pView = nullptr;
    vm_sName.clear();
    return 1;
}

int CShareMem::m_F_n_IsOpen() const
{
    return (vm_hMap && vm_pView) ? 1 : 0;
}

void CShareMem::m_S_ZeroMem()
{
    // The recorded size outlives a close, so the open check is what keeps this off a null view.
    if (m_F_n_IsOpen())
        std::memset(vm_pView, 0, size_t(vm_nSize));
}

QxShm::Signal *CShareMem::m_F_p_Signal()
{
    if (!vm_pSignal && !vm_bSignalTried && m_F_n_IsOpen())
    {
        vm_bSignalTried = true;
        vm_pSignal = QxShm::Signal::Open(vm_sName.toStdString());
    }
    return vm_pSignal.get();
}

void CShareMem::m_S_Notify()
{
    if (QxShm::Signal *s = m_F_p_Signal())
        s->Bump();
}
