/*
 * Forwards the licence-opening command to the licence viewer service, passing the licence and
 * handle unchanged.
 */
#include "commands/service_commands.h"
#include "services/license_viewer.h"

namespace veloxa::commands {

Status<> open_bundled_license(LicenseType license, const AppHandle& app) {
  return services::open_bundled_license(license, app);
}

}  // namespace veloxa::commands
