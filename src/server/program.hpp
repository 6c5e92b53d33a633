#pragma once
// The books server program: command line, logging, access token, listening,
// serving until Ctrl-C.

namespace server {

// The program entry: 0 after "--help" or after a Ctrl-C shutdown, 1 after a
// fatal error (reported on standard error as "Error: ...").
int main(int argc, char** argv);

}  // namespace server
