# Writes a man page from a template whose @HELP_TEXT@ takes a program's --help text, so the page
# lists every step and setting the program knows. Run as:
#   cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=... -DPROJECT_VERSION=... -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
# roff: backslashes print as \e, and a line may not begin with a control character.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n$" "" HELP_TEXT "${help}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
