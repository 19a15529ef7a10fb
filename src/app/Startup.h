#pragma once

// The start-up sequence: utilities, application title, the four windows, the message loop.
int runQuorvel(int argc, char** argv);
