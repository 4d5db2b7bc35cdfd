#pragma once

#include <string>
#include <vector>

class CSmtpAbort;

// The account of one send, built by the worker from a request, and the sending itself
// (libcurl). Texts are UTF-8.
struct stDef_SmtpServer
{
    std::string sServer;
    int nPort = 25;
    std::string sUserID;
    std::string sPassword;
    bool bAuth = false;
    // Requires TLS: implicit TLS on port 465, else STARTTLS; the server's certificate is
    // verified against the system's CAs, or against sCAFile when set.
    bool bSSL = false;
    std::string sCAFile;
    // When set, aborting it ends a send in progress at once.
    CSmtpAbort *pAbort = nullptr;

    // Sends one mail: From the sender, To the recipients (separated by "," or ";"), the
    // subject as RFC 2047 encoded words, a UTF-8 text body and every file as a Base64
    // attachment. vl_sResult is empty on success, else "Mail Attach Error:", "Mail Connect
    // Error:" or "Mail Send Error:" followed by the reason. Nothing is sent when a header
    // text holds CR or LF or an attachment cannot be opened. Takes up to 5 s to connect and
    // up to 90 s for each reply. Never writes the password anywhere.
    // pl_pReply, when given, receives how a failed send ended.
    struct stDef_Reply
    {
        int nCode = 0;       // the server's last reply code; 0 when it gave none
        std::string sText;   // that reply line as the server sent it (code included)
        bool bTransient = false; // worth another try: a 4xx reply, or the connection failed
    };
    void m_S_SendMail(const std::string &vl_sSender, const std::string &vl_sRecipients,
                      const std::string &vl_sSubject, const std::string &vl_sBody,
                      const std::vector<std::string> &vl_lstAttach, std::string &vl_sResult,
                      stDef_Reply *pl_pReply = nullptr) const;

    // The subject as RFC 2047 "B" encoded words in UTF-8, folded between words.
    static std::string s_F_s_EncodeSubject(const std::string &vl_sUtf8);
    // The addresses of a recipient text, trimmed, empty parts left out.
    static std::vector<std::string> s_F_lst_SplitRecipients(const std::string &vl_sText);
    // The address of "Name <address>" or of a bare address.
    static std::string s_F_s_Address(const std::string &vl_sText);
};
