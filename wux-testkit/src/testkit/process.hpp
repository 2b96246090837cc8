#pragma once
// Runs a program the way a user's shell would, but from an argument list (no
// shell): standard input from a given text, standard output and error captured,
// the environment given whole.
//
//   auto r = run_process({binary, "--help"}, env);
//   r.status, r.out, r.err
#include <map>
#include <string>
#include <vector>

namespace wux::testkit {

struct ProcessResult {
    int status = -1;  // the exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// `env` replaces the environment; `input` is standard input (then its end).
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& input = "");

// The current environment as a map, without the variables named in `drop`.
std::map<std::string, std::string> environment_without(const std::vector<std::string>& drop);

}  // namespace wux::testkit
