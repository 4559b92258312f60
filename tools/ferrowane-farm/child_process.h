#pragma once
// Other programs run as argument vectors, never through a shell: no path or name a user gave is
// ever parsed as shell text.

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildResult {
  bool started = false;  // the program could be run at all
  int status = -1;       // its exit status; 128 + the signal when a signal ended it
  std::string output;    // its standard output, when asked for
};

// Runs `argv` (argv[0] found on PATH when it has no slash) and waits for it. With `capture`,
// standard output is collected; standard error goes where ours goes.
ChildResult RunProgram(const std::vector<std::string>& argv, bool capture);

// Starts `argv` without waiting; -1 when it cannot be started.
pid_t StartProgram(const std::vector<std::string>& argv);
// Waits for a started program; its status as RunProgram gives it.
int WaitProgram(pid_t pid);
