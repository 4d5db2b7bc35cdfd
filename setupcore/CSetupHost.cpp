/*
 * Answers questions about the local machine from sysfs, the mount table and system calls, reading
 * afresh at each call. The only state kept between calls is the sysfs root, which s_S_SetSysRoot
 * swaps and which the display, fixed-disk and serial queries share. The last two turn a device
 * number into a whole-disk folder with DiskOf and read attributes there through ReadText. A source
 * that cannot be read gives an empty or zero result instead of an error.
 */
#include "setupcore/CSetupHost.h"

#include "global/input/CJoyStick.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace
{
    // Where sysfs is read; a test points it at a tree of its own.
    QString &SysRoot()
    {
        static QString root = QStringLiteral("/sys");
        return root;
    }

    // A missing, unreadable or empty file gives an empty string alike, so callers test for
    // emptiness or for the exact text they want. Trimming drops the newline that ends a sysfs
    // value.
    QString ReadText(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.read(4096)).trimmed();
    }

    // The sysfs folder of the whole disk that holds a block device number.
    QString DiskOf(dev_t dev)
    {
        // 8:1 may resolve to ".../block/sda/sda1"; its "partition" file marks a partition, so the
        // parent ".../block/sda" is taken. The link is resolved first because ".." must count from
        // the real folder.
        const QString link = SysRoot() + QStringLiteral("/dev/block/%1:%2").arg(major(dev)).arg(minor(dev));
        QString dir = QFileInfo(link).canonicalFilePath();
        if (dir.isEmpty())
            return QString();
        if (QFileInfo::exists(dir + QStringLiteral("/partition")))
            dir = QFileInfo(dir + QStringLiteral("/..")).canonicalFilePath();
        return dir;
    }

    // Octal escapes of the mount table ("\040" for a blank).
    QString Unescape(const std::string &s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (s[i] == '\\' && i + 3 < s.size())
            {
                const std::string oct = s.substr(i + 1, 3);
                if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos)
                {
                    // "040" in base 8 is 32, a blank. The three digits are skipped here and the
                    // loop's own step passes the backslash.
                    out.push_back(char(std::stoi(oct, nullptr, 8)));
                    i += 3;
                    continue;
                }
            }
            out.push_back(s[i]);
        }
        return QString::fromUtf8(out.c_str());
    }
}

namespace CSetupHost
{
    void s_S_SetSysRoot(const QString &vl_sRoot)
    {
        SysRoot() = vl_sRoot.isEmpty() ? QStringLiteral("/sys") : vl_sRoot;
    }

    std::vector<stDef_Display> s_F_v_Displays()
    {
        std::vector<stDef_Display> out;
        const QDir drm(SysRoot() + QStringLiteral("/class/drm"));
        int x = 0;
        for (const QString &name : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        {
            const QString dir = drm.filePath(name);
            // Connectors are named like "card0-HDMI-A-1"; the plain "card0" folder has no hyphen
            // and is passed over.
            if (!name.contains(QLatin1Char('-')) || ReadText(dir + QStringLiteral("/status")) != QLatin1String("connected"))
                continue;
            const QString mode = ReadText(dir + QStringLiteral("/modes")).section(QLatin1Char('\n'), 0, 0);
            int w = 0, h = 0;
            // A partial match may have set w alone, so both are cleared. The display stays listed,
            // with no size and no room taken.
            if (std::sscanf(mode.toLatin1().constData(), "%dx%d", &w, &h) != 2)
                w = h = 0;
            stDef_Display d;
            d.sDesc = name;
            d.nLeft = x;
            // Widths of 1920 and 1280 give 0 to 1920 and 1920 to 3200: the right edge is the next
            // display's left.
            d.nRight = x + w;
            d.nBottom = h;
            d.nFlags = out.empty() ? 1 : 0;
            d.nBits = 32;
            x += w;
            out.push_back(d);
        }
        return out;
    }

    stDef_Joystick s_F_o_Joystick()
    {
        stDef_Joystick j;
        CJoyStick stick;
        if (stick.m_F_n_Init(0) != 0)
            return j;
        j.bFound = true;
        j.sName = stick.m_F_s_GetDeviceName();
        j.nAxes = int(stick.m_F_s_GetDeviceCap(0));
        j.nButtons = int(stick.m_F_s_GetDeviceCap(1));
        return j;
    }

    QStringList s_F_v_FixedRoots()
    {
        static const char *const kinds[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3", "jfs"};
        QStringList out;
        std::ifstream in("/proc/self/mounts");
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream f(line);
            std::string dev, dir, type;
            f >> dev >> dir >> type;
            if (dev.rfind("/dev/", 0) != 0 || std::find(std::begin(kinds), std::end(kinds), type) == std::end(kinds))
                continue;
            struct stat st;
            if (stat(dev.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
                continue;
            // st_rdev is the number of the device node itself; st_dev would name the file system
            // that holds the node.
            const QString disk = DiskOf(st.st_rdev);
            // A missing "removable" file reads as empty and so also rules the disk out.
            if (disk.isEmpty() || ReadText(disk + QStringLiteral("/removable")) != QLatin1String("0"))
                continue;
            const QString root = Unescape(dir);
            if (!out.contains(root))
                out << root;
        }
        return out;
    }

    QString s_F_s_DiskSerial(const QString &vl_sPath)
    {
        struct stat st;
        if (stat(vl_sPath.toUtf8().constData(), &st) != 0)
            return QString();
        // Here st_dev is wanted, the device under the path's file system. One without a block
        // device, such as tmpfs, resolves to no disk.
        const QString disk = DiskOf(st.st_dev);
        if (disk.isEmpty())
            return QString();
        QString serial = ReadText(disk + QStringLiteral("/device/serial"));
        if (serial.isEmpty()) // virtio disks keep it beside the disk
            serial = ReadText(disk + QStringLiteral("/serial"));
        if (serial.isEmpty())
        {
            // SCSI and SATA disks: the unit serial number page.
            QFile f(disk + QStringLiteral("/device/vpd_pg80"));
            if (f.open(QIODevice::ReadOnly))
            {
                const QByteArray page = f.read(260);
                // Byte 3 gives the length of the serial after the 4-byte header; at most 4 + 255 =
                // 259 bytes, which the read of 260 covers.
                if (page.size() > 4)
                    serial = QString::fromLatin1(page.mid(4, uint8_t(page[3]))).trimmed();
            }
        }
        return serial;
    }

    uint64_t s_F_n_FreeMB(const QString &vl_sPath)
    {
        struct statvfs v;
        if (vl_sPath.isEmpty() || statvfs(vl_sPath.toUtf8().constData(), &v) != 0)
            return 0;
        // Both factors are widened before multiplying so the product cannot overflow 32 bits.
        // 262144 blocks of 4096 bytes give 1024; less than one MiB gives 0.
        return (uint64_t(v.f_bavail) * uint64_t(v.f_frsize)) >> 20;
    }
}
