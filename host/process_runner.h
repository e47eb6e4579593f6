// Starting desktop helper programs (the link launchers) without waiting for
// them: some launchers only return when the browser they started exits.
#pragma once
#include "host/platform.h"

namespace orvelle::host {

class SpawnRunner : public ProcessRunner {
public:
    // Fails with "Couldn’t start NAME: reason." when the program is missing
    // or cannot run. A started program is reaped by a thread of its own.
    Status spawn(const std::vector<std::string>& argv) override;
};

}  // namespace orvelle::host
