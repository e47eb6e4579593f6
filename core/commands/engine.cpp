/*
 * Builds the engine's whole command table. registerEngineCommands hands one Registry to every
 * subsystem's registration function in turn, and each of those adds its own commands. Some of
 * these functions are declared in engine.h and the rest just below, so a command only exists once
 * its subsystem's function is called from here. The commands are added in the order the calls are
 * listed.
 */
#include "core/commands/engine.h"

namespace orvelle::commands {

// Declared here rather than in engine.h, so no other file that includes the header can call them;
// the trailing comments name the file that defines each one.
void registerImportCommands(Registry& registry);  // import_commands.cpp
void registerPublishCommands(Registry& registry);  // publish_commands.cpp
void registerCoverCommands(Registry& registry);  // cover_commands.cpp
void registerSpellCommands(Registry& registry);  // spell_commands.cpp
void registerGoalsCommands(Registry& registry);  // goals_commands.cpp
void registerQuoteCommands(Registry& registry);    // quote_commands.cpp
void registerFindCommands(Registry& registry);     // find_commands.cpp
void registerChecklistCommands(Registry& registry);  // checklist_commands.cpp
void registerEdgesCommands(Registry& registry);  // edges_commands.cpp
void registerPreviewCommands(Registry& registry);  // preview_commands.cpp
void registerHealthCommands(Registry& registry);  // health_commands.cpp
void registerImportCheckCommands(Registry& registry);  // import_check_commands.cpp
void registerReviewCommands(Registry& registry);  // review_commands.cpp
void registerCodexCommands(Registry& registry);  // codex_commands.cpp

// Adding a subsystem takes both a declaration and a call in this list. A registration function
// that is declared but never called here adds none of its commands.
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
    registerCoverCommands(registry);
    registerSpellCommands(registry);
    registerGoalsCommands(registry);
    registerQuoteCommands(registry);
    registerFindCommands(registry);
    registerChecklistCommands(registry);
    registerEdgesCommands(registry);
    registerPreviewCommands(registry);
    registerHealthCommands(registry);
    registerImportCheckCommands(registry);
    registerReviewCommands(registry);
    registerCodexCommands(registry);
}

}  // namespace orvelle::commands
