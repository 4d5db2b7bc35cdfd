/*
 * Keeps caller pointers in heap nodes linked both ways, with head, tail and count guarded by one
 * mutex. Adding or removing a single element takes the lock and leaves the pointer work to
 * m_F_n_LinkAfter, m_F_n_LinkBefore or m_S_Unlink, which take none because a thread must not lock
 * a std::mutex twice. A POSITION is the node's own address, so it dangles once that node is
 * removed.
 */
#include "base/CPtrListCS.h"

#include <new>

struct stDef_PtrListNode
{
    stDef_PtrListNode *pNext;
    stDef_PtrListNode *pPrev;
    void *pData;
};

using Guard = std::lock_guard<std::mutex>;

CPtrListCS::CPtrListCS() = default;

CPtrListCS::~CPtrListCS()
{
    m_S_RemoveAll();
}

// Null means either an empty list or a stored null pointer.
void *CPtrListCS::m_F_p_GetHead()
{
    Guard lock(vm_lock);
    return vm_pHead ? vm_pHead->pData : nullptr;
}

void *CPtrListCS::m_F_p_GetTail()
{
    Guard lock(vm_lock);
    return vm_pTail ? vm_pTail->pData : nullptr;
}

POSITION CPtrListCS::m_F_n_AddHead(void *pl_pElem)
{
    Guard lock(vm_lock);
    return m_F_n_LinkBefore(vm_pHead, pl_pElem);
}

POSITION CPtrListCS::m_F_n_AddTail(void *pl_pElem)
{
    Guard lock(vm_lock);
    return m_F_n_LinkAfter(vm_pTail, pl_pElem);
}

void *CPtrListCS::m_F_p_RemoveHead()
{
    Guard lock(vm_lock);
    if (!vm_pHead)
        return nullptr;
    // Saved first, since m_S_Unlink deletes the node.
    void *pData = vm_pHead->pData;
    m_S_Unlink(vm_pHead);
    return pData;
}

void *CPtrListCS::m_F_p_RemoveTail()
{
    Guard lock(vm_lock);
    if (!vm_pTail)
        return nullptr;
    void *pData = vm_pTail->pData;
    m_S_Unlink(vm_pTail);
    return pData;
}

void CPtrListCS::m_S_RemoveAll()
{
    Guard lock(vm_lock);
    for (POSITION p = vm_pHead; p;)
    {
        POSITION pNext = p->pNext;
        delete p;
        p = pNext;
    }
    vm_pHead = vm_pTail = nullptr;
    vm_nCount = 0;
}

POSITION CPtrListCS::m_F_n_GetHeadPosition()
{
    Guard lock(vm_lock);
    return vm_pHead;
}

POSITION CPtrListCS::m_F_n_GetTailPosition()
{
    Guard lock(vm_lock);
    return vm_pTail;
}

// Returns the element at the position and moves the position on, to null after the last one. A
// caller that kept the old position can remove that node, as the walk has already left it.
void *CPtrListCS::m_F_p_GetNext(POSITION &vl_pos)
{
    Guard lock(vm_lock);
    if (!vl_pos)
        return nullptr;
    void *pData = vl_pos->pData;
    vl_pos = vl_pos->pNext;
    return pData;
}

void *CPtrListCS::m_F_p_GetPrev(POSITION &vl_pos)
{
    Guard lock(vm_lock);
    if (!vl_pos)
        return nullptr;
    void *pData = vl_pos->pData;
    vl_pos = vl_pos->pPrev;
    return pData;
}

void *CPtrListCS::m_F_p_GetAt(POSITION vl_pos)
{
    Guard lock(vm_lock);
    return vl_pos ? vl_pos->pData : nullptr;
}

void CPtrListCS::m_S_SetAt(POSITION vl_pos, void *pl_pElem)
{
    Guard lock(vm_lock);
    if (vl_pos)
        vl_pos->pData = pl_pElem;
}

void CPtrListCS::m_S_RemoveAt(POSITION vl_pos)
{
    Guard lock(vm_lock);
    if (vl_pos)
        m_S_Unlink(vl_pos);
}

POSITION CPtrListCS::m_F_n_InsertAfter(POSITION vl_pos, void *pl_pElem)
{
    Guard lock(vm_lock);
    return m_F_n_LinkAfter(vl_pos ? vl_pos : vm_pTail, pl_pElem);
}

POSITION CPtrListCS::m_F_n_InsertBefore(POSITION vl_pos, void *pl_pElem)
{
    Guard lock(vm_lock);
    return m_F_n_LinkBefore(vl_pos ? vl_pos : vm_pHead, pl_pElem);
}

int64_t CPtrListCS::m_F_n_GetCount()
{
    Guard lock(vm_lock);
    return vm_nCount;
}

int64_t CPtrListCS::m_F_n_GetSize()
{
    // Takes no lock itself, because m_F_n_GetCount does.
    return m_F_n_GetCount();
}

// The link helpers run under the lock. A null anchor means the list is empty.
POSITION CPtrListCS::m_F_n_LinkAfter(POSITION vl_pos, void *pl_pElem)
{
    // Allocated before any link changes, so running out of memory leaves list and count as they
    // were.
    auto *pNode = new (std::nothrow) stDef_PtrListNode{nullptr, vl_pos, pl_pElem};
    if (!pNode)
        return nullptr;
    if (vl_pos)
    {
        pNode->pNext = vl_pos->pNext;
        if (vl_pos->pNext)
            vl_pos->pNext->pPrev = pNode;
        else
            vm_pTail = pNode;
        // Overwritten last, because the steps above still read the old successor. Inserting B
        // after A in A, C links B to C, then C back to B, then A to B.
        vl_pos->pNext = pNode;
    }
    else
        vm_pHead = vm_pTail = pNode;
    ++vm_nCount;
    return pNode;
}

POSITION CPtrListCS::m_F_n_LinkBefore(POSITION vl_pos, void *pl_pElem)
{
    auto *pNode = new (std::nothrow) stDef_PtrListNode{vl_pos, nullptr, pl_pElem};
    if (!pNode)
        return nullptr;
    if (vl_pos)
    {
        pNode->pPrev = vl_pos->pPrev;
        if (vl_pos->pPrev)
            vl_pos->pPrev->pNext = pNode;
        else
            vm_pHead = pNode;
        vl_pos->pPrev = pNode;
    }
    else
        vm_pHead = vm_pTail = pNode;
    ++vm_nCount;
    return pNode;
}

// Needs a non-null node of this list. Removing A from A, B makes B the head with no predecessor;
// removing the only node sets head and tail to null.
void CPtrListCS::m_S_Unlink(POSITION vl_pos)
{
    if (vl_pos->pPrev)
        vl_pos->pPrev->pNext = vl_pos->pNext;
    else
        vm_pHead = vl_pos->pNext;
    if (vl_pos->pNext)
        vl_pos->pNext->pPrev = vl_pos->pPrev;
    else
        vm_pTail = vl_pos->pPrev;
    delete vl_pos;
    --vm_nCount;
}
