#include "core/commands/engine.h"

namespace orvelle::commands {

void registerEngineCommands(Registry& registry) {
    registerModelCommands(registry);
    registerRenderCommands(registry);
    registerBookFileCommands(registry);
    registerStoreCommands(registry);
}

}  // namespace orvelle::commands
