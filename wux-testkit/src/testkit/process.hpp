#pragma once
// Runs a program the way a user's shell would, but from an argument list (no
// shell): standard input from a given text, standard output and error captured,
// the environment given whole.
//
//   auto r = run_process({binary, "--help"}, env);
//   r.status, r.out, r.err
#include <chrono>
#include <map>
#include <optional>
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

// A program started and not yet waited for.
class RunningProcess {
public:
    RunningProcess(RunningProcess&& other) noexcept;
    RunningProcess& operator=(RunningProcess&&) = delete;
    ~RunningProcess();  // kills and reaps a process not waited for

    int pid() const { return pid_; }
    // What the process has written so far, standard output then error, read
    // without waiting.
    std::string output_so_far() const;
    // Waits for the end; past the time-out the process is killed and the
    // result's status is -1.
    ProcessResult wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    friend RunningProcess start_process(const std::vector<std::string>&, const std::map<std::string, std::string>&,
                                        const std::string&);
    RunningProcess(int pid, int in, int out, int err, std::string spawn_error);
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string spawn_error_;
};

// As run_process, without waiting.
RunningProcess start_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             const std::string& input = "");

// The current environment as a map, without the variables named in `drop`.
std::map<std::string, std::string> environment_without(const std::vector<std::string>& drop);

}  // namespace wux::testkit
