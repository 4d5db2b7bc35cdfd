#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading a request head. Routes, paths and query values come from the request line only;
// header lines are matched by name at the start of a line.
class CHttpsHead
{
public:
    // The first line of the head, without its line break.
    static std::string_view s_F_sv_RequestLine(std::string_view vl_sHead);
    // The value of the first header line of that name (name compared without regard to
    // case), leading blanks skipped; nullopt when there is none.
    static std::optional<std::string_view> s_F_o_Header(std::string_view vl_sHead, std::string_view vl_sName);
    // The text of a query key of the request line (the exact key, up to "&", " " or the
    // end); nullopt when the key is absent.
    static std::optional<std::string_view> s_F_o_Query(std::string_view vl_sHead, std::string_view vl_sKey);
    // The decimal number at the start of a query value; nullopt when the key is absent or
    // its value does not start with a number that fits.
    static std::optional<int64_t> s_F_o_QueryInt(std::string_view vl_sHead, std::string_view vl_sKey);
    // The "session_id" cookie of the Cookie header; empty when none.
    static std::string s_F_s_SessionCookie(std::string_view vl_sHead);
    // The path after "<method> /" up to " HTTP/"; nullopt when the request line is not of
    // that method or has no " HTTP/".
    static std::optional<std::string_view> s_F_o_Path(std::string_view vl_sHead, std::string_view vl_sMethod);
    // True when the request line begins with "<method> /".
    static bool s_F_b_IsMethod(std::string_view vl_sHead, std::string_view vl_sMethod);
};
