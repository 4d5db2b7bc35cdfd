#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <vector>

class CRect;
class QImage;
class QWidget;

// Static helpers every program calls: time, text, diagnostics, processes, files,
// sockets and pictures. No state. Each area's members are declared in its own section
// and defined in its own source file (CSFunc_<Area>.cpp).
class CSFunc
{
public:
    CSFunc() = default;
    ~CSFunc() = default;

    // -- time, text and diagnostics (CSFunc_Time.cpp) --
    // Instants are u64 ms since 1970-01-01 UTC. A zone record whose StandardName holds an
    // IANA id uses that zone's full rules; otherwise its bias fields and, when
    // DaylightDate.wMonth is set, the Windows transition rules (wMonth, wDay = week 1..5
    // with 5 the last, wDayOfWeek, wHour, wMinute). A broken-down time with fields out of
    // range converts to nothing: the output is left as it was (0 for an instant).
    static uint64_t s_F_n_GetCurTm();
    static void s_S_ChangeTimeType(SYSTEMTIME vl_stUtc, uint64_t &vl_nTime);
    // Null zone: UTC fields.
    static void s_S_ChangeTimeType(uint64_t vl_nTime, SYSTEMTIME &vl_stTime,
                                   const TIME_ZONE_INFORMATION *pl_pZone);
    // Null zone: the system's current zone.
    static void s_S_SystemTimeToLocalTime(const TIME_ZONE_INFORMATION *pl_pZone,
                                          const SYSTEMTIME *pl_pUtc, SYSTEMTIME *pl_pLocal);
    // In and out may be one structure. vl_bLater picks the second occurrence of a
    // local time that repeats when daylight saving ends.
    static void s_S_LocalTimeToSystemTime(const TIME_ZONE_INFORMATION *pl_pZone,
                                          const SYSTEMTIME *pl_pLocal, SYSTEMTIME *pl_pUtc,
                                          bool vl_bLater);
    // Appends the local hours of the day (23, 24 or 25) to pl_pHours; first and end are
    // the UTC instants of the day's start and of the first moment after it. A null zone
    // walks a UTC day. A date that does not exist yields no hours and 0 for both.
    static void s_S_CalDayHours(const TIME_ZONE_INFORMATION *pl_pZone, SYSTEMTIME *pl_pDay,
                                std::vector<UINT> *pl_pHours, uint64_t *pl_pFirst,
                                uint64_t *pl_pEnd);

    static QString s_F_s_Utf8ToUnicode(const QByteArray &vl_szUtf8);
    static QByteArray s_F_s_UnicodeToUtf8(const QString &vl_strText);
    static QString s_F_s_ByteToHexStr(const BYTE *pl_pData, int vl_nCount);
    static void s_S_HexStrToByte(const QString &vl_strHex, BYTE *pl_pOut, int vl_nCount);
    // 0..15 for a hex digit of either case, -1 for any other character.
    static int s_F_n_HexDigit(char16_t vl_c);

    // Hash algorithm ids of s_F_s_GetHash (the Windows ALG_ID values).
    static constexpr UINT vs_nCALG_MD4 = 0x8002;
    static constexpr UINT vs_nCALG_MD5 = 0x8003;
    static constexpr UINT vs_nCALG_SHA1 = 0x8004;
    // Lower-case hex digest; empty for an unknown algorithm or null data.
    static QString s_F_s_GetHash(const void *pl_pData, uint32_t vl_nLen, uint32_t vl_nAlgId);

    // One diagnostic line (at most 1022 characters, then a line break): to standard error
    // when QX_DEBUG is set, else to the system log at debug level.
    static void s_S_Debug(const char *pl_szFormat, ...) __attribute__((format(printf, 1, 2)));


    // -- processes, folders, files, registry (CSFunc_Process.cpp, CSFunc_Files.cpp,
    //    CSFunc_Registry.cpp) --
    // Paths may use "\" or "/" as separator; "\" is taken for "/".
    struct INI
    {
        QString vm_sFolder; // program folder, ending in "/"
        QString vm_sPath;   // vm_sFolder + file name
    };
    struct FILETIME
    {
        DWORD dwLowDateTime;
        DWORD dwHighDateTime;
    };
    // The Windows find record: times in 100 ns since 1601-01-01 UTC.
    struct WIN32_FIND_DATAW
    {
        DWORD dwFileAttributes;
        FILETIME ftCreationTime;
        FILETIME ftLastAccessTime;
        FILETIME ftLastWriteTime;
        DWORD nFileSizeHigh;
        DWORD nFileSizeLow;
        DWORD dwReserved0;
        DWORD dwReserved1;
        char16_t cFileName[260];
        char16_t cAlternateFileName[14];
    };
    static constexpr DWORD vs_nFILE_ATTRIBUTE_READONLY = 0x01;
    static constexpr DWORD vs_nFILE_ATTRIBUTE_HIDDEN = 0x02;
    static constexpr DWORD vs_nFILE_ATTRIBUTE_DIRECTORY = 0x10;
    static constexpr DWORD vs_nFILE_ATTRIBUTE_NORMAL = 0x80;
    // Registry value types (the Windows numbers).
    enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
                   REG_MULTI_SZ = 7, REG_QWORD = 11 };

    // Processes are this user's processes whose /proc/PID/exe is the named executable in
    // this instance's program folder (a trailing ".exe" in the name is ignored).
    static void s_S_FindProc(const QString &vl_sExeName, QList<DWORD> &vl_arrID, DWORD vl_nExceptID);
    // The argument text is split by the Windows command-line rules (blanks separate, double
    // quotes group, \" is a quote). The child gets no open descriptors above 2, its own
    // session, and QX_SHOW_WINDOW=1 or 0 in its environment. vl_nWaitMS < 0 waits for ever.
    static bool s_F_b_CreateProc(const QString &vl_sPath, const QString &vl_sArg, bool vl_bShow, int vl_nWaitMS);
    // SIGTERM, then SIGKILL to those still running after 1 s. vl_nPid: the id the caller
    // knows; when it is a process of that program only it is ended, else all found by name.
    static bool s_F_b_CloseProc(const QString &vl_sExeName, DWORD vl_nPid = 0);
    // Splits a Windows-style command line into its arguments.
    static QStringList s_F_s_SplitCmdLine(const QString &vl_sCmdLine);

    // Nonzero when the folder exists afterwards; a last name with a dot is a file name
    // (only its folder is made), nonzero when that folder exists afterwards.
    static int s_F_n_CreateDirectorys(const QString &vl_sPath);
    // Empty parents are removed upwards, never vl_sRoot itself or anything above it
    // (empty root: up to the first parent that cannot be removed).
    static int s_F_n_RemoveDirectorys(const QString &vl_sPath, bool vl_bRecursive,
                                      const QString &vl_sRoot = QString());
    // Patterns are Windows wildcards, matched without regard to case; "*.*" matches all.
    static void s_S_EnumerateFiles(const QString &vl_sFolder, const QString &vl_sPattern,
                                   QStringList &vl_lstPath, bool vl_bRecursive);
    static void s_S_EnumerateFolder(const QString &vl_sFolder, QStringList &vl_lstName, bool vl_bFullPath);
    static bool s_F_b_GetFileInfo(const QString &vl_sPath, WIN32_FIND_DATAW *pl_pData);
    static bool s_F_b_GetFileInfo(const char *pl_szPath, WIN32_FIND_DATAW *pl_pData); // UTF-8
    static int64_t s_F_n_GetFileSize(const QString &vl_sPath);
    static int64_t s_F_n_GetFileSize(const char *pl_szPath); // UTF-8
    static void s_S_GetINI(const QString &vl_sFileName, INI *pl_pIni);
    // A link path ending in ".desktop" becomes a desktop entry, any other a symbolic link.
    // 0 on success, negative on failure.
    static int s_S_CreateLink(const QString &vl_sTarget, const QString &vl_sLink, const QString &vl_sDesc);

    // The current user's registry is the instance's settings file ("QX_Registry.ini" in the
    // configuration folder); key paths and value names are compared without regard to case.
    // Values under "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" are also kept as XDG
    // autostart entries (<name>.desktop). Results are Windows error codes (0 success,
    // 2 not found, 5 cannot write, 87 bad argument, 234 buffer too small).
    static int s_F_RegWrite(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName,
                            const void *pl_pData, DWORD vl_nLen);
    static int s_F_RegDelKeyValue(const QString &vl_sKey, const QString &vl_sName);
    static int s_F_RegGetKeyValue(const QString &vl_sKey, DWORD vl_nType, const QString &vl_sName,
                                  void *pl_pBuf, DWORD vl_nSize);

    // -- sockets and network (CSFunc_Net.cpp) --
    // Sockets are descriptors widened to 64 bits; all bits set is the invalid socket.
    // A thread handle is an owned, joinable worker made by s_F_p_BeginThread.
    struct stDef_Thread;
    using HTHREAD = stDef_Thread *;
    static HTHREAD s_F_p_BeginThread(unsigned long (*pl_proc)(void *), void *pl_arg);
    static bool s_F_n_ConnectTimeOut(uint64_t vl_socket, const struct sockaddr *pl_addr, int vl_nAddrLen,
                                     int vl_nTimeOutMs);
    static void s_S_ForceCloseSocket(uint64_t &vl_socket);
    static void s_S_ForceCloseThread(HTHREAD &vl_hThread, int vl_nTimeOutMs, uint64_t *pl_socket);
    static QString s_F_s_GetHostName();
    static QString s_F_s_GetMacAddress();
    static int s_F_n_ChkPort(const QString &vl_strPort);

    // -- picture sizes from bitstreams (CSFunc_PicSize.cpp) --
    // Picture size from the first parameter set of a stream, so that a decoder can be
    // sized before the first picture. data starts at a 4-byte start code (H.264, H.265)
    // or anywhere before the header (MPEG-4 VOL, JPEG). width and height are written only
    // when a complete, plausible size was read; callers preset them to 0 ("not found").
    // Reads stay inside length; the input may be network data.
    static void s_S_GetH264WH(unsigned char *data, int length, int &width, int &height);
    static void s_S_GetH265WH(unsigned char *data, int length, int &width, int &height);
    static void s_S_GetMpg4WH(unsigned char *data, int length, int &width, int &height);
    static void s_S_GetJpegWH(unsigned char *data, int length, int &width, int &height);

    // -- pictures: colour conversion and picture files (CSFunc_Picture.cpp) --
    // YV12 here: Y plane of width x height bytes, then V, then U, each (width / 2) x
    // (height / 2), rows without gaps; the conversions take the three planes separately.
    // Colours are BT.601 video range. Every conversion holds vs_csYuvToRgb for its whole
    // run. The packed side holds exactly width x height pixels (x 3 or x 4 bytes, rows
    // without gaps); nothing is read or written outside the sizes above.
    static std::mutex vs_csYuvToRgb;
    // Packed results start with the bottom row.
    static void s_S_YV12_to_BGR(unsigned char *pl_pDst, unsigned char *pl_pY, unsigned char *pl_pU,
                                unsigned char *pl_pV, int vl_nWidth, int vl_nHeight);
    static void s_S_YV12_to_BGRA(unsigned char *pl_pDst, unsigned char *pl_pY, unsigned char *pl_pU,
                                 unsigned char *pl_pV, int vl_nWidth, int vl_nHeight);
    // Packed sources start with the top row.
    static void s_S_BGR_to_YV12(unsigned char *pl_pSrc, unsigned char *pl_pY, unsigned char *pl_pU,
                                unsigned char *pl_pV, int vl_nWidth, int vl_nHeight);
    static void s_S_BGRA_to_YV12(unsigned char *pl_pSrc, unsigned char *pl_pY, unsigned char *pl_pU,
                                 unsigned char *pl_pV, int vl_nWidth, int vl_nHeight);
    // Writes a YV12 picture (compression "YV12") or 24/32-bit DIB bits (compression 0, rows
    // padded to 4 bytes, bottom row first for a positive height) as BMP, PNG or JPEG by the
    // file name's extension (".bmp", else ".png", else JPEG). Failures leave no file and
    // are not reported.
    static void s_S_SaveImg(const QString &vl_sPath, BITMAPINFOHEADER vl_stBmi, unsigned char *pl_pPic);

    // -- screens, windows and resource pictures --
    // s_S_CalWndRect is defined here (CSFunc_Screen.cpp); every other member of this block
    // needs a GUI and is defined in Kvl_GUI (gui/base/CSFunc_Wnd.cpp), so a program that
    // does not link Kvl_GUI cannot call it.
    // Splits the area into rows x columns cells, row by row; the first columns and rows
    // take the remainder one pixel each. Nothing is written for an empty area or grid.
    static void s_S_CalWndRect(int vl_nRows, int vl_nCols, CRect *pl_arrRect, CRect vl_rcArea);
    // 1 and the monitor's desktop rectangle when that monitor exists, else 0.
    static int s_F_n_GetScreenRectByID(UINT vl_nIndex, CRect &vl_rc);
    // The first monitor (by index) holding a corner of the window shrunk by one pixel;
    // the desktop (monitor 0) when none does.
    static void s_S_GetWndPlacedScreenRect(QWidget *pl_pWnd, CRect &vl_rc);
    // Monitor rectangles in place of the real screens (null: the real screens again).
    static void s_S_SetMonitorList(const std::vector<CRect> *pl_pList);
    // Runs every event waiting for the calling (GUI) thread, then returns.
    static void s_S_PeekMessage();
    static bool s_F_b_IEIsProtectedMode();
    // Folder picker; a non-empty root is where browsing starts and what it cannot leave.
    // Empty when cancelled.
    static QString s_F_s_GetFolder(const QString &vl_sTitle, QWidget *pl_pOwner, const QString &vl_sRoot,
                                   const QString &vl_sText, bool vl_bAllowNew);
    // A module is the folder of its resources: resource (id, type) is the file
    // "<module>/<type>/<id & 0xFFFF>", ":" for the resources compiled into the programs.
    // A null image when the resource is missing, empty or not a readable picture.
    static QImage s_F_img_GetImgFromRC(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType);
    // The same decoded into 32-bit ARGB.
    static QImage s_F_p_GetBmpFromRC(const QString &vl_sModule, UINT vl_nID, const QString &vl_sType);
    // The "PNG" resource over opaque black into *pl_pTarget; 0 (target untouched) when the
    // target is null or the resource cannot be loaded.
    static int s_F_n_RcPngToCBitmap(const QString &vl_sModule, UINT vl_nID, QImage *pl_pTarget);
};
