#pragma once

#include "testkit/OutsideProgram.h"

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace QxTest
{
    // A private X server: Xvfb picks a free display itself and writes its number on a pipe
    // (-displayfd), so tests running at once never share or race for one. The display (":N")
    // or an empty string when the server did not come up within the wait.
    inline std::string StartXvfb(OutsideProgram &vl_xvfb, const std::string &vl_sScreen = "1280x1024x24",
                                 int vl_nWaitMs = 60000)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        OutsideProgram::Options opt;
        opt.keepFds = {fds[1]};
        const int rc = vl_xvfb.Start("Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", vl_sScreen,
                                               "-nolisten", "tcp"}, opt);
        close(fds[1]);
        std::string number;
        if (rc == 0)
        {
            pollfd p{fds[0], POLLIN, 0};
            char c;
            while (poll(&p, 1, vl_nWaitMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
                number += c;
        }
        close(fds[0]);
        return number.empty() ? std::string() : ":" + number;
    }
}
