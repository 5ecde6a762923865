// Where the tests find the project's files and the programs they start. The build gives these
// paths to one source file only, so the other test sources compile the same in every checkout
// folder and stay in the compiler cache.
#pragma once

// The checkout's top folder.
const char* SourceDir();
// corvalent-cli, and the window program ("" when it is not built).
const char* CliPath();
const char* GuiPath();
// The window program under a script (scripted/scriptedwindow.cpp; "" when not built).
const char* ScriptedWindowPath();
