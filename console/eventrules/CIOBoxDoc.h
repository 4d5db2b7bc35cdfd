#pragma once

#include "base/xml/CXmlObj.h"
#include "console/eventrules/CEventRuleDoc.h"

#include <QString>

#include <memory>
#include <vector>

class CEnvObj;

// The edited-module record of the I/O-module set-up.
struct stDef_IOBoxRecord
{
    QString sProtocol;     // "RS485" or "TCP"; empty until a kind is chosen
    QString sName;
    int nDINum = 0;
    int nDONum = 0;
    int nCOMPort = -1;
    int nBaudRate = 0;
    QString sParity;       // "None", "Even", "Odd", "Space", "Mark"
    int nDataBits = 0;
    int nStop = 1;
    QString sIP;
    int nPort = 0;
};

// The console's copies of "iobox.xml" and "event.xml" for the I/O-module set-up: the module
// list, Add, Update and Delete, the staging element I100 of a module still to be added, the
// connection test and the save. Modules are "/root/IOBox/I%03d", 000 to 099; a module exists
// for the set-up when its "Protocol" is not empty.
class CIOBoxDoc
{
public:
    static constexpr int vs_nModules = 100;
    static constexpr int vs_nStaging = 100;

    struct stDef_Row
    {
        int nModule = -1;
        QString sText; // "Dev%03d %s": number + 1, name
    };

    // Results of m_F_n_Detect.
    enum emDef_Detect
    {
        QX_DETECT_OK = 0,          // the module answered
        QX_DETECT_NO_ANSWER = 1,   // it did not
        QX_DETECT_MISSING = 2,     // a parameter is missing (address or port; serial settings)
        QX_DETECT_PORT_IN_USE = 3, // a stored RS-485 module uses the serial port
    };

    CIOBoxDoc();
    ~CIOBoxDoc();
    CIOBoxDoc(const CIOBoxDoc &) = delete;
    CIOBoxDoc &operator=(const CIOBoxDoc &) = delete;

    // Loads both documents of the folder (ending in "/"): a missing or unreadable "iobox.xml"
    // gives an empty one; an unreadable "event.xml" leaves no event document (Delete then
    // leaves the event rules alone and the save writes "iobox.xml" only).
    void m_S_Open(const QString &vl_sConfigFolder);

    // The modules in number order; the highest listed number in *pl_pHighest (-1 none).
    std::vector<stDef_Row> m_F_v_List(int *pl_pHighest = nullptr) const;
    // The module's attributes as the set-up shows them (missing "Port" reads 502).
    stDef_IOBoxRecord m_F_st_Read(int vl_nModule) const;
    // Adds the record as a new module (the staging element's names come with it): its
    // number, or -1 without a protocol or a free number.
    int m_F_n_Add(const stDef_IOBoxRecord &vl_stRecord);
    bool m_F_b_Update(int vl_nModule, const stDef_IOBoxRecord &vl_stRecord);
    // Removes the module, its event rules and the external-output actions that name it.
    bool m_F_b_Delete(int vl_nModule);
    // Names of the points of a module (vs_nStaging for the staging element), as the name
    // dialog writes them: every given name, empty ones included.
    void m_S_SetPointNames(int vl_nModule, const std::vector<QString> &vl_vInputs, const std::vector<QString> &vl_vOutputs);
    // The names of the module's first vl_nInputs inputs and vl_nOutputs outputs (at most 16
    // each); a missing module or name reads as empty.
    void m_S_GetPointNames(int vl_nModule, int vl_nInputs, int vl_nOutputs, std::vector<QString> &vl_vInputs,
                           std::vector<QString> &vl_vOutputs) const;

    // Tests the record's connection through Kvl_Modbus; writes nothing.
    emDef_Detect m_F_n_Detect(const stDef_IOBoxRecord &vl_stRecord) const;

    // Drops the staging element and writes "iobox.xml" and (when loaded) "event.xml" into
    // the folder; false when a file could not be written.
    bool m_F_b_Save(const QString &vl_sConfigFolder);
    // The same into the environment's folder; on success its copies are closed and the event
    // and I/O-module stamps written. A failed save stamps nothing.
    bool m_F_b_SaveAndStamp(CEnvObj *pl_pEnv);
    // Cancel: the staging element goes, nothing is written.
    void m_S_Abandon();

    CXmlObj &m_F_r_Xml() { return vm_objIOBox; }
    CEventRuleDoc *m_F_p_GetEventDoc() { return vm_pEvent.get(); }

    static QString s_F_s_Node(int vl_nModule);
    // The serial ports "COM1" to "COM50" whose device exists.
    static std::vector<int> s_F_v_SerialPorts();

private:
    void m_S_Write(const QString &vl_sNode, const stDef_IOBoxRecord &vl_stRecord);
    bool m_F_b_Listed(int vl_nModule) const;

    CXmlObj vm_objIOBox;
    std::unique_ptr<CEventRuleDoc> vm_pEvent;
};
