#pragma once

// A request processor of the worker: a step of work at a time, and its own release.
class CRequestProcBase
{
public:
    virtual ~CRequestProcBase() = default;
    // One step of work.
    virtual void m_S_Poll() = 0;
    // Frees the object and sets the owner's pointer to null.
    virtual void m_S_DeleteSelf(CRequestProcBase **pl_ppSelf) = 0;
};
