/*
 * Finds the whole disks in sysfs, matches them to mounted volumes, and reads their attributes and
 * temperature. The search numbers the disks by their place in a sorted name list and keeps that
 * list under the mutex; the presence check turns numbers back into names through it. A refresh
 * works from the device name in the record it is given and runs smartctl without holding the
 * mutex. Throughout, -1000 means that no temperature is known.
 */
#include "services/hwstatus/CSmartSource_Linux.h"

#include "platform/QxRunCapture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <sys/statvfs.h>

namespace
{
    // True means only that the file opened: an empty file gives true and an empty line, so callers
    // that need text also test for empty.
    bool ReadLine(const std::string &path, std::string &line)
    {
        std::ifstream f(path);
        if (!f)
            return false;
        std::getline(f, line);
        return true;
    }

    // A folder that cannot be opened gives an empty list, so callers simply loop over nothing.
    std::vector<std::string> ListDir(const std::string &path)
    {
        std::vector<std::string> out;
        DIR *d = ::opendir(path.c_str());
        if (!d)
            return out;
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.emplace_back(e->d_name);
        ::closedir(d);
        // readdir promises no order. Drive numbers and the binary search in m_S_CheckPresent both
        // rely on this byte order, in which sdaa comes before sdb.
        std::sort(out.begin(), out.end());
        return out;
    }

    bool IsVirtualDisk(const std::string &name)
    {
        // rfind with position 0 matches only at the start of the name, so "ram" does not cover
        // "zram" and both are listed.
        for (const char *p : {"loop", "ram", "zram", "dm-"})
            if (name.rfind(p, 0) == 0)
                return true;
        return false;
    }

    // mountinfo escapes blanks and backslashes in paths as octal.
    std::string Unescape(const std::string &s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            // Three digits must follow the backslash within the string; otherwise the backslash is
            // copied as it stands.
            if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(uint8_t(s[i + 1])) &&
                std::isdigit(uint8_t(s[i + 2])) && std::isdigit(uint8_t(s[i + 3])))
            {
                // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
                out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
                i += 3;
            }
            else
                out.push_back(s[i]);
        }
        return out;
    }

    // The range is tested before narrowing to 32 bits. The marker -1000 lies outside the accepted
    // range, so it cannot be mistaken for a reading.
    int32_t TemperatureOf(int64_t v) { return (v >= -273 && v <= 1000) ? int32_t(v) : -1000; }
}

CSmartSource_Linux::CSmartSource_Linux(std::string vl_sSysfs, std::string vl_sMountInfo, std::string vl_sSmartctl)
    : vm_sSysfs(std::move(vl_sSysfs)), vm_sMountInfo(std::move(vl_sMountInfo)), vm_sSmartctl(std::move(vl_sSmartctl))
{
}

std::vector<std::string> CSmartSource_Linux::m_F_arr_ListDisks() const
{
    std::vector<std::string> out;
    for (const std::string &name : ListDir(vm_sSysfs + "/block"))
    {
        if (IsVirtualDisk(name))
            continue;
        std::string size;
        if (!ReadLine(vm_sSysfs + "/block/" + name + "/size", size))
            continue;
        // Text without a leading number also converts to 0 and drops the disk here.
        if (std::strtoull(size.c_str(), nullptr, 10) == 0)
            continue;
        out.push_back(name);
    }
    return out; // ListDir sorted them
}

bool CSmartSource_Linux::m_F_b_Search(std::vector<stDef_SmartDisk> &vl_arrDisk)
{
    vl_arrDisk.clear();
    const std::vector<std::string> disks = m_F_arr_ListDisks();
    for (size_t i = 0; i < disks.size(); ++i)
    {
        stDef_SmartDisk d;
        d.nDrive = uint32_t(i);
        d.sDevice = disks[i];
        d.arrVolume = m_F_arr_Volumes(d.sDevice);
        vl_arrDisk.push_back(std::move(d));
    }
    // The folders are scanned before the lock is taken, so a presence check waits only for the
    // copy of the names.
    std::lock_guard<std::mutex> lock(vm_cs);
    vm_arrSearched = disks;
    return true;
}

std::vector<std::string> CSmartSource_Linux::m_F_arr_Volumes(const std::string &vl_sDisk) const
{
    // Device numbers of the disk and of its partitions.
    std::set<std::string> devs;
    const std::string base = vm_sSysfs + "/block/" + vl_sDisk;
    std::string dev;
    if (ReadLine(base + "/dev", dev) && !dev.empty())
        devs.insert(dev);
    // The disk's folder also holds plain attribute files and other subfolders; only entries with a
    // "partition" file inside are taken.
    for (const std::string &part : ListDir(base))
    {
        std::string tmp;
        if (ReadLine(base + "/" + part + "/partition", tmp) && ReadLine(base + "/" + part + "/dev", dev) && !dev.empty())
            devs.insert(dev);
    }
    std::vector<std::string> out;
    if (devs.empty())
        return out;
    std::ifstream f(vm_sMountInfo);
    std::string line;
    // Keyed by device number, so the first matching line in mountinfo decides which mount point
    // stands for the file system.
    std::set<std::string> seen;
    while (std::getline(f, line))
    {
        // Splitting at blanks works because blanks inside paths are escaped. The third field is
        // the device number, the fifth the mount point.
        std::istringstream in(line);
        std::string id, parent, majmin, root, mount;
        if (!(in >> id >> parent >> majmin >> root >> mount))
            continue;
        // One volume per file system, however often it is mounted.
        if (devs.count(majmin) && seen.insert(majmin).second)
            out.push_back(Unescape(mount));
    }
    return out;
}

void CSmartSource_Linux::m_S_CheckPresent(const std::vector<uint32_t> &vl_arrDrive, std::vector<uint8_t> &vl_arrPresent)
{
    const std::vector<std::string> disks = m_F_arr_ListDisks();
    std::vector<std::string> searched;
    {
        // Copied under the lock so that the loop below runs without it.
        std::lock_guard<std::mutex> lock(vm_cs);
        searched = vm_arrSearched;
    }
    vl_arrPresent.assign(vl_arrDrive.size(), 0);
    for (size_t i = 0; i < vl_arrDrive.size(); ++i)
    {
        const uint32_t d = vl_arrDrive[i];
        // After a search found sda, sdb and sdc, losing sda leaves drive 1 tied to sdb and still
        // present, while drive 0 reads 0. A number beyond the searched list is judged by the
        // current count: with no search yet and two disks listed, drive 1 is present and drive 2
        // is not.
        if (d < searched.size())
            vl_arrPresent[i] = std::binary_search(disks.begin(), disks.end(), searched[d]) ? 1 : 0;
        else
            vl_arrPresent[i] = d < disks.size() ? 1 : 0;
    }
}

bool CSmartSource_Linux::m_F_b_VolumeSize(const std::string &vl_sVolume, uint64_t &vl_nTotalMB, uint64_t &vl_nFreeMB)
{
    struct statvfs st{};
    if (::statvfs(vl_sVolume.c_str(), &st) != 0)
        return false;
    // Widened to 64 bits before multiplying, then cut from bytes to MB: 262144 blocks of 4096
    // bytes give 1024. Both outputs stay untouched when statvfs fails.
    vl_nTotalMB = (uint64_t(st.f_blocks) * st.f_frsize) >> 20;
    // f_bavail leaves out blocks reserved for root, so total minus free counts those as used.
    vl_nFreeMB = (uint64_t(st.f_bavail) * st.f_frsize) >> 20;
    return true;
}

int32_t CSmartSource_Linux::m_F_n_SensorTemperature(const std::string &vl_sDisk) const
{
    const std::string hw = vm_sSysfs + "/block/" + vl_sDisk + "/device/hwmon";
    for (const std::string &h : ListDir(hw))
    {
        std::string v;
        if (ReadLine(hw + "/" + h + "/temp1_input", v) && !v.empty())
        {
            char *end = nullptr;
            const long long milli = std::strtoll(v.c_str(), &end, 10);
            // Tells text without digits, which moves on to the next sensor folder, from a real
            // reading of 0. The value is in thousandths of a degree: 36500 gives 36.
            if (end != v.c_str())
                return TemperatureOf(milli / 1000);
        }
    }
    return -1000;
}

bool CSmartSource_Linux::s_F_b_ParseSmartctl(const std::string &vl_sJson, stDef_SmartDisk &vl_stDisk)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(vl_sJson), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    bool any = false;

    std::vector<stDef_SmartAttr> attrs;
    // Missing keys yield empty objects and an undefined value, so the whole chain needs just the
    // one array test below.
    const QJsonValue table = root.value(QStringLiteral("ata_smart_attributes")).toObject().value(QStringLiteral("table"));
    if (table.isArray())
    {
        for (const QJsonValue &v : table.toArray())
        {
            const QJsonObject o = v.toObject();
            // A missing or non-numeric field becomes -1 and fails the range test, which drops that
            // row and keeps the others.
            const double id = o.value(QStringLiteral("id")).toDouble(-1);
            const double raw = o.value(QStringLiteral("raw")).toObject().value(QStringLiteral("value")).toDouble(-1);
            if (!(id >= 0 && id <= 255) || !(raw >= 0 && raw < 281474976710656.0)) // 48 bits
                continue;
            stDef_SmartAttr a;
            a.nId = uint32_t(id);
            const uint64_t r = uint64_t(raw);
            // Lowest byte first: a raw value of 300 is stored as 44, 1, 0, 0, 0, 0.
            for (int b = 0; b < 6; ++b)
                a.byRaw[b] = uint8_t(r >> (8 * b));
            attrs.push_back(a);
        }
        // Set even when the table is empty or all its rows were dropped: the table itself counts
        // as an answer.
        any = true;
    }

    int32_t temp = -1000;
    const QJsonValue cur = root.value(QStringLiteral("temperature")).toObject().value(QStringLiteral("current"));
    if (cur.isDouble())
    {
        const double t = cur.toDouble();
        if (t >= -273 && t <= 1000)
            temp = int32_t(t);
    }
    // The attribute is consulted only when the temperature object gave no usable value.
    if (temp == -1000)
        for (const stDef_SmartAttr &a : attrs)
            if (a.nId == 194) // temperature attribute: °C in the lowest raw byte
            {
                temp = a.byRaw[0];
                break;
            }
    if (temp != -1000)
        any = true;
    if (!any)
        return false;
    // The record is first changed here, so a false return leaves its earlier attributes and
    // temperature in place.
    vl_stDisk.arrAttr = std::move(attrs);
    vl_stDisk.nTemperature = temp;
    return true;
}

bool CSmartSource_Linux::m_F_b_Refresh(stDef_SmartDisk &vl_stDisk)
{
    vl_stDisk.arrVolume = m_F_arr_Volumes(vl_stDisk.sDevice);
    std::string out;
    // Higher status bits do not stop the parsing: 64 & 3 is 0 and the answer is read, while 66 & 3
    // is 2 and it is refused. Nothing in this class clears the cancel flag once m_S_Cancel has set
    // it.
    const int rc = QxRunCapture::Run(vm_sSmartctl, {"--json", "-A", "/dev/" + vl_stDisk.sDevice}, vs_nToolTimeOutMs,
                                     vs_nToolMaxBytes, out, &vm_bCancel);
    // Bits 0 and 1 of smartctl's status: bad command line, or the device did not open.
    bool ok = rc >= 0 && (rc & 3) == 0 && s_F_b_ParseSmartctl(out, vl_stDisk);
    // Read even when smartctl failed, so the temperature can be new although the result is false;
    // the result speaks for smartctl alone.
    const int32_t sensor = m_F_n_SensorTemperature(vl_stDisk.sDevice);
    if (sensor != -1000)
        vl_stDisk.nTemperature = sensor;
    return ok;
}
