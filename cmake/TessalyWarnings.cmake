# Warnings for our own targets; third-party headers come in as system includes.
# TESSALY_WERROR makes them errors: scripts/test (and so CI) turns it on, so that a warning fails
# the build there; a developer's own build stays off, so a newer compiler's new warning does not
# stop it.
option(TESSALY_WERROR "Treat the warnings of our own targets as errors" OFF)

function(tessaly_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
  # GCC 12 takes a coroutine frame freed through its promise's sized operator delete (asio's
  # awaitable frames) for a mismatched pair when inlining moves the allocation out of sight; which
  # functions it flags changes with unrelated edits. Clang builds (fuzz) keep the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
  if(TESSALY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
