// Results into another tree (-o DIR): each result under DIR at the path of
// its file relative to the FILE or tree named, the sources only ever read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/dispatcher.h"
#include "cli/file_work.h"
#include "cli/targets.h"

namespace quillock::cli {

// Where the result of `target` goes under `directory`: a file named itself
// goes at its base name, a file found in a tree named at its path below it.
std::string OutputPathFor(std::string_view directory, const std::vector<std::string_view>& named,
                          const Target& target);

// The result paths of every target to be worked on, in the order of the
// list (empty for the others). Two files whose results would share a path
// are one too many: the later one is refused, naming the earlier.
std::vector<std::string> PlanOutputs(std::string_view directory,
                                     const std::vector<std::string_view>& named, Targets& targets);

// Encrypts or decrypts the file into `outputPath`, durably, leaving the file
// as it is. An entry at `outputPath` is replaced only with `force`; a
// decryption is judged first by the guard unless `force`.
FileReport OutputWork(const Target& target, const WorkSettings& settings,
                      const std::string& outputPath);

}  // namespace quillock::cli
