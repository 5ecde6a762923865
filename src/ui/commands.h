// The command set of the main window as data: one row per command (name, category, texts, key,
// hint, toolbar image, enable rule, handler) in the order the shortcut editor and the shortcut
// file list them, plus the layout of the menus and the toolbar. A feature adds its rows at its
// place; the window builds its actions, menus and toolbar from these tables.
#pragma once

#include <vector>

class TEditorForm;

// Which rule of the command-state table enables a command.
enum class TEnableRule {
  Always,        // New, Open, Exit, Help, About: never changed
  Document,      // a document is open (enablecontrols)
  Selection,     // the view's selection is active
  PasteReplace,  // selection active and the clipboard holds audio
  Clipboard,     // the clipboard holds audio
  Undo,
  Redo,
  Save,       // the document is modified
  Swap,       // exactly two channels selected
  Transport,  // Play, Play/Loop, Stop, Pause: the transport rules
  Windows,    // while document windows exist
};

using TCommandHandler = void (TEditorForm::*)();

struct TCommandDef {
  const char* name;      // the action's objectName
  const char* category;  // first part of the shortcut editor's row; "" for none
  const char* caption;
  const char* menuText;  // nullptr: the caption
  const char* key;       // default shortcut in QKeySequence's portable text; nullptr: none
  const char* hint;
  const char* icon;  // toolbar image under :/icons/, nullptr: none
  TEnableRule rule;
  bool startsEnabled;  // before the first enablecontrols (false)
  TCommandHandler handler;
};

// Every command, in the order of the shortcut editor.
const std::vector<TCommandDef>& CommandTable();

// A menu: its title and entries. An entry is an action name, "-" for a separator, ">Title" to
// open a submenu and "<" to close it, or "@MRU" where the recent files go.
struct TMenuDef {
  const char* title;
  std::vector<const char*> entries;
};
const std::vector<TMenuDef>& MenuTable();

// The toolbar, left to right: action names, "|" for a narrow separator after Save, "||" for the
// wider ones.
const std::vector<const char*>& ToolbarTable();

// The document window's pop-up menu.
const std::vector<const char*>& PopupTable();
