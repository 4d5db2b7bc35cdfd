/*
 * Builds an XML document that describes the recorder and its cameras for a client. The constructor
 * makes an empty root, m_S_ReadNetworkInfo fills the vm_sNet texts from the system, and
 * m_S_AddLocalCapability copies them into "/root/Local", so the reading has to come first.
 * m_S_AddCameraCapability adds one camera per call from its shared block and the system document.
 * m_F_s_Envelope finally turns what has been gathered into the answer text.
 */
#include "webworker/cgi/CGetCapability.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "webworker/cgi/CgiCommon.h"

#include <QDir>
#include <QStringList>

#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace CgiCommon;

namespace
{
    const QString kModel = QStringLiteral("Velmorant Kiv");

    QString Dotted(const sockaddr *a)
    {
        char text[INET_ADDRSTRLEN] = {};
        if (!a || a->sa_family != AF_INET)
            return {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }

    // The hardware address of an Ethernet interface, or empty.
    QString EthernetMac(int fd, const char *name)
    {
        ifreq req{};
        // A name too long for the request is refused rather than cut, since a cut name could match
        // another interface. The request starts zeroed and one byte is left free, so the copied
        // name stays terminated.
        if (fd < 0 || strlen(name) >= sizeof req.ifr_name)
            return {};
        strncpy(req.ifr_name, name, sizeof req.ifr_name - 1);
        if (ioctl(fd, SIOCGIFHWADDR, &req) != 0 || req.ifr_hwaddr.sa_family != ARPHRD_ETHER)
            return {};
        const auto *b = reinterpret_cast<const unsigned char *>(req.ifr_hwaddr.sa_data);
        return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    }

    // The default gateway of an interface from the kernel's IPv4 route table.
    QString Gateway(const std::string &name)
    {
        std::ifstream in("/proc/net/route");
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line))
        {
            std::istringstream ss(line);
            std::string ifName;
            unsigned long dest = 0, gw = 0, flags = 0;
            ss >> ifName >> std::hex >> dest >> gw >> flags;
            // Skips lines that do not parse, other interfaces, routes to a specific destination (a
            // default route has destination 0) and entries without flag bit 0x2. The first line
            // that passes decides.
            if (!ss || ifName != name || dest != 0 || !(flags & 0x2))
                continue;
            in_addr a{};
            // The kernel prints the address as the hex value of a number already in network byte
            // order, so it goes into s_addr without swapping.
            a.s_addr = uint32_t(gw);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a, text, sizeof text);
            return QString::fromLatin1(text);
        }
        return {};
    }

    std::vector<QString> NameServers()
    {
        std::vector<QString> out;
        std::ifstream in("/etc/resolv.conf");
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream ss(line);
            std::string key, value;
            ss >> key >> value;
            if (key == "nameserver" && !value.empty())
                out.push_back(QString::fromStdString(value));
        }
        return out;
    }
}

// The environment and system document are borrowed and may be null, as later methods test for
// that. The XML document is owned and deleted by the destructor.
CGetCapability::CGetCapability(CEnvObj *pl_pEnv, CXmlObj *pl_pSystem)
    : vm_pEnv(pl_pEnv), vm_pSystem(pl_pSystem), vm_pShm(s_F_p_SystemBlock()), vm_pDoc(new CXmlObj)
{
    vm_pDoc->m_F_b_LoadXML(QStringLiteral("<root></root>"));
}

CGetCapability::~CGetCapability() { delete vm_pDoc; }

std::string CGetCapability::m_F_s_Envelope(const char *pl_szId, bool vl_bBlanks)
{
    return s_F_s_Envelope(pl_szId, *vm_pDoc, vl_bBlanks);
}

// Clears the old values first, so a repeated call cannot leave texts of an interface that is gone.
// vl_bSystemInfo decides whether missing ports get the defaults 80 and 554 or stay empty.
void CGetCapability::m_S_ReadNetworkInfo(bool vl_bSystemInfo)
{
    for (QString &s : vm_sNet)
        s.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) == 0)
    {
        if (list && list->ifa_name)
            vm_sNet[emDef_Adapter] = QString::fromUtf8(list->ifa_name);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (ifaddrs *i = list; i; i = i->ifa_next)
        {
            // The list can hold entries without an address, so that is tested before the family.
            // The first IPv4 entry that is not loopback and has an Ethernet address supplies all
            // four values, which keeps them from mixing interfaces. If the socket could not be
            // opened, no entry qualifies and they stay empty.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name || (i->ifa_flags & IFF_LOOPBACK))
                continue;
            const QString mac = EthernetMac(fd, i->ifa_name);
            if (mac.isEmpty())
                continue;
            vm_sNet[emDef_MAC] = mac;
            vm_sNet[emDef_LocalIP] = Dotted(i->ifa_addr);
            vm_sNet[emDef_Mask] = Dotted(i->ifa_netmask);
            vm_sNet[emDef_Gateway] = Gateway(i->ifa_name);
            break;
        }
        if (fd >= 0)
            close(fd);
        freeifaddrs(list);
    }
    const std::vector<QString> dns = NameServers();
    if (!dns.empty())
        vm_sNet[emDef_DNS1] = dns.front();
    // The second value is the last server listed, not the second: of three servers, the first and
    // third are reported.
    if (dns.size() > 1)
        vm_sNet[emDef_DNS2] = dns.back();
    if (vm_pSystem)
    {
        vm_sNet[emDef_HttpPort] = vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/ServerSetup"), QStringLiteral("HttpPort"),
                                                             vl_bSystemInfo ? QStringLiteral("80") : QString());
        vm_sNet[emDef_RtspPort] = vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/ServerSetup"), QStringLiteral("RtspPort"),
                                                             vl_bSystemInfo ? QStringLiteral("554") : QString());
    }
}

// Writes the recorder's own attributes, the sums over its devices and the language list. The
// system-info form adds further attributes, most of them present but empty, and looks for the
// language folder in another place. Without a system document the device sums are 0.
void CGetCapability::m_S_AddLocalCapability(bool vl_bSystemInfo)
{
    CXmlObj &doc = *vm_pDoc;
    const QString local = QStringLiteral("/root/Local");
    auto set = [&](const char *attr, const QString &v) { doc.m_F_b_SetValue(local, QString::fromLatin1(attr), v); };
    QString title = vm_pSystem ? vm_pSystem->m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("HostName")) : QString();
    set("Model", kModel);
    set("Version", QStringLiteral("7,0,0,4229"));
    set("DeviceTitle", title.isEmpty() ? kModel : title);
    set("QORV", QString::number(vm_pEnv ? vm_pEnv->m_F_n_GetQorvID() : 0));
    set("MAC", vm_sNet[emDef_MAC]);
    set("LocalIP", vm_sNet[emDef_LocalIP]);
    set("Gateway", vm_sNet[emDef_Gateway]);
    set("SubMask", vm_sNet[emDef_Mask]);
    set("DNS1", vm_sNet[emDef_DNS1]);
    set("DNS2", vm_sNet[emDef_DNS2]);
    set("HttpPort", vm_sNet[emDef_HttpPort]);
    set("RtspPort", vm_sNet[emDef_RtspPort]);
    set("RPBPort", vm_sNet[emDef_HttpPort]);
    set("FriendlyName", vm_sNet[emDef_Adapter]);
    set("ExternalIP", vm_sNet[emDef_ExternalIP]);
    set("ExternalPort", vm_sNet[emDef_ExternalPort]);
    set("PublicIP", vm_sNet[emDef_PublicIP]);
    if (vl_bSystemInfo)
    {
        set("DefaultModel", kModel);
        for (const char *a : {"QORV_URL", "QORV_Port", "QORV_CGI", "QORV_UID", "QORV_PWD", "QORV_UpdateOK", "PPPoE_IP",
                              "PPPoE_Gateway", "PPPoE_SubMask", "PPPoE_DNS1", "PPPoE_DNS2", "PPPoE_Status"})
            set(a, QString());
    }
    set("MaxCam", QStringLiteral("64"));
    long long di = 0, dout = 0;
    QStringList devices;
    if (vm_pSystem)
        vm_pSystem->m_F_n_GetChildKey(QStringLiteral("/root/Device"), devices);
    int cameraCount = 0;
    for (const QString &d : devices)
    {
        // Child names that begin with '#' are not counted, here or among the channels. Inputs and
        // outputs are summed over channels, but the camera count goes by device: one device with
        // two channels of 4 and 2 inputs adds 6 to "DINum" and 1 to "CameraCount".
        if (d.startsWith(QLatin1Char('#')))
            continue;
        ++cameraCount;
        QStringList channels;
        const QString devPath = QStringLiteral("/root/Device/") + d;
        vm_pSystem->m_F_n_GetChildKey(devPath, channels);
        for (const QString &c : channels)
            if (!c.startsWith(QLatin1Char('#')))
            {
                di += vm_pSystem->m_F_n_GetValueInt(devPath + QLatin1Char('/') + c, QStringLiteral("DINum"), 0);
                dout += vm_pSystem->m_F_n_GetValueInt(devPath + QLatin1Char('/') + c, QStringLiteral("DONum"), 0);
            }
    }
    set("DINum", QString::number(di));
    set("DONum", QString::number(dout));
    set("CameraCount", QString::number(cameraCount));

    QString ap = vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() : QString();
    if (vl_bSystemInfo)
    {
        // Cuts the path back to the folder above "Apache": "/srv/kiv/Apache/bin/" becomes
        // "/srv/kiv/". The search starts at index 1, and a path without that word is left whole.
        const qsizetype cut = ap.indexOf(QLatin1String("Apache"), 1);
        if (cut > 0)
            ap.truncate(cut);
    }
    const QString folder = ap + QStringLiteral("language");
    QStringList files;
    CSFunc::s_S_EnumerateFiles(folder, QStringLiteral("*.*"), files, false);
    int n = 0;
    for (const QString &f : files)
    {
        // Names are given in lower case; the file is opened by its own (case-sensitive) name.
        const QString lower = f.toLower();
        // Loaded only to find out whether the file is readable XML; others are left out. n grows
        // just for accepted files, so the names run Lang000, Lang001 without gaps and "LangNum"
        // equals their number.
        CXmlObj probe;
        if (!probe.m_F_b_LoadXMLFile(f))
            continue;
        // Removes the folder part by length, measured on the lowered folder because the path was
        // lowered too. "/srv/kiv/language/English.xml" becomes "/english.xml", and the loop then
        // drops the slash.
        QString name = lower.mid(folder.toLower().size());
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        doc.m_F_b_SetValue(QStringLiteral("/root/Language"), QString::asprintf("Lang%03d", n++), name);
    }
    doc.m_F_b_SetValue(QStringLiteral("/root/Language"), QStringLiteral("LangNum"), QString::number(n));
    set("SupportSoftRAID", QStringLiteral("0"));
}

// Adds one "CamNNN" element, for example "Cam007" from device "D007". A number outside 0 to 64, a
// device without a block or one whose HTTP port is 0 adds nothing, so callers may try numbers in
// turn.
void CGetCapability::m_S_AddCameraCapability(int vl_nCam)
{
    if (vl_nCam < 0 || vl_nCam > 64)
        return;
    // Opened without creating: a block made here would make a device appear to every program.
    const nsBase::stDef_DeviceInfo *dev = s_F_p_DeviceBlock(vl_nCam);
    if (!dev || dev->wHttpPort.Load() == 0)
        return;
    CXmlObj &doc = *vm_pDoc;
    const QString path = QString::asprintf("/root/Camera/Cam%03d", vl_nCam);
    const QString devPath = QString::asprintf("/root/Device/D%03d", vl_nCam);
    doc.m_F_b_SetValue(path, QStringLiteral("Model"), vm_pSystem ? vm_pSystem->m_F_s_GetValue(devPath, QStringLiteral("Model")) : QString());
    doc.m_F_b_SetValue(path, QStringLiteral("Name"), vm_pSystem ? vm_pSystem->m_F_s_GetValue(devPath, QStringLiteral("Name")) : QString());
    // Input and output counts come from the first channel record, as do the capability flags
    // below, whereas model and name come from the system document.
    doc.m_F_b_SetValue(path, QStringLiteral("DINum"), QString::number(dev->chRecord[0].nDINum.Load()));
    doc.m_F_b_SetValue(path, QStringLiteral("DONum"), QString::number(dev->chRecord[0].nDONum.Load()));
    const char *cap = dev->chRecord[0].szCapability;
    // Each index is a position in the capability text, where '1' means yes and any other character
    // no. The order here sets the order of writing, not the position: "Audio" reads position 21
    // and "TwoWayAudio" 15. Positions 10 to 14 are not reported.
    const struct
    {
        const char *name;
        int index;
    } features[] = {{"Pan", 0},       {"Tile", 1},         {"Zoom", 2},      {"Iris", 3},   {"Focus", 4},
                    {"PanSpeed", 5},  {"TileSpeed", 6},    {"Preset", 7},    {"Tour", 8},   {"Navigation", 9},
                    {"Audio", 21},    {"TwoWayAudio", 15}, {"DeNoise", 16},  {"ICR", 17},   {"PIR", 18},
                    {"VideoTamper", 19}, {"AudioDetection", 20}};
    for (const auto &f : features)
        doc.m_F_b_SetValue(path, QString::fromLatin1(f.name), cap[f.index] == '1' ? QStringLiteral("yes") : QStringLiteral("no"));
    // Comes last because dev and cap point into the shared block; by now their values have been
    // copied into the document.
    s_S_CloseDevice(vl_nCam);
}
