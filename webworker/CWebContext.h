#pragma once

// What one worker knows of its connection: the socket, the request as read, the received
// bytes, the peer and the system document. The CGI handlers answer through it.

#include "webworker/CHttpRequest.h"

#include <QString>

#include <string>
#include <vector>

class CStdSocket;
class CXmlObj;

struct CWebContext
{
    CStdSocket *pSocket = nullptr;
    CXmlObj *pSystem = nullptr;
    CHttpRequest::stDef_Head stHead;
    std::string sHead;            // the request head as taken off the connection
    std::string sPeekText;        // the head's text up to its first zero byte
    std::vector<char> vBuffer;    // the request buffer
    long nReceived = 0;           // bytes of vBuffer received
    std::string sPeer;            // dotted IPv4 text of the peer, empty otherwise
    bool bHasQuery = false;
    std::string sQuery;
    QString sPreview;             // the checked user's camera grants ("1" per camera)

    // The checked user's grant for camera vl_nCamera (0-63). A command that names a camera
    // without the grant answers as for a missing camera.
    bool m_F_b_MayView(long long vl_nCamera) const;

    // Sends all of it within 10000 ms; false otherwise.
    bool m_F_b_Send(const std::string &vl_sData) const;
    // Answer forms: 200 with text/html or text/xml; the header first, the body only after it.
    bool m_F_b_TextAnswer(const std::string &vl_sBody, const char *pl_szType = "text/html") const;
    bool m_F_b_XmlAnswer(const std::string &vl_sBody) const { return m_F_b_TextAnswer(vl_sBody, "text/xml"); }
    // "<XML ID = \"id\">" (or without blanks) + document + "</XML>".
    static std::string s_F_s_Envelope(const std::string &vl_sId, const std::string &vl_sXml, bool vl_bBlanks);
};
