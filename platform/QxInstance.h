#pragma once

#include <string>

// platform/: the one place that emulates the Windows services the suite was written for.
//   QxInstance     the instance's runtime, configuration and program folders; name prefixes
//   QxProcess      start (Windows command lines), find by /proc/PID/exe, end, reap programs
//   QxSettings     the registry as one INI file; Run values as autostart entries
//   QxDesktopEntry XDG desktop entries: autostart entries and shell links
//   QxShm          named shared memory: names, create/open, size check, stale blocks
//   QxPipeSocket   named pipes as SOCK_SEQPACKET sockets: paths, peer check, whole reads
//   QxMessage      window handles and messages between processes
//   QxSystem       tick counts, named mutexes
//   QxLog          the diagnostic sink (standard error or the system log)
//   QxPath         Windows separators in paths
// The rule: no process spawning, signals or waits, no shared-memory object and no system
// log outside platform/. Plain POSIX calls that emulate no Windows service stay with their
// class: its own files and sockets (CFileRW, CStdSocket, CFileMap's mapping of a regular
// file, the pipes' sockets), host and interface look-ups, random bytes. Every name that
// belongs to the instance comes from here. platform/ includes nothing of base/ or above.

// One running installation of the suite. All its programs share a runtime folder
// (owner-only), a configuration folder and a name prefix for shared memory, so two
// instances (or two test runs) never see each other's objects.
namespace QxInstance
{
    // $QX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qx, else /tmp/qx-<uid>; created 0700 on first use.
    // Empty when that folder is a link or belongs to another user (nothing is then placed there).
    const std::string &RuntimeDir();
    // $QX_APPDATA, else ${XDG_CONFIG_HOME:-$HOME/.config}; the suite's "QX_Data" lies below it.
    const std::string &AppDataDir();
    // $QX_APPDATA/QX_Data (created on first use).
    const std::string &ConfigDir();
    // Prefix of every shared-memory name: $QX_SHM_PREFIX, else "qx<uid>_<hash of runtime dir>_".
    const std::string &ShmPrefix();
    // Full POSIX shared-memory name for one of the suite's names ("New_QX_System" -> "/<prefix>New_QX_System").
    std::string ShmName(const std::string &name);
    // Path of an object (pipe, endpoint socket, lock file) in the runtime folder; empty
    // when the runtime folder is not usable.
    std::string RuntimePath(const std::string &name);
    // The suite's "program folder": $QX_PROGRAM_DIR (resolved), else the folder of the
    // running executable.
    const std::string &ProgramDir();

    // True when process pid belongs to this instance: the environment it started with names
    // the same runtime folder and shared-memory prefix (by the same defaults). False when
    // that environment cannot be read.
    bool IsOwnProcess(int pid);

    // Creates a folder (and parents) with the given mode; true when it exists afterwards.
    bool MakeDirs(const std::string &path, unsigned mode = 0700);

    // Forget the cached values so that changed environment variables take effect (tests).
    void Reset();
}
