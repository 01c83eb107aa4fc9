# Build-time settings for every target: the mold linker where it is installed, and precompiled
# headers chosen by the folder a target lives in. Include this file before the first target and
# call kestrom_precompile_headers() after the last add_subdirectory(), so targets added later in
# any folder get both without a line of their own.
include_guard(GLOBAL)
include(CheckLinkerFlag)

option(KESTROM_PCH "Precompile the standard and Qt headers" ON)
option(KESTROM_MOLD "Link with mold when it is installed (not in Release builds)" ON)

# With the standard headers precompiled, GCC 12 reports its false -Warray-bounds and
# -Wstringop-overflow on std::string concatenations (inlined library code it no longer treats as a
# system header's); builds without precompiled headers (-DKESTROM_PCH=OFF) keep these warnings.
if(KESTROM_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# mold links the test programs many times faster than GNU ld. Release programs keep GNU ld, so
# what users run and what the benchmarks measure is linked as before.
if(KESTROM_MOLD AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  find_program(KESTROM_MOLD_PATH mold)
  if(KESTROM_MOLD_PATH)
    check_linker_flag(CXX -fuse-ld=mold KESTROM_LINKER_MOLD)
    if(KESTROM_LINKER_MOLD)
      add_link_options(-fuse-ld=mold)
    endif()
  endif()
endif()

# Header sets, measured with GCC 12: precompiling the standard headers saves a third of a core
# source's compile time and the Qt headers a third of a window source's; precompiling GoogleTest,
# CLI11 or nlohmann/json as well made the sources slower (the larger file costs more to load than
# their parsing saves), so those stay out.
set(_kestrom_pch_std
    <algorithm> <array> <cstddef> <cstdint> <cstring> <filesystem> <functional> <memory>
    <optional> <span> <string> <string_view> <system_error> <utility> <vector>)
set(_kestrom_pch_qt
    ${_kestrom_pch_std} <QString> <QWidget> <QDialog> <QApplication> <QLabel> <QPushButton>
    <QToolButton> <QComboBox> <QCheckBox> <QGroupBox> <QHBoxLayout> <QVBoxLayout> <QFormLayout>
    <QDir> <QFileInfo> <QFileDialog> <QSettings> <QStyle> <QScrollBar> <QMouseEvent> <QMimeData>
    <QColor> <QImage> <QPainter> <QTimer> <QUndoStack> <QClipboard>)

function(_kestrom_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kestrom_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Targets in the window's folders (ui/, tests/ui/, bench/ui/) get the Qt set, all others the
# standard set. The first target of a set (kestrom_core, kestrom_ui) compiles it once and the
# others reuse that file. GCC refuses a precompiled header made with a macro that the source using
# it does not define, so these two must keep their compile definitions to what every target of
# their set has (extra definitions on the others are fine).
function(kestrom_precompile_headers)
  if(NOT KESTROM_PCH)
    return()
  endif()
  _kestrom_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(off ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reuse OR off)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(folder MATCHES "^(ui|tests/ui|bench/ui)(/|$)")
      set(headers qt)
    else()
      set(headers std)
    endif()
    if(DEFINED _owner_${headers})
      target_precompile_headers(${target} REUSE_FROM ${_owner_${headers}})
    else()
      target_precompile_headers(${target} PRIVATE ${_kestrom_pch_${headers}})
      set(_owner_${headers} ${target})
    endif()
  endforeach()
endfunction()
