#include "core/commands/engine.h"

namespace orvelle::commands {

void registerEngineCommands(Registry& registry) {
    registerModelCommands(registry);
}

}  // namespace orvelle::commands
