/*
 * Takes samples through the derived class's m_F_b_Read and shares the latest value between threads
 * under vm_cs. The read runs before the lock is taken, so a slow sensor does not hold up
 * m_F_n_GetValue, and a failed one leaves the previous value in place.
 */
#include "services/hwstatus/CHWSampler.h"

#include <fcntl.h>
#include <unistd.h>

bool CHWSampler::m_F_b_Sample()
{
    uint32_t v = 0;
    if (!vm_bReady || !m_F_b_Read(v))
        return false;
    std::lock_guard<std::mutex> lock(vm_cs);
    vm_nValue = v;
    return true;
}

uint32_t CHWSampler::m_F_n_GetValue() const
{
    std::lock_guard<std::mutex> lock(vm_cs);
    return vm_nValue;
}

bool HWReadFile(const std::string &vl_sPath, std::string &vl_sText)
{
    vl_sText.clear();
    const int fd = ::open(vl_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read error ends the loop just like end of file, so true only means that the file
        // opened; the text may be empty.
        if (n <= 0)
            break;
        vl_sText.append(buf, size_t(n));
        if (vl_sText.size() > (1u << 20))
            break; // no file read here is this large
    }
    ::close(fd);
    return true;
}

bool HWReadHead(const std::string &vl_sPath, std::string &vl_sText, size_t vl_nMax)
{
    vl_sText.clear();
    const int fd = ::open(vl_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    vl_sText.resize(vl_nMax);
    const ssize_t n = ::read(fd, vl_sText.data(), vl_nMax);
    ::close(fd);
    vl_sText.resize(n > 0 ? size_t(n) : 0);
    return n >= 0;
}
