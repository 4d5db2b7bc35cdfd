/*
 * Sends one mail through libcurl and reports the outcome as a text with a fixed prefix.
 * m_S_SendMail checks the texts, opens the attachments, builds the MIME message and its headers,
 * checks host and port, and only then connects. During the transfer ReadAttach and SeekAttach feed
 * the files, WatchCommands notes how far the exchange came, and CheckAbort, OpenSocket and
 * CloseSocket tie the send to a CSmtpAbort. What WatchCommands noted decides the error prefix and
 * whether another try is worthwhile.
 */
#include "services/smtp/stDef_SmtpServer.h"

#include "services/smtp/CSmtpAbort.h"

#include <QByteArray>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Bounds the connect only. No limit on the whole send is set, so big attachments may take as
    // long as the server keeps answering.
    constexpr long kConnectMs = 5000;
    constexpr long kReplySeconds = 90;
    constexpr int kImplicitTlsPort = 465;
    // 45 bytes make 60 Base64 characters: with "=?UTF-8?B?" and "?=" a word stays within 75.
    constexpr size_t kWordBytes = 45;

    bool HasLineBreak(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

    bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // The host part of the URL; empty when the text could change more than the host.
    std::string UrlHost(const std::string &server)
    {
        std::string h = server;
        // "[::1]" and "::1" both end as "[::1]": the brackets are dropped here and put back after
        // the check. "[]" is too short to strip and fails the character test below.
        if (h.size() > 2 && h.front() == '[' && h.back() == ']')
            h = h.substr(1, h.size() - 2);
        if (h.empty() || h.size() > 255)
            return {};
        if (h.find(':') != std::string::npos)
        {
            for (char c : h)
                if (!IsHex(c) && c != ':' && c != '.')
                    return {};
            return "[" + h + "]";
        }
        for (unsigned char c : h)
            if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c >= 0x80))
                return {};
        return h;
    }

    std::string Trim(const std::string &s)
    {
        const size_t b = s.find_first_not_of(" \t");
        if (b == std::string::npos)
            return {};
        return s.substr(b, s.find_last_not_of(" \t") - b + 1);
    }

    // RFC 5322 date in UTC, independent of the locale.
    std::string DateHeader()
    {
        static const char *const kDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char *const kMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const time_t now = time(nullptr);
        struct tm t;
        gmtime_r(&now, &t);
        char buf[64];
        snprintf(buf, sizeof buf, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", kDay[t.tm_wday % 7], t.tm_mday,
                 kMonth[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        return buf;
    }

    // Text bodies go in canonical form: every line ends in CR LF.
    std::string CanonicalLines(const std::string &s)
    {
        std::string out;
        out.reserve(s.size() + s.size() / 32);
        for (size_t i = 0; i < s.size(); ++i)
        {
            // An existing CR LF is not doubled: "a\nb\r\n" becomes "a\r\nb\r\n".
            if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
                out += '\r';
            out += s[i];
        }
        return out;
    }

    // Owns the handle and what it refers to. The handle is cleaned up first because libcurl keeps
    // plain pointers to the MIME tree and both lists. The free functions accept null, so a return
    // before the lists are built needs no special case.
    struct stDef_Curl
    {
        CURL *h = curl_easy_init();
        curl_mime *mime = nullptr;
        curl_slist *headers = nullptr;
        curl_slist *rcpt = nullptr;
        ~stDef_Curl()
        {
            if (h)
                curl_easy_cleanup(h);
            curl_mime_free(mime);
            curl_slist_free_all(headers);
            curl_slist_free_all(rcpt);
        }
    };

    // An attachment read through its own descriptor, opened and checked before the send.
    struct stDef_AttachFile
    {
        int fd = -1;
        curl_off_t size = 0;
        ~stDef_AttachFile()
        {
            if (fd >= 0)
                close(fd);
        }
    };

    // libcurl's read callback: a count of 0 ends the data, CURL_READFUNC_ABORT ends the whole
    // transfer. A read broken by a signal is tried again instead.
    size_t ReadAttach(char *buf, size_t size, size_t n, void *arg)
    {
        auto *f = static_cast<stDef_AttachFile *>(arg);
        for (;;)
        {
            const ssize_t r = read(f->fd, buf, size * n);
            if (r >= 0)
                return size_t(r);
            if (errno != EINTR)
                return CURL_READFUNC_ABORT;
        }
    }

    // Lets libcurl go back in a file it has to read again; origin serves directly as the whence of
    // lseek.
    int SeekAttach(void *arg, curl_off_t offset, int origin)
    {
        auto *f = static_cast<stDef_AttachFile *>(arg);
        return lseek(f->fd, off_t(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
    }

    // What the exchange tells about a failure: whether the mail transaction began (the
    // connection phase, greeting, TLS and login, lies before it) and the server's refusal
    // (a 4xx or 5xx reply that no good reply followed, the closing QUIT left aside). Only
    // the server's lines are kept; the commands, with the login, are not.
    struct stDef_Watch
    {
        bool bTransaction = false;
        // Once set, reply lines are ignored, so a 221 to QUIT cannot wipe out the 550 before it.
        bool bQuit = false;
        std::string sRefusal;
    };

    int WatchCommands(CURL *, curl_infotype type, char *data, size_t size, void *arg)
    {
        auto *w = static_cast<stDef_Watch *>(arg);
        // The data is not null-terminated, so the size is checked before each compare.
        if (type == CURLINFO_HEADER_OUT && size >= 10 && strncasecmp(data, "MAIL FROM:", 10) == 0)
            w->bTransaction = true;
        else if (type == CURLINFO_HEADER_OUT && size >= 4 && strncasecmp(data, "QUIT", 4) == 0)
            w->bQuit = true;
        else if (type == CURLINFO_HEADER_IN && !w->bQuit && size >= 3 && data[0] >= '2' && data[0] <= '5' &&
                 std::isdigit(static_cast<unsigned char>(data[1])) && std::isdigit(static_cast<unsigned char>(data[2])))
        {
            // The exchange went on, so an earlier refusal no longer counts: a 502 to EHLO followed
            // by a 250 to HELO leaves none.
            if (data[0] < '4')
            {
                w->sRefusal.clear();
                return 0;
            }
            // In a reply of several lines each line replaces the one before, so the last one
            // stays. Control characters become blanks to keep the result text on one line.
            std::string line(data, std::min<size_t>(size, 512));
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            for (char &c : line)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
            w->sRefusal = std::move(line);
        }
        return 0;
    }

    // Failures of the connection itself, which a later try may not meet.
    bool IsTransport(CURLcode rc)
    {
        // Certificate and login failures fall to the default, as does CURLE_ABORTED_BY_CALLBACK,
        // the outcome when CheckAbort returns 1.
        switch (rc)
        {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
        }
    }

    int CheckAbort(void *arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<const CSmtpAbort *>(arg)->m_F_b_IsAborted() ? 1 : 0;
    }

    // The send's sockets are known to its abort, which may shut them down.
    curl_socket_t OpenSocket(void *arg, curlsocktype, struct curl_sockaddr *a)
    {
        const int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
        // A socket that could not be attached never reaches libcurl, so CloseSocket will not be
        // called for it and it is closed here.
        if (fd >= 0 && !static_cast<CSmtpAbort *>(arg)->m_F_b_Attach(fd))
        {
            close(fd);
            return CURL_SOCKET_BAD;
        }
        return fd < 0 ? CURL_SOCKET_BAD : fd;
    }

    // Detaches before closing: once closed, the number may be given to another file or socket,
    // which an abort would then shut down.
    int CloseSocket(void *arg, curl_socket_t fd)
    {
        static_cast<CSmtpAbort *>(arg)->m_S_Detach(fd);
        return close(fd);
    }

    std::string FileName(const std::string &path)
    {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
}

// Cuts the text into pieces of at most 45 bytes and encodes each as a word of its own. An empty
// subject gives an empty string, not an empty word.
std::string stDef_SmtpServer::s_F_s_EncodeSubject(const std::string &vl_sUtf8)
{
    std::string out;
    size_t pos = 0;
    while (pos < vl_sUtf8.size())
    {
        // With 43 letters and a 4-byte character, end starts at 45, steps back over the
        // continuation bytes to 43, and the whole character opens the next word. Keeping end above
        // pos gives every word at least one byte, so the loop also ends on malformed UTF-8.
        size_t end = std::min(vl_sUtf8.size(), pos + kWordBytes);
        // never split a character between two words
        while (end < vl_sUtf8.size() && end > pos + 1 && (static_cast<unsigned char>(vl_sUtf8[end]) & 0xC0) == 0x80)
            --end;
        // Readers drop the white space between two adjacent encoded words, so the fold adds no
        // blank to the subject.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?";
        out += QByteArray(vl_sUtf8.data() + pos, qsizetype(end - pos)).toBase64().toStdString();
        out += "?=";
        pos = end;
    }
    return out;
}

std::vector<std::string> stDef_SmtpServer::s_F_lst_SplitRecipients(const std::string &vl_sText)
{
    std::vector<std::string> out;
    size_t start = 0;
    // start may equal the size: the text after a final separator is then one more empty part,
    // which is dropped, and start moves past the end.
    while (start <= vl_sText.size())
    {
        size_t end = vl_sText.find_first_of(",;", start);
        if (end == std::string::npos)
            end = vl_sText.size();
        std::string part = Trim(vl_sText.substr(start, end - start));
        if (!part.empty())
            out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

std::string stDef_SmtpServer::s_F_s_Address(const std::string &vl_sText)
{
    // The last brackets count, so a '<' inside the display name does no harm. Without a pair in
    // the right order the whole text is taken as the address.
    const size_t lt = vl_sText.rfind('<');
    const size_t gt = vl_sText.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt)
        return Trim(vl_sText.substr(lt + 1, gt - lt - 1));
    return Trim(vl_sText);
}

// Every check that fails returns with vl_sResult set and no connection made. pl_pReply is written
// only when the transfer itself fails; after a success or an earlier return it still holds the
// caller's values.
void stDef_SmtpServer::m_S_SendMail(const std::string &vl_sSender, const std::string &vl_sRecipients,
                                    const std::string &vl_sSubject, const std::string &vl_sBody,
                                    const std::vector<std::string> &vl_lstAttach, std::string &vl_sResult,
                                    stDef_Reply *pl_pReply) const
{
    // The flag is shared by all instances, so sends from several threads initialise libcurl once,
    // and the others wait until that is done.
    static std::once_flag s_init;
    std::call_once(s_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    vl_sResult.clear();

    // A line break would let the text add header lines or commands of its own.
    if (HasLineBreak(vl_sSender) || HasLineBreak(vl_sRecipients) || HasLineBreak(vl_sSubject))
    {
        vl_sResult = "Mail Send Error:Line break in sender, recipients or subject";
        return;
    }
    const std::vector<std::string> rcpt = s_F_lst_SplitRecipients(vl_sRecipients);
    if (rcpt.empty())
    {
        vl_sResult = "Mail Send Error:No recipient address";
        return;
    }

    // Declared before the handle, so the connection ends before the files close.
    std::vector<std::unique_ptr<stDef_AttachFile>> files;
    stDef_Curl c;
    if (!c.h)
    {
        vl_sResult = "Mail Send Error:Out of memory";
        return;
    }

    // The message: the text part, then every file.
    c.mime = curl_mime_init(c.h);
    curl_mimepart *text = curl_mime_addpart(c.mime);
    // libcurl's quoted-printable encoder keeps CR LF as a line break but escapes a lone LF, so the
    // line ends are settled first. The size is passed along, so a zero byte does not cut the body.
    const std::string body = CanonicalLines(vl_sBody);
    curl_mime_data(text, body.data(), body.size());
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");

    for (const std::string &path : vl_lstAttach)
    {
        auto f = std::make_unique<stDef_AttachFile>();
        // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the file type
        // check then turns it down.
        f->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        // EINVAL stands for "not a regular file" here. A folder can be opened for reading, so only
        // this check catches it.
        const int err = f->fd < 0 ? errno : (fstat(f->fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL));
        if (err != 0)
        {
            vl_sResult = "Mail Attach Error:" + std::string(err == EINVAL ? "Not a regular file" : strerror(err)) +
                         " (" + path + ")";
            return;
        }
        f->size = curl_off_t(st.st_size);
        curl_mimepart *part = curl_mime_addpart(c.mime);
        // libcurl keeps the raw pointer until the send is over. The unique_ptr holds the object at
        // its address while the vector grows.
        curl_mime_data_cb(part, f->size, ReadAttach, SeekAttach, nullptr, f.get());
        curl_mime_filename(part, FileName(path).c_str());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
        files.push_back(std::move(f));
    }

    // The To header keeps display names while the envelope gets bare addresses: "Ops <a@x>; b@y"
    // gives "Ops <a@x>, b@y" and the recipients <a@x> and <b@y>.
    std::string to;
    for (const std::string &r : rcpt)
    {
        to += to.empty() ? r : ", " + r;
        c.rcpt = curl_slist_append(c.rcpt, ("<" + s_F_s_Address(r) + ">").c_str());
    }
    c.headers = curl_slist_append(c.headers, DateHeader().c_str());
    c.headers = curl_slist_append(c.headers, ("From: " + vl_sSender).c_str());
    c.headers = curl_slist_append(c.headers, ("To: " + to).c_str());
    // The folds bring CR LF into this header on purpose, which is why line breaks are looked for
    // in the raw subject and not here.
    c.headers = curl_slist_append(c.headers, ("Subject: " + s_F_s_EncodeSubject(vl_sSubject)).c_str());

    // Server and port are checked after the attachments, so a request with both a missing file and
    // a bad server name reports "Mail Attach Error:".
    const std::string host = UrlHost(sServer);
    if (host.empty())
    {
        vl_sResult = "Mail Connect Error:Bad server name";
        return;
    }
    if (nPort < 1 || nPort > 65535)
    {
        vl_sResult = "Mail Connect Error:Bad port " + std::to_string(nPort);
        return;
    }
    const bool implicitTls = bSSL && nPort == kImplicitTlsPort;
    // The path names the greeting's host name.
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(nPort) +
                            "/localhost";

    char errbuf[CURL_ERROR_SIZE] = {};
    stDef_Watch watch;
    curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs);
    curl_easy_setopt(c.h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplySeconds);
    // libcurl copies string options, so the temporary may go; the lists and the MIME tree set
    // below are not copied and stay with c.
    curl_easy_setopt(c.h, CURLOPT_MAIL_FROM, ("<" + s_F_s_Address(vl_sSender) + ">").c_str());
    curl_easy_setopt(c.h, CURLOPT_MAIL_RCPT, c.rcpt);
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    curl_easy_setopt(c.h, CURLOPT_MIMEPOST, c.mime);
    // The command watch only looks at the verb; nothing of the exchange is written anywhere.
    curl_easy_setopt(c.h, CURLOPT_DEBUGFUNCTION, WatchCommands);
    curl_easy_setopt(c.h, CURLOPT_DEBUGDATA, &watch);
    // The debug function is called only in verbose mode. Without it bTransaction would stay false
    // and every failed transfer would read "Mail Connect Error:".
    curl_easy_setopt(c.h, CURLOPT_VERBOSE, 1L);
    // An abort works in two ways: the progress callback, which needs NOPROGRESS at 0 to be called
    // at all, and the sockets registered with pAbort.
    if (pAbort)
    {
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, CheckAbort);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, pAbort);
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
        curl_easy_setopt(c.h, CURLOPT_OPENSOCKETDATA, pAbort);
        curl_easy_setopt(c.h, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
        curl_easy_setopt(c.h, CURLOPT_CLOSESOCKETDATA, pAbort);
    }
    if (bSSL)
    {
        // TLS or nothing: no login and no mail ever cross a plain connection.
        curl_easy_setopt(c.h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // The first option checks the certificate chain, the second, at 2, that the certificate
        // names this host.
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!sCAFile.empty())
            curl_easy_setopt(c.h, CURLOPT_CAINFO, sCAFile.c_str());
    }
    // With the flag but no user name the mail is still tried, without a login.
    if (bAuth && !sUserID.empty())
    {
        curl_easy_setopt(c.h, CURLOPT_USERNAME, sUserID.c_str());
        if (!sPassword.empty())
            curl_easy_setopt(c.h, CURLOPT_PASSWORD, sPassword.c_str());
    }

    const CURLcode rc = curl_easy_perform(c.h);
    if (rc == CURLE_OK)
        return;
    // errbuf stays empty when libcurl has no detail to give; the general text for the code steps
    // in.
    std::string why = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // A refusal names the server's own words.
    const bool refused = !watch.sRefusal.empty();
    if (refused)
        why += " (" + watch.sRefusal + ")";
    // A login refused with 535 comes before MAIL FROM and reads "Mail Connect Error:"; a recipient
    // refused with 550 reads "Mail Send Error:".
    vl_sResult = (watch.bTransaction ? "Mail Send Error:" : "Mail Connect Error:") + why;
    if (pl_pReply)
    {
        // WatchCommands keeps only lines that start with three digits, so "451 4.3.0 Mailbox busy"
        // gives 451.
        pl_pReply->nCode = refused ? std::atoi(watch.sRefusal.substr(0, 3).c_str()) : 0;
        pl_pReply->sText = watch.sRefusal;
        // The server's verdict outranks the libcurl code: 451 is worth another try, and 550 is not
        // even if the connection broke as well.
        pl_pReply->bTransient = refused ? pl_pReply->nCode < 500 : IsTransport(rc);
    }
}
