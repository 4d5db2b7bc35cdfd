/*
 * Turns the system XML into the JSON snapshot of cameras, groups and users, and answers questions
 * about rights from it. s_F_n_Load fills the snapshot; the other methods only read it. Members are
 * named by a letter and three characters, and s_F_p_Camera and s_F_n_DeviceId convert between such
 * names and device numbers. Rights are texts of '0' and '1' in which the position is the number of
 * the right or device, and a position past the end means no.
 */
#include "services/https/CHttpsConfig.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace
{
    // Cells of the division layouts 0..8.
    constexpr int kDivCells[] = {1, 4, 6, 9, 16, 25, 32, 49, 64};

    std::string Utf8(const QString &s) { return s.toUtf8().toStdString(); }

    std::string Text(const CXmlObj &xml, const QString &path, const char *attr, const QString &def = QString())
    {
        return Utf8(xml.m_F_s_GetValue(path, QString::fromLatin1(attr), def));
    }

    int Int(const CXmlObj &xml, const QString &path, const char *attr, int def)
    {
        return int(xml.m_F_n_GetValueInt(path, QString::fromLatin1(attr), def));
    }

    std::string Password(const CXmlObj &xml, const QString &path)
    {
        const QString stored = xml.m_F_s_GetValue(path, QStringLiteral("PWD"));
        // An empty or missing password is not passed to the decryption.
        return stored.isEmpty() ? std::string() : Utf8(CWinAES_QX::s_F_sz_Decrypt(stored));
    }

    // Decimal text as a number; 0 when it does not start with one.
    int Number(const QString &s) { return int(std::strtol(s.toLatin1().constData(), nullptr, 10)); }

    // Member name of an element: the letter and the element name's last three characters.
    std::string MemberName(char letter, const QString &element) { return letter + Utf8(element.right(3)); }

    QStringList Children(const CXmlObj &xml, const char *path)
    {
        QStringList names;
        xml.m_F_n_GetChildKey(QString::fromLatin1(path), names);
        return names;
    }
}

// Closes the caller's document at the end, so anything else needed from it must be read before
// this call. Returns the HTTPS port, which is not stored in the snapshot by this method.
int CHttpsConfig::s_F_n_Load(CXmlObj &vl_objXml, const std::string &vl_sConfigFolder, stDef_HttpsConfig &pl_stConfig)
{
    const QString server = QStringLiteral("/root/ServerSetup");
    const int port = Number(vl_objXml.m_F_s_GetValue(server, QStringLiteral("HttpsPort"), QStringLiteral("443")));

    // Everything is emptied first, so a reload into the same structure keeps no camera, group or
    // user that has left the document.
    pl_stConfig.arrRecordPath.clear();
    pl_stConfig.sConfigFolder.clear();
    pl_stConfig.nOnvifPort = 8487;
    pl_stConfig.jCameras = Json::Value(Json::objectValue);
    pl_stConfig.jGroups = Json::Value(Json::objectValue);
    pl_stConfig.jUsers = Json::Value(Json::objectValue);

    const QString rec = QStringLiteral("/root/RecordPath");
    // Path0, Path1 and so on up to Count, at most 1024. A missing path still takes its place, so
    // the index in the list stays the number in the attribute name.
    const int count = Int(vl_objXml, rec, "Count", 0);
    for (int i = 0; i < count && i < 1024; ++i)
        pl_stConfig.arrRecordPath.push_back(Text(vl_objXml, rec, QStringLiteral("Path%1").arg(i).toLatin1().constData()));
    pl_stConfig.sConfigFolder = vl_sConfigFolder;
    pl_stConfig.nOnvifPort = Number(vl_objXml.m_F_s_GetValue(server, QStringLiteral("OnvifPort"), QStringLiteral("8487")));

    // Created even without any device, so lookups find an object and not a null value.
    Json::Value &cams = pl_stConfig.jCameras["Camera"] = Json::Value(Json::objectValue);
    for (const QString &name : Children(vl_objXml, "/root/Device"))
    {
        const QString dev = QStringLiteral("/root/Device/") + name;
        // Capability and the input and output counts stand under the device's channel C000, not in
        // the device element itself.
        const QString ch0 = dev + QStringLiteral("/C000");
        Json::Value c(Json::objectValue);
        c["Name"] = Text(vl_objXml, dev, "Name", name);
        c["IP"] = Text(vl_objXml, dev, "IP", QStringLiteral("0.0.0.0"));
        c["Port"] = Int(vl_objXml, dev, "HttpPort", 80);
        c["UID"] = Text(vl_objXml, dev, "UID", QStringLiteral("admin"));
        c["PWD"] = Password(vl_objXml, dev);
        c["Type"] = Int(vl_objXml, dev, "DevType", -1);
        c["Capability"] = Text(vl_objXml, ch0, "CamCapability");
        c["DI"] = Int(vl_objXml, ch0, "DINum", 0);
        c["DO"] = Int(vl_objXml, ch0, "DONum", 0);
        // An element name ending in 007 becomes "C007", the form s_F_p_Camera looks up. Of two
        // elements with the same last three characters, the later one stays.
        cams[MemberName('C', name)] = c;
    }

    Json::Value &groups = pl_stConfig.jGroups["Group"] = Json::Value(Json::objectValue);
    for (const QString &name : Children(vl_objXml, "/root/Group"))
    {
        const QString grp = QStringLiteral("/root/Group/") + name;
        Json::Value g(Json::objectValue);
        g["Name"] = Text(vl_objXml, grp, "Name", name);
        const int type = Int(vl_objXml, grp, "DivType", -1);
        g["Type"] = type;
        // A type outside the layouts has no cells.
        Json::Value ch(Json::arrayValue);
        // Type 3 gives 9 cells, read from Ch000 to Ch008; type -1 or 9 gives an empty channel
        // list. A cell without a device is -1, so positions in the list still match the cells.
        const int cells = type >= 0 && type < int(std::size(kDivCells)) ? kDivCells[type] : 0;
        for (int i = 0; i < cells; ++i)
            ch.append(Int(vl_objXml, grp + QStringLiteral("/Ch%1").arg(i, 3, 10, QLatin1Char('0')), "Dev", -1));
        g["Channel"] = ch;
        groups[MemberName('G', name)] = g;
    }

    Json::Value &users = pl_stConfig.jUsers["User"] = Json::Value(Json::objectValue);
    for (const QString &name : Children(vl_objXml, "/root/User"))
    {
        const QString usr = QStringLiteral("/root/User/") + name;
        Json::Value u(Json::objectValue);
        u["UID"] = Text(vl_objXml, usr, "UID", QStringLiteral("admin"));
        u["PWD"] = Password(vl_objXml, usr);
        // The document stores the opposite: DisableUser 0 or missing enables the user, 1 disables
        // it.
        u["Enable"] = Int(vl_objXml, usr, "DisableUser", 0) < 1;
        u["Privilege"] = Text(vl_objXml, usr, "Privilege");
        u["Preview"] = Text(vl_objXml, usr, "Preview");
        users[MemberName('U', name)] = u;
    }

    vl_objXml.m_F_b_Close();
    return port;
}

bool CHttpsConfig::s_F_b_HasRight(const Json::Value &vl_jUser, int vl_nRight)
{
    // Checked before the admin shortcut, so a disabled admin has no rights either. An Enable
    // member that is missing or not a bool counts as disabled.
    if (!vl_jUser.isObject() || !vl_jUser["Enable"].isBool() || !vl_jUser["Enable"].asBool())
        return false;
    if (vl_jUser["UID"].isString() && vl_jUser["UID"].asString() == "admin")
        return true;
    const Json::Value &p = vl_jUser["Privilege"];
    if (!p.isString() || vl_nRight < 0)
        return false;
    const std::string s = p.asString();
    // With "0101", rights 1 and 3 are granted, 0 and 2 refused, and 4 refused because the text is
    // too short.
    return s.size() > size_t(vl_nRight) && s[size_t(vl_nRight)] == '1';
}

// Finds the first user of that name, enabled or not; the caller checks the rights. The pointer
// leads into the snapshot and must not be kept across a reload.
const Json::Value *CHttpsConfig::s_F_p_FindUser(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid)
{
    const Json::Value &users = vl_stConfig.jUsers["User"];
    if (!users.isObject())
        return nullptr;
    for (auto it = users.begin(); it != users.end(); ++it)
        if ((*it)["UID"].isString() && (*it)["UID"].asString() == vl_sUid)
            return &*it;
    return nullptr;
}

const Json::Value *CHttpsConfig::s_F_p_Login(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid,
                                             const std::string &vl_sPwd)
{
    const Json::Value &users = vl_stConfig.jUsers["User"];
    if (!users.isObject())
        return nullptr;
    for (auto it = users.begin(); it != users.end(); ++it)
    {
        const Json::Value &u = *it;
        // The name and password must match exactly, and the user needs the remote login right,
        // which also requires being enabled. An entry that fails any test does not end the search.
        // The pointer returned leads into the snapshot.
        if (u["UID"].isString() && u["PWD"].isString() && u["UID"].asString() == vl_sUid &&
            u["PWD"].asString() == vl_sPwd && s_F_b_HasRight(u, emDef_RemoteLogin))
            return &u;
    }
    return nullptr;
}

std::string CHttpsConfig::s_F_s_Preview(const Json::Value &vl_jUser)
{
    // Admin's stored Preview text is ignored: 64 ones stand for devices 0 to 63. Enable is not
    // looked at here.
    if (vl_jUser["UID"].isString() && vl_jUser["UID"].asString() == "admin")
        return std::string(64, '1');
    return vl_jUser["Preview"].isString() ? vl_jUser["Preview"].asString() : std::string();
}

// Needs both the right itself and the device's mark in the preview text: with "0010" only device 2
// can be controlled. Since s_F_b_HasRight comes first, a disabled user is refused whatever the
// preview text says.
bool CHttpsConfig::s_F_b_MayControl(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUid, int vl_nRight,
                                    int vl_nDev)
{
    const Json::Value *u = s_F_p_FindUser(vl_stConfig, vl_sUid);
    if (!u || !s_F_b_HasRight(*u, vl_nRight) || vl_nDev < 0)
        return false;
    const std::string preview = s_F_s_Preview(*u);
    return preview.size() > size_t(vl_nDev) && preview[size_t(vl_nDev)] == '1';
}

int CHttpsConfig::s_F_n_DeviceId(const std::string &vl_sMember)
{
    // Takes the last three characters, or all after the letter in a shorter name: "C012" gives 12
    // and "C7" gives 7, while "C01A" and a bare "C" give -1.
    const std::string tail = vl_sMember.size() > 3 ? vl_sMember.substr(vl_sMember.size() - 3) : vl_sMember.substr(1);
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(tail.c_str());
}

const Json::Value *CHttpsConfig::s_F_p_Camera(const stDef_HttpsConfig &vl_stConfig, int vl_nDev)
{
    // The range keeps the number to three digits, as in the member names: 7 becomes "C007".
    if (vl_nDev < 0 || vl_nDev > 999)
        return nullptr;
    char name[8];
    std::snprintf(name, sizeof name, "C%03d", vl_nDev);
    const Json::Value &cams = vl_stConfig.jCameras["Camera"];
    // Tested before the access, so the pointer returned leads to a real entry and not to the null
    // value jsoncpp gives for a missing member.
    if (!cams.isObject() || !cams.isMember(name))
        return nullptr;
    return &cams[name];
}
