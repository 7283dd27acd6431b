# Every Windows program carries a version resource (Explorer's Details tab, the installer's
# file versions): windows_version_resource(<target> VERSION a.b.c.d PRODUCT "..."
# DESCRIPTION "..." [EXTRA_RC <file>]), compiled by windres. No-op off Windows.
function(windows_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(VR "" "VERSION;PRODUCT;DESCRIPTION;EXTRA_RC" "" ${ARGN})
  set(VR_NAME ${target})
  set(VR_DOTS ${VR_VERSION})
  string(REPLACE "." "," VR_COMMAS ${VR_VERSION})
  set(VR_EXTRA "")
  if(VR_EXTRA_RC)
    set(VR_EXTRA "#include \"${VR_EXTRA_RC}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
