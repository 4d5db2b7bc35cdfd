#pragma once

#include <cstdint>
#include <mutex>

// An opaque position in a CPtrListCS: a node of the list, null for none.
struct stDef_PtrListNode;
using POSITION = stDef_PtrListNode *;

// A doubly linked list of untyped pointers whose every operation takes the list's own
// lock, so a producer and consumers on other threads share it without further locking.
// The elements belong to the caller; the list never frees them.
//
// A null position is refused safely: the getters return null and the setters do nothing.
// A walk (m_F_n_GetHeadPosition, m_F_p_GetNext) locks each step on its own, so it is safe
// only while no other thread removes the node the walk stands on. m_S_RemoveAt needs a
// position of this list.
class CPtrListCS
{
public:
    CPtrListCS();
    virtual ~CPtrListCS();
    CPtrListCS(const CPtrListCS &) = delete;
    CPtrListCS &operator=(const CPtrListCS &) = delete;

    void *m_F_p_GetHead();
    void *m_F_p_GetTail();
    POSITION m_F_n_AddHead(void *pl_pElem);
    POSITION m_F_n_AddTail(void *pl_pElem);
    void *m_F_p_RemoveHead();
    void *m_F_p_RemoveTail();
    void m_S_RemoveAll();

    POSITION m_F_n_GetHeadPosition();
    POSITION m_F_n_GetTailPosition();
    void *m_F_p_GetNext(POSITION &vl_pos);
    void *m_F_p_GetPrev(POSITION &vl_pos);
    void *m_F_p_GetAt(POSITION vl_pos);
    void m_S_SetAt(POSITION vl_pos, void *pl_pElem);
    void m_S_RemoveAt(POSITION vl_pos);
    // A null position inserts at the back (After) or the front (Before). The add and insert
    // operations return a null position when no memory is left.
    POSITION m_F_n_InsertAfter(POSITION vl_pos, void *pl_pElem);
    POSITION m_F_n_InsertBefore(POSITION vl_pos, void *pl_pElem);

    int64_t m_F_n_GetCount();
    int64_t m_F_n_GetSize();

private:
    POSITION m_F_n_LinkAfter(POSITION vl_pos, void *pl_pElem);
    POSITION m_F_n_LinkBefore(POSITION vl_pos, void *pl_pElem);
    void m_S_Unlink(POSITION vl_pos);

    std::mutex vm_lock;
    POSITION vm_pHead = nullptr;
    POSITION vm_pTail = nullptr;
    int64_t vm_nCount = 0;
};
