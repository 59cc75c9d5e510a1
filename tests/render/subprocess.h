// What the window tests share: re-running this test binary under a virtual X server.
#pragma once

#include <string>

namespace render_test {

// The running test binary, so a test can start itself again in another environment.
std::string self_path();
// Whether a program is on PATH.
bool on_path(const char* program);
// Runs `command`, returns its exit status and fills `output` with stdout and stderr.
int run(const std::string& command, std::string& output);

}  // namespace render_test
