#pragma once

// The device-entry rules of the set-up, shared by the web channel and the console's camera
// page: the names of the device nodes, the free numbers, the default camera name, the input
// checks of the camera fields and the cleaning of a LAN search result before it reaches a
// document or an address.

#include <QString>

class CXmlObj;

namespace CSetupDevice
{
    constexpr int vs_nDevices = 64;   // D000 .. D063
    constexpr int vs_nWorkNode = 64;  // D064, the set-up working node and device slot
    constexpr int vs_nScratch = -1;   // D-01, the scratch node of a detection without camera
    constexpr int vs_nNameMax = 64;   // camera name
    constexpr int vs_nModelMax = 64;  // model name of a search result
    constexpr int vs_nMacMax = 32;    // MAC text of a search result
    constexpr int vs_nHostMax = 253;  // a host name

    extern const QString vs_sDeviceRoot; // "/root/Device"
    extern const QString vs_sTemplate;   // "/root/Template"
    extern const QString vs_sCopyNode;   // "Dcopy"

    // "D%03d" and "/root/Device/D%03d" (D-01 for -1).
    QString s_F_s_EntryName(int vl_nDev);
    QString s_F_s_Entry(int vl_nDev);
    // The default camera name: the model, one blank and the IP.
    QString s_F_s_DefaultName(const QString &vl_sModel, const QString &vl_sIP);
    // A device counts as configured when its IP is not empty.
    bool s_F_b_Configured(const CXmlObj &vl_objDoc, int vl_nDev);
    // The lowest number 0-63 whose flag is clear (or, for the document form, that is not
    // configured); -1 when there is none.
    int s_F_n_LowestFree(const bool (&vl_bUsed)[vs_nDevices]);
    int s_F_n_LowestFree(const CXmlObj &vl_objDoc);

    // Attributes of a device node that Apply all keeps on every target: its camera and
    // account and what the camera told about itself.
    extern const char *const vs_szIdentity[];
    extern const int vs_nIdentity;

    // A host as a camera address: an IPv4 or IPv6 literal or a host name (labels of letters,
    // digits and '-', not starting or ending with '-', at most 63 characters each, at most
    // 253 in all, the last one not all digits).
    bool s_F_b_IsIPLiteral(const QString &vl_sText);
    bool s_F_b_IsHost(const QString &vl_sText);
    // A decimal port text within 1-65535 (into vl_nPort when given).
    bool s_F_b_Port(const QString &vl_sText, int *pl_nPort = nullptr);

    // The camera fields' check, first failure in this order.
    enum emDef_Input
    {
        emVal_InputOK = 0,
        emVal_IPEmpty,
        emVal_HttpPortEmpty,
        emVal_HttpPortRange,
        emVal_RtspPortEmpty,
        emVal_RtspPortRange,
        emVal_UIDEmpty,
        emVal_IPFormat,
    };
    // The IP is taken trimmed of leading and trailing blanks.
    emDef_Input s_F_n_CheckInput(const QString &vl_sIP, const QString &vl_sHttpPort, const QString &vl_sRtspPort,
                                 const QString &vl_sUID);
    // The language key and built-in text of a failure, and the text appended after the
    // language text (" 1~65535" for the ranges).
    struct stDef_InputText
    {
        const char *pKey;
        const char *pDefault;
        const char *pSuffix;
    };
    stDef_InputText s_F_st_InputText(emDef_Input vl_nFault);

    // A LAN search result as it may reach a node, a list or an address: false when the IP
    // is no IPv4 or IPv6 literal (drop the result); otherwise the texts lose their control
    // characters and are cut to their maximum lengths.
    bool s_F_b_CleanFound(QString &vl_sIP, QString &vl_sName, QString &vl_sModel, QString &vl_sMac);
}
