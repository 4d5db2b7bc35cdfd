#pragma once

// The CGI command object of a worker.
class CCGIFunc_Base
{
public:
    virtual ~CCGIFunc_Base() = default;
    // 0 completed; 1 name not in the table; 2 no name, index outside the table or nothing
    // done; 4 the handler failed.
    virtual int m_F_n_Run(const char *pl_szName) = 0;
    // 0 found; 1 not in the table; 2 no name.
    virtual int m_F_n_Lookup(const char *pl_szName) = 0;
};
