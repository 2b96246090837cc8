#pragma once
// Sets or unsets one environment variable for the life of the object, then
// puts back what was there.
#include <cstdlib>
#include <optional>
#include <string>

namespace wux::testkit {

class ScopedEnv {
public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) kept_ = v;
        set(value);
    }
    ~ScopedEnv() { set(kept_ ? kept_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value) const {
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> kept_;
};

}  // namespace wux::testkit
