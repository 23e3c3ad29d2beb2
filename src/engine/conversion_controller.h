#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "engine/rate_limiter.h"

namespace veloxa::engine {

// A cancellation token: copies share one flag; any copy can cancel, test and wait
// (through std::stop_callback on token()).
class CancelToken {
 public:
  CancelToken() = default;
  void cancel() { source_.request_stop(); }
  [[nodiscard]] bool is_cancelled() const { return source_.stop_requested(); }
  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
};

// A stop token that fires as soon as either of two others does.
class EitherStop {
 public:
  EitherStop(const std::stop_token& first, const std::stop_token& second)
      : on_first_(first, Fire{&source_}), on_second_(second, Fire{&source_}) {}
  EitherStop(const EitherStop&) = delete;
  EitherStop& operator=(const EitherStop&) = delete;
  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

 private:
  struct Fire {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Fire> on_first_;
  std::stop_callback<Fire> on_second_;
};

// The state the scan and conversion commands share: one permit for scans, one for
// conversions, and the token of whichever started last.
class ConversionController {
 public:
  RateLimiter& scan_limiter() { return *scan_limiter_; }
  RateLimiter& conversion_limiter() { return *conversion_limiter_; }

  // Cancels the stored token, stores a fresh one and returns the caller's copy.
  CancelToken reset_cancel_token();

  // Takes the stored token out of the slot and cancels it; true when there was one.
  bool cancel_current();

  // For the program's end: cancels the stored token, and every later scan or conversion
  // (one waiting for its permit among them) starts with a cancelled token.
  void close();

 private:
  std::shared_ptr<RateLimiter> scan_limiter_ = std::make_shared<RateLimiter>();
  std::shared_ptr<RateLimiter> conversion_limiter_ = std::make_shared<RateLimiter>();
  std::mutex token_mutex_;
  std::optional<CancelToken> current_token_;
  bool closed_ = false;
};

}  // namespace veloxa::engine
