# Shows that the layer check fails where it must. Two halves:
# - the include scan (check_layers.cmake) run on a small tree of its own,
#   clean and then with one wrong include at a time, in every spelling;
# - the base layer's own compile flags: a Qt Gui or Widgets header does not
#   compile with them, a Core or Network one does.
#
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder>
#         -DQT_HEADERS=<Qt's include root> -DCXX=<compiler> -DSTD=<-std=...>
#         -DINCLUDES=<base's include folders> -DDEFINES=<base's definitions>
#         -DOPTIONS=<base's compile options> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.24)

foreach(var CHECK WORK QT_HEADERS CXX INCLUDES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers_test.cmake: ${var} is not set")
  endif()
endforeach()

set(failures 0)
macro(fail text)
  message("FAIL: ${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# The small tree: each layer with a header, a widget platform piece beside
# a base one (the base pieces: Shell and Timer).
set(tree "${WORK}/src")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${tree}/core/Clean.h" "#pragma once\n#include <QString>\n#include <QtGlobal>\n#include <QtNetwork/QTcpSocket>\n")
file(WRITE "${tree}/core/Clean.cpp"
  "#include \"core/Clean.h\"\n#include \"Clean.h\"\n#include \"../update/Engine.h\"\n"
  "#include \"platform/Shell.h\"\n#include <QHostAddress>\n#include <vector>\n")
file(WRITE "${tree}/update/Engine.h" "#pragma once\n#include \"core/Clean.h\"\n")
file(WRITE "${tree}/platform/Shell.h" "#pragma once\n#include <QObject>\n")
file(WRITE "${tree}/platform/Shell.cpp" "#include \"Shell.h\"\n")
file(WRITE "${tree}/platform/Dialogs.h" "#pragma once\n#include <QWidget>\n#include \"Shell.h\"\n")
file(WRITE "${tree}/ui/common/AppCommands.h" "#pragma once\n#include \"core/Clean.h\"\n#include <QtWidgets/QDialog>\n")
file(WRITE "${tree}/ui/control/Window.cpp" "#include \"ui/common/AppCommands.h\"\n#include \"platform/Dialogs.h\"\n")
file(WRITE "${tree}/app/App.h" "#pragma once\n#include \"ui/common/AppCommands.h\"\n")
file(WRITE "${tree}/main.cpp" "#include \"app/App.h\"\n")

function(run_check result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSRC=${tree} -DBASE_PLATFORM=Shell,Timer -DBASE_QT_MODULES=Core,Network
            -DQT_HEADERS=${QT_HEADERS} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

run_check(rc out)
if(NOT rc EQUAL 0)
  fail("the clean tree fails the check:\n${out}")
endif()

# One wrong include at a time: the file that gets it, and its text.
set(cases
  "core/Bad.cpp|#include <QtGui/QColor>"
  "core/Bad.cpp|#include <QColor>"
  "core/Bad.h|#  include <QtWidgets/qwidget.h>"
  "core/Bad.cpp|#include <QtGui>"
  "core/Bad.cpp|#include <qt6/QtGui/qcolor.h>"
  "core/Bad.cpp|#include \"ui/common/AppCommands.h\""
  "core/Bad.cpp|#include <ui/common/AppCommands.h>"
  "update/Bad.cpp|  # include \"../ui/common/AppCommands.h\""
  "core/Bad.cpp|#include \"./../app/App.h\""
  "core/Bad.cpp|%:include \"ui/common/AppCommands.h\""
  "core/Bad.cpp|#include \\\n  \"ui/common/AppCommands.h\""
  "core/Bad.cpp|#include_next <ui/common/AppCommands.h>"
  "core/Bad.cpp|#include COMMANDS_HEADER"
  "platform/Shell.cpp|#include \"Dialogs.h\""
  "platform/Timer.cpp|#include \"platform/Dialogs.h\""
  "ui/common/Bad.cpp|#include \"app/App.h\""
  "platform/Dialogs.cpp|#include \"../app/App.h\""
)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  set(path "${tree}/${file}")
  set(existed FALSE)
  if(EXISTS "${path}")
    set(existed TRUE)
    file(READ "${path}" before)
  endif()
  file(APPEND "${path}" "#include <QByteArray>\n${line}\n")
  run_check(rc out)
  if(rc EQUAL 0)
    fail("${file} with '${line}' passes the check")
  elseif(NOT out MATCHES "${file}: ")
    fail("${file} with '${line}' fails without naming the file:\n${out}")
  endif()
  if(existed)
    file(WRITE "${path}" "${before}")
  else()
    file(REMOVE "${path}")
  endif()
endforeach()

# Wrong in a comment or a string is no include.
file(WRITE "${tree}/core/Quiet.cpp" "// see #include \"ui/common/AppCommands.h\"\nconst char* t = \"#include <QtGui/QColor>\";\n")
run_check(rc out)
if(NOT rc EQUAL 0)
  fail("text that is no include fails the check:\n${out}")
endif()

# The base layer's compile flags: only Qt Core and Network are there.
set(flags ${STD})
foreach(dir ${INCLUDES})
  list(APPEND flags "-I${dir}")
endforeach()
foreach(definition ${DEFINES})
  list(APPEND flags "-D${definition}")
endforeach()
list(APPEND flags ${OPTIONS})
set(probes
  "pass|#include <QtCore/QString>\n#include <QTcpSocket>\n#include <QtNetwork/QHostAddress>\n"
  "fail|#include <QtGui/QColor>\n"
  "fail|#include <QColor>\n"
  "fail|#include <QtWidgets/QWidget>\n"
  "fail|#include <QtGui/qrgb.h>\n"
)
set(index 0)
foreach(probe ${probes})
  string(REPLACE "|" ";" parts "${probe}")
  list(GET parts 0 expected)
  list(GET parts 1 text)
  math(EXPR index "${index} + 1")
  set(source "${WORK}/probe${index}.cpp")
  file(WRITE "${source}" "${text}int main() { return 0; }\n")
  execute_process(COMMAND ${CXX} ${flags} -fsyntax-only ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(STRIP "${text}" shown)
  if(expected STREQUAL "pass" AND NOT rc EQUAL 0)
    fail("the base layer's flags do not compile '${shown}':\n${out}")
  elseif(expected STREQUAL "fail" AND rc EQUAL 0)
    fail("the base layer's flags compile '${shown}'")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
list(LENGTH cases count)
message("layer check: the clean tree passes, ${count} wrong includes fail, the base flags refuse Qt Gui and Widgets")
