#pragma once

#include <atomic>
#include <memory>

namespace lumaret {

// Cooperative cancellation shared by a caller and the workers it starts: every copy refers to the
// same flag. Any thread may set or read it.
class CancelFlag final {
public:
    CancelFlag() : _flag(std::make_shared<std::atomic_bool>(false)) {}
    void cancel() const { _flag->store(true); }
    bool isCancelled() const { return _flag->load(); }

private:
    std::shared_ptr<std::atomic_bool> _flag;
};

}  // namespace lumaret
