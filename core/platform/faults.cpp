// The chosen failures, shared by all threads: a worker thread's calls count as well.

#include "core/platform/faults.hpp"

#include <cstddef>
#include <cstdlib>

namespace quelvar::platform {
namespace {

struct Fault {
    std::atomic<int> calls_left{0};  // the chosen call is the one that takes this to 0
    std::atomic<int> error{0};
    std::atomic<bool> happened{false};
    std::atomic<bool> repeats{false};  // every call after the chosen one fails as well
};

constexpr std::size_t CALLS = static_cast<std::size_t>(Call::read_back) + 1;
Fault faults[CALLS];

// The process ends at the call that takes `calls_left_to_end` to 0; 0 or less: never.
std::atomic<int> calls_left_to_end{0};
std::atomic<int> calls_made{0};

// What a shell reports for a process ended by SIGKILL.
constexpr int KILLED_STATUS = 137;

Fault& fault_of(Call call) noexcept {
    return faults[static_cast<std::size_t>(call)];
}

}  // namespace

void fail_nth(Call call, int n, int error) noexcept {
    Fault& fault = fault_of(call);
    fault.repeats.store(false);
    fault.happened.store(false);
    fault.error.store(error);
    fault.calls_left.store(n);
    detail::faults_chosen.store(true);
}

void fail_from_nth(Call call, int n, int error) noexcept {
    fail_nth(call, n, error);
    fault_of(call).repeats.store(true);
}

bool fault_happened(Call call) noexcept {
    return fault_of(call).happened.load();
}

void end_process_at_call(int n) noexcept {
    calls_made.store(0);
    calls_left_to_end.store(n);
    detail::faults_chosen.store(true);
}

int calls_counted() noexcept {
    return calls_made.load();
}

void clear_faults() noexcept {
    detail::faults_chosen.store(false);
    calls_left_to_end.store(0);
    for (Fault& fault : faults) {
        fault.calls_left.store(0);
        fault.error.store(0);
        fault.repeats.store(false);
    }
}

namespace detail {

int take_fault(Call call) noexcept {
    calls_made.fetch_add(1);
    // No destructor, no handler registered at exit, no buffer flushed: what the system does
    // for a killed process (closing its handles, which lets go of its locks) is all there is.
    if (calls_left_to_end.load() > 0 && calls_left_to_end.fetch_sub(1) == 1) {
        std::_Exit(KILLED_STATUS);
    }
    Fault& fault = fault_of(call);
    // Calls after the chosen one leave the count alone, so that it never wraps around.
    if (fault.calls_left.load() <= 0) {
        return fault.repeats.load() && fault.happened.load() ? fault.error.load() : 0;
    }
    if (fault.calls_left.fetch_sub(1) != 1) return 0;
    fault.happened.store(true);
    return fault.error.load();
}

}  // namespace detail

}  // namespace quelvar::platform
