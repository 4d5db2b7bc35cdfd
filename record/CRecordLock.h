#pragma once

#include "base/CFileRW.h"

#include <QString>

// Who may touch a record file while another program works on it. Every writer and reader
// of recordings opens files only through these calls (advisory flock, honoured by all
// programs of the suite; the locks die with their holder):
//
// - Channel index file: the profile object that registers files holds an exclusive lock
//   from its first append until it closes or moves to another index file, so its
//   appends and in-place rewrites never meet a second writer; a second writer is refused
//   at once. Readers take no lock: they read whole records only, up to the length they saw
//   after opening.
// - Recording pair: the writer of a live pair creates ".img" and ".dat" with an
//   exclusive lock and holds it until it closes the pair. Another program (backup,
//   recycling) learns that a pair is still being recorded by a failing non-blocking lock
//   on its ".dat" (s_F_b_IsPairRecording).
// - Every other open of a record file is a plain read with no lock.
class CRecordLock
{
public:
    // Open or create a channel index file for appending and rewriting; 0 when another
    // writer holds it or it cannot be opened.
    static int s_F_n_OpenIndexWriter(CFileRW &vl_file, const QString &vl_sPath);
    // Create (or truncate) one file of a recording pair, locked until closed.
    static int s_F_n_CreatePairFile(CFileRW &vl_file, const QString &vl_sPath);
    // Plain read of any record file.
    static int s_F_n_OpenReader(CFileRW &vl_file, const QString &vl_sPath);
    // True while a writer holds the pair of this image or GOP index path; false when the
    // pair is free or its ".dat" does not exist.
    static bool s_F_b_IsPairRecording(const QString &vl_sImgOrDatPath);
};
