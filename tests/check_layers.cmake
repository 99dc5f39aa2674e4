# Fails when a source file includes a header of a layer above its own: the
# base layer (core/, update/ and the base platform pieces) includes nothing
# of ui/, app/ or the widget platform pieces, and no Qt module but the base
# ones; ui/ (with the widget platform pieces) includes nothing of app/.
#
#   cmake -DSRC=<src folder> -DBASE_PLATFORM=<names> -DBASE_QT_MODULES=<names>
#         [-DQT_HEADERS=<Qt's include root>] -P check_layers.cmake
#
# BASE_PLATFORM: the base platform pieces by file name without extension;
# BASE_QT_MODULES: the Qt modules the base layer may use (Core, Network);
# both lists take ";" or ",". With QT_HEADERS, a bare <QFoo> is looked up
# in the Qt modules to tell which one it belongs to.
#
# Every spelling is seen: <...> and "...", blanks around "#" ("# include"),
# the "%:" digraph, include_next and import, lines joined by "\", and names
# with "." or ".." (a quoted name is looked up beside the including file
# first, as the compiler does, then from SRC). An include through a macro
# cannot be checked and fails in the two lower layers.

cmake_minimum_required(VERSION 3.24)

foreach(var SRC BASE_PLATFORM BASE_QT_MODULES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "," ";" base_platform "${BASE_PLATFORM}")
string(REPLACE "," ";" base_qt_modules "${BASE_QT_MODULES}")
list(TRANSFORM base_qt_modules PREPEND Qt)
string(REPLACE ";" ", " base_qt_names "${base_qt_modules}")
get_filename_component(src "${SRC}" ABSOLUTE)

set(qt_modules)
if(QT_HEADERS)
  file(GLOB qt_modules LIST_DIRECTORIES true RELATIVE "${QT_HEADERS}" "${QT_HEADERS}/Qt*")
endif()

# 0 base, 1 windows, 2 application; for a path relative to SRC.
function(layer_of path out)
  if(path MATCHES "^(core|update)/")
    set(${out} 0 PARENT_SCOPE)
  elseif(path MATCHES "^platform/([^/]+)$")
    string(REGEX REPLACE "\\..*$" "" stem "${CMAKE_MATCH_1}")
    if(stem IN_LIST base_platform)
      set(${out} 0 PARENT_SCOPE)
    else()
      set(${out} 1 PARENT_SCOPE)
    endif()
  elseif(path MATCHES "^(ui|platform)/")
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 2 PARENT_SCOPE)
  endif()
endfunction()
set(layer_names "the base layer" "the windows layer" "the application layer")

# The file of the tree that an include names, relative to SRC; empty when it
# is none of ours.
function(resolve file quote name out)
  set(candidates)
  if(quote STREQUAL "\"")
    get_filename_component(dir "${file}" DIRECTORY)
    list(APPEND candidates "${dir}/${name}")
  endif()
  list(APPEND candidates "${src}/${name}")
  foreach(candidate ${candidates})
    get_filename_component(candidate "${candidate}" ABSOLUTE)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      file(RELATIVE_PATH relative "${src}" "${candidate}")
      if(NOT relative MATCHES "^\\.\\./")
        set(${out} "${relative}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The Qt module that a header outside the tree belongs to; empty when none.
# A folder on the way names it (QtGui/QColor, qt6/QtWidgets/qwidget.h); a
# bare name is looked up in the modules (QColor, qcolor.h, QtGlobal).
function(qt_module_of name out)
  string(REPLACE "/" ";" parts "${name}")
  list(POP_BACK parts leaf)
  foreach(part ${parts})
    if(part MATCHES "^Qt[A-Za-z0-9]+$")
      set(${out} "${part}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(found "")
  if(NOT parts AND leaf MATCHES "^[Qq]")
    foreach(module ${qt_modules})
      if(EXISTS "${QT_HEADERS}/${module}/${leaf}")
        if(module IN_LIST base_qt_modules)
          set(${out} "${module}" PARENT_SCOPE)
          return()
        endif()
        set(found "${module}")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false
     "${src}/*.h" "${src}/*.hh" "${src}/*.hpp" "${src}/*.hxx" "${src}/*.inl" "${src}/*.ipp"
     "${src}/*.cpp" "${src}/*.cc" "${src}/*.cxx" "${src}/*.c")
list(SORT files)
set(problems 0)
set(checked 0)
foreach(file ${files})
  file(RELATIVE_PATH relative "${src}" "${file}")
  layer_of("${relative}" layer)
  if(layer EQUAL 2)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(READ "${file}" text)
  # Lines as the preprocessor sees them; ";" and brackets would split or
  # join CMake's list items (no header name holds them).
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\\\n" "" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REGEX MATCHALL "\n[ \t]*(#|%:)[ \t]*(include_next|include|import)[^\n]*" directives "\n${text}")
  foreach(directive ${directives})
    string(STRIP "${directive}" directive)
    if(NOT directive MATCHES "(include_next|include|import)[ \t]*([<\"])([^>\"]*)[>\"]")
      message("${relative}: ${directive}: an include through a macro cannot be checked")
      math(EXPR problems "${problems} + 1")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    resolve("${file}" "${quote}" "${name}" target)
    if(target)
      layer_of("${target}" target_layer)
      if(target_layer GREATER layer)
        list(GET layer_names ${layer} own_name)
        list(GET layer_names ${target_layer} target_name)
        message("${relative}: ${directive}: ${target} belongs to ${target_name}, above ${own_name}")
        math(EXPR problems "${problems} + 1")
      endif()
    elseif(layer EQUAL 0)
      qt_module_of("${name}" module)
      if(module AND NOT module IN_LIST base_qt_modules)
        message("${relative}: ${directive}: ${module} is not for the base layer (it may use ${base_qt_names})")
        math(EXPR problems "${problems} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "layers: ${problems} include(s) reach above their layer")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "layers: no source file found under ${src}")
endif()
message("layers: no upward include in ${checked} files")
