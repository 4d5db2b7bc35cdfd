/*
 * Packs mail requests, commands and answers into framed byte messages, unpacks them again, and
 * remembers how the last answer turned out. The build functions turn each value into a byte item
 * and Frame puts the head before them; the mail and command parsers go back through Items, while
 * the answer parser searches the bytes itself. Sending clears vm_nReturn and m_S_Receive sets it,
 * so a caller sends first and then polls m_F_n_GetReturn.
 */
#include "global/mail/CPipeClient_SMTP.h"

#include "base/CSFunc.h"

#include <QStringList>

#include <algorithm>

namespace
{
    constexpr uint32_t kMaxLen = 0xFFFF;
    const QString kMailOK = QStringLiteral("Send Mail OK");

    uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }

    void PutLe16(QByteArray &b, uint32_t v)
    {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }

    QByteArray TextBytes(const QString &s)
    {
        // The terminator is part of the item, so "Mail" takes 10 bytes and an empty text still
        // takes 2.
        QByteArray b;
        b.reserve((s.size() + 1) * 2);
        for (QChar c : s)
            PutLe16(b, c.unicode());
        PutLe16(b, 0);
        return b;
    }

    QString BytesText(const unsigned char *p, uint32_t len)
    {
        QString s;
        // An odd last byte is ignored, and a text without its terminating zero simply ends with
        // the data.
        for (uint32_t i = 0; i + 1 < len; i += 2)
        {
            char16_t c = Le16(p + i);
            if (c == 0)
                break;
            s.append(QChar(c));
        }
        return s;
    }

    // Head and items; empty when a length overflows its 16-bit field.
    QByteArray Frame(uint8_t kind, const QList<QByteArray> &items)
    {
        QByteArray b;
        b.append(char(CPipeClient_SMTP::vs_nStartCode0));
        b.append(char(CPipeClient_SMTP::vs_nStartCode1));
        // Holds the place of the total length, which is known only after the last item.
        PutLe16(b, 0);
        for (const QByteArray &item : items)
        {
            if (uint32_t(item.size()) > kMaxLen)
                return {};
            b.append(char(0));
            b.append(char(kind));
            PutLe16(b, uint32_t(item.size()));
            b.append(item);
        }
        // Items that fit one by one can still add up to more than the head's length field can
        // hold.
        if (uint32_t(b.size()) > kMaxLen)
            return {};
        // The total counts the head itself: a command has 4 bytes of head, 4 of item head and 2 of
        // code, so 10 is stored as 0A 00.
        b[2] = char(b.size() & 0xFF);
        b[3] = char((b.size() >> 8) & 0xFF);
        return b;
    }

    // Splits a message of the given kind into its items; false when it is not one.
    bool Items(const unsigned char *p, uint32_t len, uint8_t kind, QList<QByteArray> &items)
    {
        items.clear();
        // The stored length must match exactly, so bytes after the frame make it fail. A bare head
        // passes and gives no items.
        if (!p || len < 4 || p[0] != CPipeClient_SMTP::vs_nStartCode0 || p[1] != CPipeClient_SMTP::vs_nStartCode1 ||
            Le16(p + 2) != len)
            return false;
        uint32_t pos = 4;
        while (pos < len)
        {
            // pos is below len here, so the subtraction cannot wrap. A failure at a later item
            // leaves the earlier ones in the list, so callers use it only after true.
            if (len - pos < 4 || p[pos] != 0 || p[pos + 1] != kind)
                return false;
            uint32_t n = Le16(p + pos + 2);
            pos += 4;
            if (n > len - pos)
                return false;
            // This constructor copies the bytes, so the items do not depend on the receive buffer.
            items.append(QByteArray(reinterpret_cast<const char *>(p + pos), qsizetype(n)));
            pos += n;
        }
        return true;
    }
}

CPipeClient_SMTP::CPipeClient_SMTP(const QString &vl_sPipeName, uint32_t vl_nBufSize)
    : CPipeClient(vl_sPipeName, vl_nBufSize)
{
}

CPipeClient_SMTP::~CPipeClient_SMTP()
{
    // Done here because, once this destructor has finished, a virtual call no longer reaches this
    // class's m_S_Receive.
    m_F_n_Disconnect();
}

// The order of the eleven items is the format: s_F_b_ParseMail picks them by index, so both must
// change together. The port goes out as four bytes, lowest first: 587 (0x24B) becomes 4B 02 00 00.
QByteArray CPipeClient_SMTP::s_F_ba_BuildMail(const stDef_MailInfo &vl_info)
{
    const int32_t port = vl_info.vm_nPort;
    QByteArray portBytes;
    for (int i = 0; i < 4; ++i)
        portBytes.append(char((uint32_t(port) >> (8 * i)) & 0xFF));
    return Frame(vs_nSendMail1, {TextBytes(vl_info.vm_sServer), TextBytes(vl_info.vm_sUserID),
                                 TextBytes(vl_info.vm_sPassword), TextBytes(vl_info.vm_sSender), portBytes,
                                 QByteArray(1, char(vl_info.vm_bAuth ? 1 : 0)),
                                 QByteArray(1, char(vl_info.vm_bSSL ? 1 : 0)), TextBytes(vl_info.vm_sRecipients),
                                 TextBytes(vl_info.vm_sSubject), TextBytes(vl_info.vm_sBody),
                                 TextBytes(vl_info.vm_sAttachments)});
}

bool CPipeClient_SMTP::s_F_b_ParseMail(const unsigned char *pl_pData, uint32_t vl_nLen, stDef_MailInfo &vl_info)
{
    QList<QByteArray> it;
    // Every check comes before the first assignment, so a refused message leaves vl_info as it
    // was.
    if (!Items(pl_pData, vl_nLen, vs_nSendMail1, it) || it.size() != 11 || it[4].size() != 4 || it[5].size() != 1 ||
        it[6].size() != 1)
        return false;
    auto text = [](const QByteArray &b) {
        return BytesText(reinterpret_cast<const unsigned char *>(b.constData()), uint32_t(b.size()));
    };
    const auto *port = reinterpret_cast<const unsigned char *>(it[4].constData());
    vl_info.vm_sServer = text(it[0]);
    vl_info.vm_sUserID = text(it[1]);
    vl_info.vm_sPassword = text(it[2]);
    vl_info.vm_sSender = text(it[3]);
    // The bytes are widened to unsigned first, as shifting a byte of 128 or more up by 24 does not
    // fit a signed int.
    vl_info.vm_nPort = int32_t(uint32_t(port[0]) | uint32_t(port[1]) << 8 | uint32_t(port[2]) << 16 | uint32_t(port[3]) << 24);
    vl_info.vm_bAuth = it[5][0] != 0;
    vl_info.vm_bSSL = it[6][0] != 0;
    vl_info.vm_sRecipients = text(it[7]);
    vl_info.vm_sSubject = text(it[8]);
    vl_info.vm_sBody = text(it[9]);
    vl_info.vm_sAttachments = text(it[10]);
    return true;
}

QByteArray CPipeClient_SMTP::s_F_ba_BuildCmd(uint16_t vl_nCmd)
{
    QByteArray code;
    PutLe16(code, vl_nCmd);
    return Frame(vs_nCmd1, {code});
}

// A code is 0 to 65535, so -1 cannot be mistaken for one.
int CPipeClient_SMTP::s_F_n_ParseCmd(const unsigned char *pl_pData, uint32_t vl_nLen)
{
    QList<QByteArray> it;
    if (!Items(pl_pData, vl_nLen, vs_nCmd1, it) || it.size() != 1 || it[0].size() != 2)
        return -1;
    return Le16(reinterpret_cast<const unsigned char *>(it[0].constData()));
}

QByteArray CPipeClient_SMTP::s_F_ba_BuildAnswer(const QString &vl_sText)
{
    // An empty text is sent as an item of length 0, without a terminator; s_F_n_ParseAnswer gives
    // 3 for either form.
    return Frame(vs_nReturn1, {vl_sText.isEmpty() ? QByteArray() : TextBytes(vl_sText)});
}

int CPipeClient_SMTP::s_F_n_ParseAnswer(const unsigned char *pl_pData, uint32_t vl_nLen)
{
    if (!pl_pData || vl_nLen <= 1)
        return 0;
    // the frame may follow stray bytes; its total length is the whole message's
    for (uint32_t i = 0; i + 1 < vl_nLen; ++i)
    {
        const unsigned char *p = pl_pData + i;
        // The length is compared with the whole message, not with what is left: after 2 stray
        // bytes, a frame in a 22-byte message must say 22.
        if (p[0] != vs_nStartCode0 || p[1] != vs_nStartCode1 || vl_nLen - i < 4 || Le16(p + 2) != vl_nLen)
            continue;
        // The first matching head decides; if its item is not an answer, the search does not go
        // on.
        if (vl_nLen - i < 8 || p[4] != vs_nReturn0 || p[5] != vs_nReturn1)
            return 0;
        uint32_t n = Le16(p + 6);
        // The item length may claim more than was received, so it is cut to the bytes that follow
        // the 8 bytes of heads.
        n = std::min(n, vl_nLen - i - 8);
        if (n == 0)
            return 3;
        const QString text = BytesText(p + 8, n);
        if (text.isEmpty())
            return 3; // the terminator alone
        // The success text may stand anywhere within the answer, in exactly this case.
        return text.contains(kMailOK) ? 1 : 2;
    }
    return 0;
}

int CPipeClient_SMTP::m_F_n_SendMail(const stDef_MailInfo *pl_pInfo)
{
    // Cleared before the write, so an old answer is not taken for the new one and a quick reply is
    // not wiped out afterwards.
    vm_nReturn = 0;
    if (!pl_pInfo)
        return 0;
    const QByteArray msg = s_F_ba_BuildMail(*pl_pInfo);
    if (msg.isEmpty())
    {
        CSFunc::s_S_Debug("CPipeClient_SMTP::m_F_n_SendMail request above %u bytes refused", kMaxLen);
        return 0;
    }
    return m_F_n_SendData(msg.constData(), uint32_t(msg.size()));
}

int CPipeClient_SMTP::m_F_n_Cmd(uint16_t vl_nCmd)
{
    vm_nReturn = 0;
    // A command is always 10 bytes, so unlike a mail it needs no check for an empty frame.
    const QByteArray msg = s_F_ba_BuildCmd(vl_nCmd);
    return m_F_n_SendData(msg.constData(), uint32_t(msg.size()));
}

void CPipeClient_SMTP::m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen)
{
    // A message that is not an answer gives 0 and leaves the stored result alone.
    if (int r = s_F_n_ParseAnswer(pl_pData, vl_nLen))
        vm_nReturn = r;
}
