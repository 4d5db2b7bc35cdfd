/*
 * Holds the I/O modules and their event rules as in-memory documents that are edited first and
 * written back to the configuration folder on save. m_S_Open loads both; Add, Update, Delete and
 * the point-name calls then change memory, with m_S_Write storing the record for both Add and
 * Update. A non-empty "Protocol" decides whether a number counts as taken, so listing and
 * numbering both rest on m_F_b_Listed. Saving drops the staging element, writes the rules and then
 * the modules, and m_F_b_SaveAndStamp afterwards sets the shared-memory stamps.
 */
#include "console/eventrules/CIOBoxDoc.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Modbus/CModBus.h"
#include "platform/QxSystem.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

namespace
{
    const QString kIOBox = QStringLiteral("/root/IOBox");
    const QString kEmpty = QStringLiteral("<root></root>");
}

// Starts with an empty root, so the other methods have a document to work on before m_S_Open is
// called.
CIOBoxDoc::CIOBoxDoc() { vm_objIOBox.m_F_b_LoadXML(kEmpty); }

CIOBoxDoc::~CIOBoxDoc() = default;

// Builds the path without a range check: 7 gives "/root/IOBox/I007" and 100 the staging element
// "I100". Callers that change data check the number themselves.
QString CIOBoxDoc::s_F_s_Node(int vl_nModule) { return QString::asprintf("/root/IOBox/I%03d", vl_nModule); }

void CIOBoxDoc::m_S_Open(const QString &vl_sConfigFolder)
{
    const QString iobox = vl_sConfigFolder + QStringLiteral("iobox.xml");
    if (!vm_objIOBox.m_F_b_LoadXMLFile(iobox))
    {
        // A missing file is an ordinary first start and stays silent; only one that exists but
        // cannot be loaded is logged.
        if (QFileInfo::exists(iobox))
            CSFunc::s_S_Debug("I/O modules: \"%s\" cannot be read; starting from an empty list",
                              iobox.toUtf8().constData());
        vm_objIOBox.m_F_b_LoadXML(kEmpty);
    }
    // Dropped before loading, so that a second call with an unreadable "event.xml" does not keep
    // the rules of the previous folder.
    vm_pEvent.reset();
    const QString event = vl_sConfigFolder + QStringLiteral("event.xml");
    // Loaded into a local document and kept only on success, so a set vm_pEvent means that the
    // file was loaded.
    auto doc = std::make_unique<CEventRuleDoc>();
    if (doc->m_F_r_Xml().m_F_b_LoadXMLFile(event))
        vm_pEvent = std::move(doc);
}

bool CIOBoxDoc::m_F_b_Listed(int vl_nModule) const
{
    // An element that holds only point names has no "Protocol" and therefore does not count as a
    // module.
    return !vm_objIOBox.m_F_s_GetValue(s_F_s_Node(vl_nModule), QStringLiteral("Protocol")).isEmpty();
}

std::vector<CIOBoxDoc::stDef_Row> CIOBoxDoc::m_F_v_List(int *pl_pHighest) const
{
    std::vector<stDef_Row> rows;
    int highest = -1;
    for (int m = 0; m < vs_nModules; ++m)
        if (m_F_b_Listed(m))
        {
            // The shown number is one higher than the stored one: module 0 named "Gate" reads
            // "Dev001 Gate".
            rows.push_back({m, QString::asprintf("Dev%03d ", m + 1) +
                                   vm_objIOBox.m_F_s_GetValue(s_F_s_Node(m), QStringLiteral("Name"))});
            highest = m;
        }
    if (pl_pHighest)
        *pl_pHighest = highest;
    return rows;
}

stDef_IOBoxRecord CIOBoxDoc::m_F_st_Read(int vl_nModule) const
{
    const QString n = s_F_s_Node(vl_nModule);
    stDef_IOBoxRecord r;
    r.sProtocol = vm_objIOBox.m_F_s_GetValue(n, QStringLiteral("Protocol"));
    r.sName = vm_objIOBox.m_F_s_GetValue(n, QStringLiteral("Name"));
    r.nDINum = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("DINum"), 0);
    r.nDONum = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("DONum"), 0);
    r.nCOMPort = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("COMPort"), 0);
    r.nBaudRate = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("BaudRate"), 0);
    // The attribute is spelled "Pariy" here and in m_S_Write; both must use the same key or a
    // stored parity is not read back.
    r.sParity = vm_objIOBox.m_F_s_GetValue(n, QStringLiteral("Pariy"));
    r.nDataBits = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("DataBits"), 0);
    r.nStop = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("Stop"), 0);
    r.sIP = vm_objIOBox.m_F_s_GetValue(n, QStringLiteral("IP"));
    // 502 is the standard Modbus TCP port; the other numbers fall back to 0.
    r.nPort = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("Port"), 502);
    return r;
}

void CIOBoxDoc::m_S_Write(const QString &vl_sNode, const stDef_IOBoxRecord &r)
{
    const auto set = [&](const char *k, const QString &v) { vm_objIOBox.m_F_b_SetValue(vl_sNode, QString::fromLatin1(k), v); };
    const auto num = [&](const char *k, int v) { vm_objIOBox.m_F_b_SetValue(vl_sNode, QString::fromLatin1(k), LONG(v)); };
    set("Protocol", r.sProtocol);
    set("Name", r.sName);
    num("DINum", r.nDINum);
    num("DONum", r.nDONum);
    num("COMPort", r.nCOMPort);
    num("BaudRate", r.nBaudRate);
    set("Pariy", r.sParity);
    num("DataBits", r.nDataBits);
    num("Stop", r.nStop);
    set("IP", r.sIP);
    num("Port", r.nPort);
    num("Used", 1);
}

int CIOBoxDoc::m_F_n_Add(const stDef_IOBoxRecord &vl_stRecord)
{
    if (vl_stRecord.sProtocol.isEmpty())
        return -1;
    int highest = -1;
    m_F_v_List(&highest);
    // The number after the highest listed one is preferred, so gaps are left alone at first:
    // modules 0 and 5 give 6, an empty list gives 0. Only when 99 is taken does the loop look for
    // the lowest gap.
    int number = -1;
    if (highest < vs_nModules - 1)
        number = highest + 1;
    else
        for (int m = 0; m < vs_nModules && number < 0; ++m)
            if (!m_F_b_Listed(m))
                number = m;
    if (number < 0)
        return -1;
    const QString name = QString::asprintf("I%03d", number);
    // Names typed before the module existed come with it.
    vm_objIOBox.m_F_b_CopyNods(kIOBox, QStringLiteral("I100"), kIOBox, name);
    // Written after the copy, so the record's values stand whatever the staging element carried.
    // The "Protocol" it stores is what makes the number listed.
    m_S_Write(s_F_s_Node(number), vl_stRecord);
    return number;
}

bool CIOBoxDoc::m_F_b_Update(int vl_nModule, const stDef_IOBoxRecord &vl_stRecord)
{
    // The staging number 100 is refused here, and so is an empty protocol, which would make the
    // module vanish from the list.
    if (vl_nModule < 0 || vl_nModule >= vs_nModules || vl_stRecord.sProtocol.isEmpty())
        return false;
    m_S_Write(s_F_s_Node(vl_nModule), vl_stRecord);
    return true;
}

bool CIOBoxDoc::m_F_b_Delete(int vl_nModule)
{
    if (vl_nModule < 0 || vl_nModule >= vs_nModules)
        return false;
    const QString name = QString::asprintf("I%03d", vl_nModule);
    vm_objIOBox.m_F_b_RemoveNods(kIOBox, name);
    if (vm_pEvent)
    {
        // The event document keeps the rules of a module directly under the root, in an element of
        // the same "I%03d" name.
        vm_pEvent->m_F_r_Xml().m_F_b_RemoveNods(QStringLiteral("/root"), name);
        // A later module of the same number must not be driven by the old rules.
        vm_pEvent->m_F_n_RemoveExternalDOActions(vl_nModule);
    }
    return true;
}

void CIOBoxDoc::m_S_SetPointNames(int vl_nModule, const std::vector<QString> &vl_vInputs,
                                  const std::vector<QString> &vl_vOutputs)
{
    // Unlike Update and Delete this lets 100 through, because names can be typed for a module
    // still to be added.
    if (vl_nModule < 0 || vl_nModule > vs_nStaging)
        return;
    const QString n = s_F_s_Node(vl_nModule);
    // Names past the sixteenth are ignored; a shorter list leaves the stored names of the higher
    // points unchanged.
    for (size_t i = 0; i < vl_vInputs.size() && i < 16; ++i)
        vm_objIOBox.m_F_b_SetValue(n, QString::asprintf("DI%03d", int(i)), vl_vInputs[i]);
    for (size_t i = 0; i < vl_vOutputs.size() && i < 16; ++i)
        vm_objIOBox.m_F_b_SetValue(n, QString::asprintf("DO%03d", int(i)), vl_vOutputs[i]);
}

void CIOBoxDoc::m_S_GetPointNames(int vl_nModule, int vl_nInputs, int vl_nOutputs, std::vector<QString> &vl_vInputs,
                                  std::vector<QString> &vl_vOutputs) const
{
    vl_vInputs.clear();
    vl_vOutputs.clear();
    if (vl_nModule < 0 || vl_nModule > vs_nStaging)
        return;
    const QString n = s_F_s_Node(vl_nModule);
    // A negative count gives no names and 20 gives 16, so the list can be shorter than the count
    // asked for.
    for (int i = 0; i < std::clamp(vl_nInputs, 0, 16); ++i)
        vl_vInputs.push_back(vm_objIOBox.m_F_s_GetValue(n, QString::asprintf("DI%03d", i)));
    for (int i = 0; i < std::clamp(vl_nOutputs, 0, 16); ++i)
        vl_vOutputs.push_back(vm_objIOBox.m_F_s_GetValue(n, QString::asprintf("DO%03d", i)));
}

CIOBoxDoc::emDef_Detect CIOBoxDoc::m_F_n_Detect(const stDef_IOBoxRecord &r) const
{
    CModBus mb;
    if (r.sProtocol == u"TCP")
    {
        if (r.sIP.isEmpty() || r.nPort <= 0)
            return QX_DETECT_MISSING;
        mb.m_S_InitModBusTCP(r.sIP.toLocal8Bit().constData(), r.nPort, 1);
    }
    else if (r.sProtocol == u"RS485")
    {
        // The port is compared before the other serial settings are checked, so a port in use is
        // reported even when those are incomplete. Requiring a port above 0 keeps a stored module
        // without one from matching a record whose port is 0.
        for (int m = 0; m < vs_nModules; ++m)
        {
            const QString n = s_F_s_Node(m);
            const int port = vm_objIOBox.m_F_n_GetValueInt(n, QStringLiteral("COMPort"), 0);
            if (vm_objIOBox.m_F_s_GetValue(n, QStringLiteral("Protocol")) == u"RS485" && port > 0 && port == r.nCOMPort)
                return QX_DETECT_PORT_IN_USE;
        }
        if (r.nCOMPort < 1 || r.nBaudRate < 1 || r.sParity.isEmpty() || r.nDataBits < 1)
            return QX_DETECT_MISSING;
        // Only the first letter of the parity is passed, 'N' for "None" or 'E' for "Even"; the
        // check above rules out an empty text, for which at(0) would be invalid.
        mb.m_S_InitModBusRS485(r.nCOMPort, r.nBaudRate, r.sParity.at(0).toLatin1(), r.nDataBits, r.nStop);
    }
    return mb.m_F_b_ModBusConnect() ? QX_DETECT_OK : QX_DETECT_NO_ANSWER;
}

void CIOBoxDoc::m_S_Abandon() { vm_objIOBox.m_F_b_RemoveNods(kIOBox, QStringLiteral("I100")); }

bool CIOBoxDoc::m_F_b_Save(const QString &vl_sConfigFolder)
{
    // Names staged for a module that was not added must not reach the file. They are gone from
    // memory even if the save then fails.
    m_S_Abandon();
    // The rules first: should the modules then fail, a deleted module is still listed and
    // merely lost its rules; the other way round its old rules would wait in "event.xml" for
    // the next module of that number.
    if (vm_pEvent && !vm_pEvent->m_F_b_Save(vl_sConfigFolder + QStringLiteral("event.xml")))
        return false;
    const QString iobox = vl_sConfigFolder + QStringLiteral("iobox.xml");
    if (!vm_objIOBox.m_F_b_Save(iobox))
    {
        CSFunc::s_S_Debug("I/O modules: \"%s\" could not be written", iobox.toUtf8().constData());
        return false;
    }
    return true;
}

bool CIOBoxDoc::m_F_b_SaveAndStamp(CEnvObj *pl_pEnv)
{
    if (!pl_pEnv || !m_F_b_Save(pl_pEnv->m_F_sz_GetConfigFolder()))
        return false;
    // The environment's own copies still hold the state before the save, so they are closed once
    // the files are written.
    pl_pEnv->m_F_p_GetExternalIOXML()->m_F_b_Close();
    pl_pEnv->m_F_p_GetEventXML()->m_F_b_Close();
    // Without shared memory the stamps are skipped and the save still counts as successful.
    if (CShmSystem *sys = pl_pEnv->m_F_p_GetShmSystem(false))
        if (CShmSystem::stDef_Info *info = sys->m_F_p_GetData())
        {
            const uint64_t tick = QxSys::GetTickCount();
            info->qwStampEvent = tick;
            info->qwStampIOBox = tick;
        }
    return true;
}

std::vector<int> CIOBoxDoc::s_F_v_SerialPorts()
{
    std::vector<int> out;
    for (int n = 1; n <= 50; ++n)
    {
        // The device only has to exist: F_OK tests neither the access rights nor whether the port
        // is busy.
        const std::string dev = CModBus::s_F_s_SerialDevice(n);
        if (!dev.empty() && ::access(dev.c_str(), F_OK) == 0)
            out.push_back(n);
    }
    return out;
}
