#include "core/commands/engine.h"

namespace orvelle::commands {

void registerImportCommands(Registry& registry);  // import_commands.cpp
void registerPublishCommands(Registry& registry);  // publish_commands.cpp

void registerEngineCommands(Registry& registry) {
    registerImportCommands(registry);
    registerModelCommands(registry);
    registerRenderCommands(registry);
    registerPrintCommands(registry);
    registerFontCommands(registry);
    registerBookFileCommands(registry);
    registerStoreCommands(registry);
    registerWorkspaceCommands(registry);
    registerMarkupCommands(registry);
    registerStyleCommands(registry);
    registerDocxCommands(registry);
    registerEbookCommands(registry);
    registerLibraryCommands(registry);
    registerPublishCommands(registry);
}

}  // namespace orvelle::commands
