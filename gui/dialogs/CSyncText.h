#pragma once

#include <QString>

#include <mutex>

// A text that one thread writes while another shows it: both sides go through the lock, so
// a reader always gets a whole text that the writer set.
class CSyncText
{
public:
    CSyncText() = default;
    explicit CSyncText(QString vl_s) : m_s(std::move(vl_s)) {}
    CSyncText(const CSyncText &) = delete;
    CSyncText &operator=(const CSyncText &) = delete;

    void m_S_Set(const QString &vl_s)
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_s = vl_s;
    }
    QString m_F_s_Get() const
    {
        std::lock_guard<std::mutex> lock(m_cs);
        return m_s;
    }

private:
    mutable std::mutex m_cs;
    QString m_s;
};
