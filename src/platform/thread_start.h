#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace veloxa::platform {

// Tests set this to "NAME" to make every start of the thread named NAME fail, or to
// "NAME:N" for its Nth start only (counted from 1); nothing else does.
inline constexpr const char* kTestOnlyFailThreadStartVariable = "VELOXA_TEST_ONLY_FAIL_THREAD_START";

// Throws what std::thread throws when the system has no thread to give
// (std::system_error, resource_unavailable_try_again) when the test-only variable names
// this start; does nothing otherwise.
void fail_thread_start_if_asked(std::string_view name);

// std::thread running `work`, under a name that a failure to start it carries in its
// text: "thread NAME not started: " and the system's reason.
template <class Work>
std::thread start_thread(std::string_view name, Work&& work) {
  try {
    fail_thread_start_if_asked(name);
    return std::thread(std::forward<Work>(work));
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "thread " + std::string(name) + " not started");
  }
}

}  // namespace veloxa::platform
