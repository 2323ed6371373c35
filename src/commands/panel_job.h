// One file job on the main screen's status panel, as the three roads of the
// Encrypt and Decrypt commands run it: the one-file road, the wildcard batch
// and the selected batch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cipher/file_job.h"
#include "platform/host_entry.h"

namespace quillock::commands {

// Runs the job on `name` at the program's level and with its signature,
// reporting into the status panel, which the caller has made the text window.
// A header's level of 1 to 5 becomes the program's level. A failed file step
// or a break signal asks for the end (platform::RequestEnd) with the
// failure's code and FailureLine as the exit message: the caller goes back
// to the main loop, which ends the program through the exit report. Once the
// end is asked for, no job runs. A batch gives the `entry` its listing found
// for `name`, so the job looks nothing up by name. Before a
// decryption the password is judged on the start of the body: when another
// seed clearly opens it, "Wrong Password..." is shown as a refusal is, the
// file is left as it is and AccessDenied comes back; when the password opens
// it, or nothing can tell, the job runs.
cipher::JobEnd PanelFileJob(std::string_view name, std::string_view password,
                            cipher::Direction direction,
                            const std::optional<platform::HostEntry>& entry = std::nullopt);

// The line for standard error when a job's failure ends the program: what
// failed (with its DOS error number for a failed step) and what became of
// `name`, the file as the user named it.
std::string FailureLine(const cipher::JobOutcome& outcome, std::string_view name);

}  // namespace quillock::commands
