// The engine's share of the command table, one registration function per
// subsystem; registerEngineCommands (registry.h) calls them all.
#pragma once
#include "core/commands/registry.h"

namespace orvelle::commands {

void registerModelCommands(Registry& registry);
void registerBookFileCommands(Registry& registry);
void registerStoreCommands(Registry& registry);
void registerRenderCommands(Registry& registry);
void registerPrintCommands(Registry& registry);
void registerFontCommands(Registry& registry);
void registerWorkspaceCommands(Registry& registry);
void registerMarkupCommands(Registry& registry);
void registerStyleCommands(Registry& registry);
void registerDocxCommands(Registry& registry);
void registerEbookCommands(Registry& registry);
void registerLibraryCommands(Registry& registry);  // library_commands.cpp

}  // namespace orvelle::commands
