#include "commands/dispatcher.h"

#include <array>
#include <atomic>
#include <memory>

#include "commands/argument_decoding.h"
#include "commands/service_commands.h"
#include "commands/video_commands.h"

namespace veloxa::commands {
namespace {

struct CallContext {
  AppHandle app;
  engine::ConversionController& controller;
  Invocation invocation;

  void resolve(Json value) { invocation.reply({.ok = true, .value = std::move(value)}); }
  void reject(Json value) { invocation.reply({.ok = false, .value = std::move(value)}); }
  void reject(const AppError& error) { reject(write_app_error(error)); }
};

std::string invalid_args_prefix(std::string_view key, std::string_view command) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// Looks a JSON argument up by key; a failure is the rejection text.
Result<const JsonIn*, std::string> find_argument(const Invocation& call, std::string_view key) {
  const std::string k(key);
  if (call.bytes_payload) {
    return invalid_args_prefix(key, call.command) + "command " + call.command + " expected a value for key " + k +
           " but the IPC call used a bytes payload";
  }
  if (call.args.is_object()) {
    const auto it = call.args.find(k);
    if (it != call.args.end()) return &*it;
  }
  return invalid_args_prefix(key, call.command) + "command " + call.command + " missing required key " + k;
}

// Finds and decodes one argument; on failure the call is rejected and nullopt returned.
template <class Decode>
auto take_argument(CallContext& ctx, std::string_view key, Decode decode)
    -> std::optional<std::decay_t<decltype(decode(std::declval<const JsonIn&>()).value())>> {
  auto found = find_argument(ctx.invocation, key);
  if (!found) {
    ctx.reject(Json(found.error()));
    return std::nullopt;
  }
  auto decoded = decode(*found.value());
  if (!decoded) {
    ctx.reject(Json(invalid_args_prefix(key, ctx.invocation.command) + decoded.error()));
    return std::nullopt;
  }
  return std::move(decoded).value();
}

void run_get_video_files(CallContext& ctx) {
  auto folder = take_argument(ctx, "folderPath", decode_path);
  if (!folder) return;
  auto result = get_video_files(ctx.app, *folder, ctx.controller);
  if (result) ctx.resolve(std::move(result).value());
  else ctx.reject(result.error());
}

void run_convert_videos(CallContext& ctx) {
  auto params = take_argument(ctx, "params", decode_conversion_params);
  if (!params) return;
  auto result = convert_videos(ctx.app, *params, ctx.controller);
  if (result) ctx.resolve(Json(std::move(result).value()));
  else ctx.reject(result.error());
}

void run_cancel_conversion(CallContext& ctx) {
  auto result = cancel_conversion(ctx.app, ctx.controller);
  if (result) ctx.resolve(nullptr);
  else ctx.reject(result.error());
}

void run_get_gpu_info(CallContext& ctx) {
  auto result = get_gpu_info(ctx.app);
  if (result) ctx.resolve(write_gpu_info(result.value()));
  else ctx.reject(Json(result.error()));
}

void run_get_video_thumbnail(CallContext& ctx) {
  auto video = take_argument(ctx, "path", decode_path);
  if (!video) return;
  auto result = get_video_thumbnail(ctx.app, *video);
  if (!result) ctx.reject(result.error());
  else if (result.value()) ctx.resolve(Json(*result.value()));
  else ctx.resolve(nullptr);
}

void run_open_bundled_license(CallContext& ctx) {
  auto license = take_argument(ctx, "license", decode_license_type);
  if (!license) return;
  auto result = open_bundled_license(*license, ctx.app);
  if (result) ctx.resolve(nullptr);
  else ctx.reject(result.error());
}

struct CommandEntry {
  std::string_view name;
  void (*run)(CallContext&);
};

constexpr std::array kCommands = {
    CommandEntry{"get_video_files", run_get_video_files},
    CommandEntry{"convert_videos", run_convert_videos},
    CommandEntry{"cancel_conversion", run_cancel_conversion},
    CommandEntry{"get_gpu_info", run_get_gpu_info},
    CommandEntry{"get_video_thumbnail", run_get_video_thumbnail},
    CommandEntry{"open_bundled_license", run_open_bundled_license},
};

}  // namespace

ReplyFn answer_once(ReplyFn reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](CommandReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
}

CommandDispatcher::CommandDispatcher(AppHandle app, engine::ConversionController& controller, TaskRunner& tasks)
    : app_(std::move(app)), controller_(controller), tasks_(tasks) {}

bool CommandDispatcher::dispatch(Invocation& invocation) {
  for (const auto& entry : kCommands) {
    if (entry.name != invocation.command) continue;
    invocation.reply = answer_once(std::move(invocation.reply));
    const ReplyFn reply = invocation.reply;
    auto ctx = std::make_shared<CallContext>(CallContext{app_, controller_, std::move(invocation)});
    tasks_.spawn([ctx, run = entry.run] { run(*ctx); },
                 [reply](const std::string& failure) {
                   reply({.ok = false, .value = write_app_error(io_error_to_app_error(failure))});
                 });
    return true;
  }
  return false;
}

std::string CommandDispatcher::not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace veloxa::commands
