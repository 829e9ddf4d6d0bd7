# Warnings for our own targets; third-party headers come in as system includes.
# TESSALY_WERROR makes them errors: scripts/test (and so CI) turns it on, so that a warning fails
# the build there; a developer's own build stays off, so a newer compiler's new warning does not
# stop it.
option(TESSALY_WERROR "Treat the warnings of our own targets as errors" OFF)

function(tessaly_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
  if(TESSALY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
