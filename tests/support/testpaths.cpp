/*
 * Hands out the program paths that the build defines for this file alone.
 */
#include "support/testpaths.h"

#ifndef CORVALENT_CLI_PATH
// An empty path means the program was not built.
#define CORVALENT_CLI_PATH ""
#endif
#ifndef CORVALENT_GUI_PATH
#define CORVALENT_GUI_PATH ""
#endif

#ifndef CORVALENT_SCRIPTED_WINDOW_PATH
#define CORVALENT_SCRIPTED_WINDOW_PATH ""
#endif

const char* SourceDir() { return CORVALENT_SOURCE_DIR; }
const char* CliPath() { return CORVALENT_CLI_PATH; }
const char* GuiPath() { return CORVALENT_GUI_PATH; }
const char* ScriptedWindowPath() { return CORVALENT_SCRIPTED_WINDOW_PATH; }
