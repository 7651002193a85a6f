#pragma once

// Parses the command line, binds the loopback service, announces it and serves until Ctrl+C.
int run_service(int argc, char** argv);
