#pragma once

#include <exception>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "core/result.h"

namespace veloxa::services {

// Runs blocking work on a worker thread of its own and waits for it. A worker that
// fails (throws) yields the failure's text instead of a value, so the caller can
// report it the way the command prescribes.
template <class Work>
auto run_blocking(Work work) -> Result<std::invoke_result_t<Work>, std::string> {
  using Value = std::invoke_result_t<Work>;
  using Outcome = Result<Value, std::string>;
  try {
    auto worker = std::async(std::launch::async, std::move(work));
    return Outcome::success(worker.get());
  } catch (const std::exception& e) {
    return Outcome::failure(std::string("worker thread failed: ") + e.what());
  } catch (...) {
    return Outcome::failure("worker thread failed");
  }
}

}  // namespace veloxa::services
